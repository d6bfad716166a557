#pragma once

// The contents of a ".qgm" model file as plain data: materials, streams of
// vertex, index and raw bytes, surfaces that refer into the streams, levels
// of detail, mesh objects and dummies. Parsing validates every count, number
// and offset, so what it accepts can be built into device buffers and nodes
// without further checks; the writer produces the same layout.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Matrix4.h"
#include "core/Vector3.h"

namespace vv {

// What the material callback of the model reader gets.
struct MaterialRecord {
  std::string name;
  std::string textures[3];
  uint32_t blendMode = 0;
  uint32_t flags = 0;
  uint32_t value3 = 0;
  uint32_t shader = 0;
  uint32_t value5 = 0;
  uint32_t value6 = 0;
  float colors[4][4] = {};
  uint32_t value = 0;
  uint32_t head = 0;   // the word before the name, not read further
};

enum StreamKind : uint32_t {
  kStreamVertices = 1,
  kStreamIndices = 2,
  kStreamRaw = 3,
};

struct ModelStream {
  uint32_t kind = kStreamVertices;
  uint32_t head = 0;
  uint32_t count = 0;
  uint32_t elementSize = 0;   // the stride; 2 for indices
  uint32_t vertexFormat = 0;  // vertex streams only
  std::vector<uint8_t> bytes;
};

struct ModelSurface {
  uint32_t head = 0;
  uint32_t material = 0;
  uint32_t vertexCount = 0;
  uint32_t vertexFormat = 0;
  uint32_t primitiveCount = 0;
  uint32_t primitiveType = 4;
  uint32_t indexCount = 0;
  struct Reference {
    uint32_t stream = 0;
    uint32_t offset = 0;
  };
  std::vector<Reference> references;
};

struct ModelLevel {
  uint32_t head[2] = {0, 0};
  std::string name;
  Vector3 centre, halfExtent;
  std::vector<uint32_t> surfaces;
};

struct ModelObject {
  uint32_t head = 0;
  std::string name;
  std::string extra;
  uint32_t words[2] = {0, 0};
  Matrix4 matrix;
  std::vector<uint32_t> levels;   // at most 3
};

struct ModelDummy {
  uint32_t head = 0;
  std::string name;
  std::string extra;
  uint32_t word = 0;
  Matrix4 matrix;
};

struct ModelData {
  static constexpr uint32_t kVersion = 0x20000;
  uint32_t version = kVersion;
  std::vector<MaterialRecord> materials;
  std::vector<ModelStream> streams;
  std::vector<ModelSurface> surfaces;
  std::vector<ModelLevel> levels;
  std::vector<ModelObject> objects;
  std::vector<ModelDummy> dummies;
};

// False with a message on any fault: truncation, an unknown stream kind
// ("Invalid stream"), a number out of range, a reference or index outside
// its stream, more than three levels for an object.
bool ParseModel(const uint8_t* data, size_t size, ModelData& out, std::string& error);
std::vector<uint8_t> WriteModel(const ModelData& model);

// --- Building models in code -------------------------------------------------

// The vertex layout of built models: position, normal, colour, one
// texture set (36 bytes).
struct ModelVertex {
  Vector3 position, normal;
  uint32_t color = 0xFFFFFFFFu;
  float u = 0, v = 0;
};
uint32_t ModelVertexFormat();
// The layout of skinned models, as the skinned shader reads it: position,
// one blend weight, four bone indices (bytes; the first two count), normal,
// one texture set (40 bytes). Built vertices follow one bone with weight 1.
uint32_t SkinnedVertexFormat();
inline constexpr uint32_t kModelVertexStride = 36;
inline constexpr uint32_t kSkinnedVertexStride = 40;

// Collects geometry into one vertex and one index stream.
class ModelBuilder {
 public:
  explicit ModelBuilder(bool skinned = false);
  // A material with a shader number and an ARGB colour (given to the
  // vertices of its surfaces and stored as its first colour).
  uint32_t AddMaterial(const std::string& name, uint32_t shader, uint32_t argb, uint32_t blendMode = 0);
  // The material's texture file names (empty: none).
  void SetTextures(uint32_t material, const std::string& first, const std::string& second = {},
                   const std::string& third = {});
  // Starts an object placed by a matrix; later levels are its next LODs.
  void BeginObject(const std::string& name, const Matrix4& matrix);
  // An object without geometry: a named place in the node tree.
  void AddEmptyObject(const std::string& name, const Matrix4& matrix);
  void BeginLevel();
  // Geometry added between these two goes into one surface of the
  // material; outside them every box or wheel is a surface of its own.
  void BeginSurface(uint32_t material);
  void EndSurface();
  // Skinned models: the bone the vertices added next follow.
  void SetBone(uint8_t bone) { bone_ = bone; }
  // Box faces are split into cells no longer than this on a side, so that
  // per-vertex effects (dents) stay local; 0 keeps one quad per face.
  void SetCellSize(float size) { cellSize_ = size; }
  // One surface: an axis-aligned box, or a wheel (a closed cylinder along
  // x) with the given number of sides.
  void AddBox(uint32_t material, const Vector3& centre, const Vector3& halfExtent);
  void AddWheel(uint32_t material, const Vector3& centre, float radius, float halfWidth, int sides);
  // One surface: a solid of six four-cornered faces, a box whose corners
  // may lie anywhere (wedges, slanted pillars, tapered roofs). Corners 0-3
  // are its bottom (-x-z, +x-z, +x+z, -x+z), 4-7 the top above them; a
  // face whose corners meet in a line or a point is left out.
  void AddHexahedron(uint32_t material, const Vector3 (&corners)[8]);
  void AddDummy(const std::string& name, const Matrix4& matrix);
  ModelData Finish();

