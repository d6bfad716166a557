#pragma once

// The track's plants: grass and bushes drawn as upright, swaying quads cut
// from one 4 x 4 texture atlas. Plants are stored in 12 bytes each and
// grouped into cells; the cells hang from the leaves of the k-d tree in
// the scene container, which each view culls against its frustum and the
// potentially-visible set. The visible cells are drawn far to near, their
// plants expanded every frame into the renderer's dynamic buffer and faded
// out between 50 and 80 units of depth.
//
// "geometry/plant_geom.w32" (little-endian): 8 bytes the reader skips;
// the four plant types' smallest and largest {half width, height} (8
// floats each); the x, y and z ranges ({minimum, maximum} each); int32
// plant count P and P records of 8 bytes; int32 cell count C and C
// records {int32 plant count, int32 first plant}. A plant record: its
// first word's bits 0-11 the quantised x, bits 12-23 the quantised z,
// bits 24-25 the atlas column, 26-27 the atlas row (which is also its
// type), 28-31 its sway phase; then u16 quantised y, u8 yaw (256 steps
// a turn), u8 size position along its type's gradients.
// "lighting/plantcolors_w<weather>.w32": one u32 colour per plant (only
// the low 24 bits, RGB, are used).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/Material.h"
#include "render/RenderTypes.h"

namespace vv {

class CameraNode;
class Renderer;
class TrackScene;

struct PlantRecord {
  uint32_t packed = 0;
  uint16_t y = 0;
  uint8_t yaw = 0;
  uint8_t size = 0;
  uint32_t colour = 0xFFFFFFFFu;

  uint32_t QuantisedX() const { return packed & 0xFFF; }
  uint32_t QuantisedZ() const { return (packed >> 12) & 0xFFF; }
  uint32_t Column() const { return (packed >> 24) & 3; }
  uint32_t Row() const { return (packed >> 26) & 3; }
  uint32_t Phase() const { return packed >> 28; }
  static uint32_t Pack(uint32_t x, uint32_t z, uint32_t column, uint32_t row, uint32_t phase) {
    return (x & 0xFFF) | (z & 0xFFF) << 12 | (column & 3) << 24 | (row & 3) << 26 | (phase & 15) << 28;
  }
};

struct PlantCell {
  float depthKey = 0;  // written by each view's culling
  uint32_t unused = 0;
  int32_t plantCount = 0;
  uint32_t firstPlant = 0;
};

// The contents of the plant geometry file.
struct PlantGeometry {
  float gradientMin[4][2] = {};  // per type {half width, height}
  float gradientMax[4][2] = {};
  float range[3][2] = {};        // x, y, z {minimum, maximum}
  std::vector<PlantRecord> plants;
  std::vector<PlantCell> cells;
};

// False with the reason when a count reaches past the file, bytes are left
// over, or a cell's plants lie outside the plant array.
bool ReadPlantGeometry(const uint8_t* data, size_t size, PlantGeometry& out, std::string& error);
// The colours of `plants`, in order; false with the reason when the file
// does not hold exactly one word per plant.
bool ReadPlantColours(const uint8_t* data, size_t size, std::vector<PlantRecord>& plants, std::string& error);
std::vector<uint8_t> WritePlantGeometry(const PlantGeometry& geometry);
std::vector<uint8_t> WritePlantColours(const std::vector<PlantRecord>& plants);

// A visible cell with the frustum planes that still cut its box.
struct VisibleCell {
  uint32_t cell = 0;
  uint32_t mask = 0;
};

class Vegetation {
 public:
  static constexpr int kTypes = 4;
  static constexpr uint32_t kQuadsPerLock = 2048;
  static constexpr float kFarDistance = 80.0f;
  static constexpr float kFadeStart = 50.0f;
  static constexpr int kShader = 18;
  static constexpr uint32_t kVertexFormat = 0x142;  // position, colour, one texture pair

  // The per-view values a plant's quad is built from.
  struct View {
    Vector3 eye, forward;
    float nearLimit = 0;
    float wind[16][3] = {};  // {sin s, cos s, sway offset} per phase
  };

  // The plant material, the tree (into `scene`), the plants and their
  // colours of a stage folder, then the size tables. Missing files are
  // fatal with the file layer's messages, a damaged one naming it.
  void Load(const std::string& stagePath, const std::string& gfxSetPath, int weatherIndex, TrackScene& scene);
  // Takes what the three files held; false with the reason when the files
  // disagree: the plant counts of geometry and colours, the cell count and
  // the tree's leaf count, a leaf's visibility index and `bitCount`.
  bool Set(PlantGeometry geometry, const std::vector<uint8_t>& colourFile, size_t leafCount, std::string& error);
  // The size gradients (256 steps per type) and the dequantisation
  // factors.
  void BuildColorTables();

  // The visible cells of a view, appended to `list` with their depth keys
  // written: the distance of the farthest corner of the leaf's box beyond
  // the near plane. Nothing without leaves.
  void Cull(const CameraNode& camera, TrackScene& scene, std::vector<VisibleCell>& list);
  // One view's plants, far cells first; `clockSeconds` drives the sway.
  // Plants nearer than `nearLimit` or beyond the far distance are skipped.
  // The number of quads drawn.
  uint32_t Render(Renderer& renderer, const CameraNode& camera, TrackScene& scene, float clockSeconds,
                  float nearLimit);

  // The sway of the 16 phases at a clock.
  static void MakeWind(float clockSeconds, float out[16][3]);
  // A plant's alpha at a depth along the view (0..255), or -1 when it is
  // not drawn.
  static int FadeAlpha(float depth, float nearLimit);
  // A plant's position.
  Vector3 PlantPosition(const PlantRecord& plant) const;
  // Writes a cell's drawn plants from `from` on, at most `room` quads;
  // the number written. `next` gets the first plant not looked at.
  uint32_t WriteQuads(const PlantCell& cell, uint32_t from, const View& view, Vertex2D* out, uint32_t room,
                      uint32_t& next) const;

  Material material;
  float gradientMin[kTypes][2] = {};
  float gradientMax[kTypes][2] = {};
  float range[3][2] = {};
  std::vector<PlantCell> cells;
  std::vector<PlantRecord> plants;
  // Built by BuildColorTables.
  float halfWidth[kTypes][256] = {};
  float height[kTypes][256] = {};
  float scale[3] = {};
  // The last view's visible cells (views are drawn one after another) and
  // its draw calls.
  std::vector<VisibleCell> visible;
  uint32_t draws = 0;
};

}  // namespace vv
