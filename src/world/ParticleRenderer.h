#pragma once

// Drawing of one view's particles: billboards in far-to-near order through
// the shared quad index buffer, streaks and shards as triangle strips joined
// by degenerate triangles. All vertices are built on the CPU into the
// renderer's dynamic vertex buffer (position, colour, one texture pair: 24
// bytes). A batch that cannot be locked is built into a scratch buffer and
// not drawn, so particles expire whatever the device can do.
//
// However large a particle grows and however near the camera it drifts, it
// must not blind the view: each one fades out over the last metres before
// the camera's near plane and is drawn no larger than a share of the view's
// height. Both only change the picture; the particles' own records (and the
// bodies some of them push) are left as they are.

#include <cstdint>
#include <memory>

#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "render/Frustum.h"
#include "render/SurfaceRecord.h"
#include "world/ParticleRecord.h"

namespace vv {

class CameraNode;
class Renderer;
struct Material;

struct ParticleVertex {
  float x = 0, y = 0, z = 0;
  uint32_t color = 0;
  float u = 0, v = 0;
};
static_assert(sizeof(ParticleVertex) == 24);

// Position, diffuse colour and one texture pair.
inline constexpr uint32_t kParticleVertexFormat = 0x142;

// The clock values a draw interpolates with.
struct ParticleTiming {
  float fraction = 1;     // of the tick still to come
  float timeToTick = 0.04f;   // seconds
  uint16_t tick = 0;      // the tick counter's low 16 bits
};

// What SetupView takes from the camera.
struct ParticleCamera {
  Vector3 position, forward, right, up;
  float nearPlane = 0;    // forward . p + nearPlane: the distance beyond the near plane
  float farDistance = 0, farSquared = 0, nearDistance = 0;
  float screenSizeFactor = 0;
  // The largest half side a particle is drawn with, per metre of depth
  // (0: no limit, for a camera without a perspective frustum).
  float sizePerDepth = 0;
  Matrix4 world;          // the camera's world matrix
  Frustum::Plane sides[4];   // left, right, bottom, top, of unit normals
};

class ParticleRenderer {
 public:
  enum { kBillboards, kStreaks, kShards };
  static constexpr uint32_t kMaxBillboardBatch = 1024;
  static constexpr uint32_t kMaxStreakBatch = 73;
  static constexpr uint32_t kMaxShardBatch = 1024;
  static constexpr uint32_t kStreakVertices = 14;
  static constexpr uint32_t kShardVertices = 6;
  // Streaks and shards this far from the camera (squared) are removed.
  static constexpr float kStreakRangeSquared = 2500;
  // A particle fades in over this many metres beyond the near plane.
  static constexpr float kNearFadeDistance = 3.0f;
  // The share of the view's height one particle's side may span at most.
  static constexpr float kMaxScreenShare = 0.5f;

  ParticleRenderer();
  ~ParticleRenderer();

  // The batch descriptors, the rotation and atlas tables, the scratch
  // buffer: once at start-up.
  void InitBatches();
  // The camera of the view about to be drawn (world transform to identity).
  void SetupView(Renderer* renderer, const CameraNode& camera, float nearDistance, float screenWidth);
  const ParticleCamera& Camera() const { return camera_; }

  void DrawBillboards(Renderer* renderer, Material* material, const ParticleRecord* records, uint32_t count,
                      const ParticleTiming& timing);
  // Both return the list's new count after expiring.
  uint32_t DrawStreaks(Renderer* renderer, Material* material, ParticleRecord* records, uint32_t count,
                       const ParticleTiming& timing);
  // `light` is the unit direction towards the sun.
  uint32_t DrawShards(Renderer* renderer, Material* material, ParticleRecord* records, uint32_t count,
                      const ParticleTiming& timing, const Vector3& light);

  // The four corners of a billboard, at its place between two ticks.
  void BuildBillboard(const ParticleRecord& r, const ParticleTiming& timing, ParticleVertex* out) const;
  // A streak's 14 strip vertices in view space, t seconds after its launch.
  void BuildStreakStrip(const ParticleRecord& r, float t, uint32_t color, ParticleVertex* out) const;
  // A shard's 6 strip vertices t seconds after its launch, at X.
  void TransformShard(const ParticleRecord& r, float t, const Vector3& x, const Vector3& light,
                      ParticleVertex* out) const;
  // The 16 shard shapes, from the program's random generator (once).
  void BuildShardShapes();

  // The opacity left to a particle `beyond` metres past the near plane:
  // none at the plane (and before it), full from kNearFadeDistance on,
  // smooth between.
  static float NearFade(float beyond);
  // A half side of `size` at `depth` metres from the camera, cut to the
  // view's share.
  float LimitedSize(float size, float depth) const;

  // A cell byte's texture coordinate: its low 5 bits over 16, for all 32
  // values, so cells past the grid's edge never read outside the table.
  float AtlasCoordinate(uint8_t cell) const { return atlas_[cell & 31]; }
  const SurfaceRecord& Batch(int kind) const { return batches_[kind]; }
  bool ShardShapesBuilt() const { return shapesBuilt_; }

  struct ShardVertex {
    Vector3 position, normal;
    float u = 0, v = 0;
  };
  const ShardVertex* ShardShape(int i) const { return shapes_[i]; }

 private:
  // Seconds since launch and age of a streak or shard.
  static void PathTime(const ParticleRecord& r, const ParticleTiming& timing, float* t, float* age);
  Vector3 ToView(const Vector3& p) const;

  float rotation_[1024][2] = {};
  float atlas_[32] = {};
  SurfaceRecord batches_[3];
  ShardVertex shapes_[16][kShardVertices];
  bool shapesBuilt_ = false;
  ParticleCamera camera_;
  std::unique_ptr<ParticleVertex[]> scratch_;
};

}  // namespace vv