 private:
  struct Pending {
    uint32_t material = 0;
    std::vector<ModelVertex> vertices;
    std::vector<uint8_t> bones;
    std::vector<uint16_t> indices;
  };
  void Append(uint32_t material, const std::vector<ModelVertex>& vertices, const std::vector<uint16_t>& indices);
  void Flush();
  void CloseLevel();
  ModelData model_;
  std::vector<uint32_t> colors_;
  Vector3 levelMin_, levelMax_;
  bool levelEmpty_ = true;
  bool skinned_ = false;
  bool surfaceOpen_ = false;
  Pending pending_;
  uint8_t bone_ = 0;
  float cellSize_ = 0;
};

// A text description: one command a line, '#' starts a comment. Angles
// are degrees (yaw about y, pitch about x, roll about z); "-" is no texture.
//   skinned                  (first line only: the skinned vertex layout)
//   material NAME SHADER AARRGGBB [BLEND [TEX1 [TEX2 [TEX3]]]]
//   object NAME X Y Z [YAW PITCH ROLL]   (a new object with a level)
//   empty NAME X Y Z [YAW PITCH ROLL]    (an object without geometry)
//   lod                      (the object's next level)
//   cell SIZE                (split the faces of later boxes; 0 stops)
//   surface MATERIAL / end   (later boxes and wheels form one surface)
//   bone N                   (skinned: the bone of later geometry)
//   box MATERIAL CX CY CZ HX HY HZ
//   wheel MATERIAL CX CY CZ RADIUS HALFWIDTH SIDES
//   hexa MATERIAL X0 Y0 Z0 ... X7 Y7 Z7  (the eight corners of AddHexahedron)
//   dummy NAME X Y Z [YAW PITCH ROLL]
bool BuildModelFromDescription(const std::string& text, ModelData& out, std::string& error);

// Rotation (yaw about y, then pitch about x, then roll about z, in
// degrees) with a translation, as the description's placements give it.
Matrix4 PlacementMatrix(const Vector3& position, float yaw = 0, float pitch = 0, float roll = 0);

}  // namespace vv
