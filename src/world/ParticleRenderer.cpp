/*
 * Turns particle records into vertices and draws them, one kind at a time. SetupView stores the
 * camera that the other steps read, so it has to come before any building or drawing, and
 * InitBatches has to fill the tables and the scratch buffer before that. Each draw sets the shared
 * material's words, opens a BatchWriter and builds its particles straight into the memory the
 * writer hands out. Billboards are moved back from the coming tick to the present moment, while
 * streaks and shards are computed from their launch. The streak and shard draws also remove
 * expired records from the caller's list, whether or not a batch could be locked.
 */
#include "world/ParticleRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/PresentationRandom.h"
#include "render/CameraNode.h"
#include "render/DeviceBuffer.h"
#include "render/Material.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"

namespace vv {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTick = 0.04f;
// Shards set this size: 1024 of 6 vertices make 6144, against 4096 for billboards (1024 x 4) and
// 1022 for streaks (73 x 14). Raising a batch limit or a vertex count means checking this again,
// as Begin hands out the scratch buffer without a bounds check.
constexpr uint32_t kScratchVertices = 6144;   // the largest batch of any kind

uint8_t RoundByte(float x) {
  const long v = std::lround(x);
  return uint8_t(std::clamp(v, 0L, 255L));
}

// Every channel of a premultiplied ARGB colour times k (0..1).
uint32_t ScaleColor(uint32_t color, float k) {
  // Alpha is scaled along with the colour bytes, since a premultiplied colour must fade in all
  // four channels together.
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= uint32_t(RoundByte(float((color >> shift) & 255) * k)) << shift;
  return out;
}

// Writes one kind's batches: each batch locks room for its vertices in the
// dynamic buffer (or takes the scratch buffer when it cannot), and is drawn
// through the descriptor when it was locked.
class BatchWriter {
 public:
  BatchWriter(Renderer* renderer, Material* material, SurfaceRecord& batch, ParticleVertex* scratch,
              uint32_t perItem)
      : renderer_(renderer), batch_(batch), scratch_(scratch), perItem_(perItem) {
    // Without a renderer buffer_ stays null, so Begin hands out the scratch buffer and End does
    // nothing; the building and the expiring still run.
    if (!renderer_) return;
    buffer_ = renderer_->GetDynamicVertexBuffer(kParticleVertexFormat, sizeof(ParticleVertex));
    renderer_->BeginMaterial(material);
    renderer_->BeginPass(0);
  }
  ~BatchWriter() {
    // Closes the pass opened by the constructor, so the writer's scope decides when the material
    // ends.
    if (renderer_) renderer_->EndMaterial();
  }
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;

  // Room for up to *items (at most maxItems; fewer when the buffer is
  // nearly full but still holds minItems).
  ParticleVertex* Begin(uint32_t* items, uint32_t maxItems, uint32_t minItems) {
    uint32_t n = std::min(*items, maxItems);
    // Shrinks the batch to what is left in the buffer if that is worth a draw. With 500 vertices
    // free and 14 per streak, 35 streaks go out now; with 20 free only one would fit, below the
    // minimum of 2, so the full batch is requested instead. The callers' minimums are above 0, so
    // a shrunken batch still makes progress.
    if (buffer_ && buffer_->freeCount < perItem_ * n && buffer_->freeCount / perItem_ >= minItems)
      n = buffer_->freeCount / perItem_;
    *items = n;
    locked_ = buffer_ ? buffer_->LockAppend(n * perItem_ * uint32_t(sizeof(ParticleVertex))) : nullptr;
    // Kept from the lock until End, where it becomes the batch's base vertex; the vertices
    // themselves are numbered from 0.
    start_ = locked_ ? buffer_->writePosition : 0;
    return locked_ ? static_cast<ParticleVertex*>(locked_) : scratch_;
  }
  // Draws the batch: `primitives` of `vertices`, with `indices` from the
  // quad index buffer (0 for a strip).
  void End(uint32_t vertices, uint32_t primitives, uint32_t indices) {
    // The batch went into the scratch buffer, so there is nothing to unlock or draw.
    if (!locked_) return;
    buffer_->Unlock();
    locked_ = nullptr;
    batch_.vertexBuffer = buffer_;
    batch_.baseVertex = int32_t(start_);
    batch_.firstVertex = 0;
    batch_.vertexCount = vertices;
    batch_.primitiveCount = primitives;
    batch_.indexCount = indices;
    batch_.startIndex = 0;
    if (indices) batch_.indexBuffer = renderer_->GetDynamicIndexBuffer();
    renderer_->CommitShaderChanges(batch_, 0);
  }

 private:
  Renderer* renderer_;
  SurfaceRecord& batch_;
  ParticleVertex* scratch_;
  uint32_t perItem_;
  VertexBuffer* buffer_ = nullptr;
  void* locked_ = nullptr;
  uint32_t start_ = 0;
};

void SetMaterialWords(Material* material, uint32_t blend, uint32_t second, uint32_t flags) {
  // The three kinds share one material in a render, so each draw sets all of these words anew, and
  // does it before its BatchWriter begins the material.
  if (!material) return;
  material->blendMode = blend;
  material->alphaRef = second;
  material->flags = flags;
}


// Fills a list's strips batch by batch: each slot of a batch takes the next
// particle's vertices from `build`, which returns false for one that has
// expired; its slot is zeroed (degenerate), the last particle takes its
// place and is built into the next slot. Returns the list's new count.
template <class Build>
uint32_t DrawStrips(BatchWriter& writer, ParticleRecord* records, uint32_t count, uint32_t perItem,
                    uint32_t maxItems, uint32_t minItems, Build build) {
  // Each slot either moves i up or brings count down, so a batch of n slots uses up exactly n
  // particles. With A, B, C and B expired: A fills slot 0, slot 1 is zeroed while C moves into B's
  // place, C fills slot 2, and 2 is returned. The list's order is not kept.
  uint32_t i = 0;
  while (i < count) {
    uint32_t n = count - i;
    ParticleVertex* out = writer.Begin(&n, maxItems, minItems);
    for (uint32_t slot = 0; slot < n; ++slot) {
      ParticleVertex* v = out + perItem * slot;
      if (i < count && build(records[i], v)) {
        ++i;
        continue;
      }
      if (i < count) records[i] = records[--count];
      // The locked memory may hold anything, so an unused slot must be cleared: equal vertices
      // give triangles without area, which also keep the strip joined.
      std::memset(static_cast<void*>(v), 0, perItem * sizeof(ParticleVertex));
    }
    // A strip has two triangles fewer than vertices: 73 streaks are 1022 vertices and 1020
    // triangles, the joining ones included.
    writer.End(perItem * n, perItem * n - 2, 0);
  }
  return count;
}

}  // namespace

ParticleRenderer::ParticleRenderer() = default;
ParticleRenderer::~ParticleRenderer() = default;

void ParticleRenderer::InitBatches() {
  for (SurfaceRecord& b : batches_) {
    b = SurfaceRecord();
    b.vertexFormat = kParticleVertexFormat;
    b.vertexStride = sizeof(ParticleVertex);
    b.primitiveType = kTriangleStrip;
  }
  // Billboards are separate indexed quads, so they need no joining triangles; the other two kinds
  // stay strips.
  batches_[kBillboards].primitiveType = kTriangleList;
  for (int i = 0; i < 1024; ++i) {
    rotation_[i][0] = std::cos(2 * kPi * float(i) / 1024);
    rotation_[i][1] = std::sin(2 * kPi * float(i) / 1024);
  }
  // The table runs past 1 (up to 31 / 16) because AtlasCoordinate keeps five bits of a cell byte;
  // cell 8 gives 0.5.
  for (int i = 0; i < 32; ++i) atlas_[i] = float(i) / 16;
  if (!scratch_) scratch_ = std::make_unique<ParticleVertex[]>(kScratchVertices);
}

void ParticleRenderer::SetupView(Renderer* renderer, const CameraNode& camera, float nearDistance,
                                 float screenWidth) {
  ParticleCamera& c = camera_;
  c.world = camera.world;
  c.position = camera.world.Translation();
  c.right = camera.world.Row(0);
  c.up = camera.world.Row(1);
  c.forward = camera.world.Row(2);
  // Chosen so that forward . p plus this value is the depth less the near distance: with a near
  // distance of 0.5, a point 2 ahead of the camera gives 1.5. Adding nearDistance back gives the
  // depth from the camera, as the size limit wants it.
  c.nearPlane = -c.forward.Dot(c.position + c.forward * nearDistance);
  c.farDistance = camera.farZ;
  c.farSquared = camera.farZ * camera.farZ;
  c.nearDistance = nearDistance;
  // At a field of view of pi / 2 and a width of 1200 this is 1 x 600 x 2/3 = 400, so a particle of
  // size 0.5 passes the size test up to a depth of 200. A field of view of 0 gives 0, and then no
  // billboard passes it.
  c.screenSizeFactor = camera.fov > 0 ? (kPi / 2 / camera.fov) * (screenWidth * 0.5f) * (2.0f / 3.0f) : 0;
  // The view's half height at one metre: a particle's half side may be
  // the share of its full height at the particle's depth.
  const FrustumBounds& b = camera.bounds;
  const float halfHeight = !b.orthographic && b.nearZ > 0 ? (b.top - b.bottom) * 0.5f / b.nearZ : 0;
  // With top 0.5, bottom -0.5 and near 1 the half height is 0.5 per metre and the limit 0.25. A
  // bounds value that gives no finite, positive height switches the limit off.
  c.sizePerDepth = halfHeight > 0 && std::isfinite(halfHeight) ? kMaxScreenShare * halfHeight : 0;
  Frustum frustum;
  Frustum::Setup(camera.world, frustum, camera.bounds);
  // Unit normals, so that a plane's value is a distance the particle's
  // size can be compared with.
  for (int i = 0; i < 4; ++i) {
    const Frustum::Plane& p = frustum.planes[Frustum::kLeft + i];
    // A normal without length is kept as it is rather than divided by zero.
    const float length = p.normal.Length();
    c.sides[i] = length > 0 ? Frustum::Plane{p.normal / length, p.d / length} : p;
  }
  if (renderer) renderer->SetWorldIdentity();
}

float ParticleRenderer::NearFade(float beyond) {
  // The smooth step has no kink at either end: 1.5 metres beyond the plane gives t = 0.5 and an
  // opacity of 0.5, 0.75 metres gives t = 0.25 and about 0.16.
  const float t = std::clamp(beyond / kNearFadeDistance, 0.0f, 1.0f);
  // NaN (a particle with no place) fades out too.
  if (!(t > 0)) return 0;
  return t * t * (3 - 2 * t);
}

float ParticleRenderer::LimitedSize(float size, float depth) const {
  if (camera_.sizePerDepth <= 0) return size;
  // At 0.25 per metre a particle 2 metres away is drawn with a half side of 0.5 at most. A depth
  // behind the camera counts as 0, which leaves no size at all.
  return std::min(size, camera_.sizePerDepth * std::max(depth, 0.0f));
}

Vector3 ParticleRenderer::ToView(const Vector3& p) const {
  // The result's z is the depth from the camera itself, not from the near plane, so callers
  // subtract nearDistance before asking for the near fade.
  const Vector3 d = p - camera_.position;
  return {d.Dot(camera_.right), d.Dot(camera_.up), d.Dot(camera_.forward)};
}

// --- Billboards -----------------------------------------------------------------

void ParticleRenderer::BuildBillboard(const ParticleRecord& r, const ParticleTiming& timing,
                                      ParticleVertex* out) const {
  // The record holds the state at the coming tick, and everything that moves is taken back by the
  // part of the tick still to come. With 30 ms to go the fraction is 0.75, and a velocity of 0.4
  // per tick draws the particle 0.3 behind its record.
  const float f = timing.fraction;
  const Vector3 p = r.position - r.velocity * f;
  const float age = r.age - timing.timeToTick * r.ageRate;
  const float beyond = camera_.forward.Dot(p) + camera_.nearPlane;
  const float size = LimitedSize(r.size - f * float(r.grow) / 4096, beyond + camera_.nearDistance);
  // Subtracted as plain ints and then masked, so a turn back past zero wraps: 5 - 10 gives 1019, a
  // valid index into rotation_.
  const int angle = (int(r.angle) - int(std::lround(float(r.angleSpeed) * f))) & 1023;

  const float peak = float(r.fadePeak) / 255;
  // Rises in a straight line to the peak and falls to 0 at the end of life. A fadePeak of 51 puts
  // the peak at 0.2, and at age 0.6 the opacity is 1 - 0.4 / 0.8 = 0.5. A peak at 1 has no falling
  // part, which avoids a division by zero.
  float fade = age < peak ? age / peak : (peak < 1 ? 1 - (age - peak) / (1 - peak) : 1);
  fade = std::clamp(fade, 0.0f, 1.0f) * NearFade(beyond);
  // One factor scales the alpha and the colour bytes alike, so the vertex colour comes out
  // premultiplied.
  const float m = float(r.color >> 24) / 255 * fade;
  const uint32_t color = uint32_t(RoundByte(255 * m)) << 24 | uint32_t(RoundByte(float((r.color >> 16) & 255) * m)) << 16 |
                         uint32_t(RoundByte(float((r.color >> 8) & 255) * m)) << 8 |
                         uint32_t(RoundByte(float(r.color & 255) * m));

  uint8_t cl = r.cell[0], ct = r.cell[1], cr = r.cell[2], cb = r.cell[3];
  if (cb & kAnimatedCell) {
    // The eight frames repeat more than four times in a life. At age 0.16 the product is 6, which
    // picks column 2 of row 1. The flag bit stays in the bottom byte and is dropped by
    // AtlasCoordinate's mask.
    const int k = int(std::lround(age * 37.5f)) & 7;
    cl = uint8_t(cl + k % 4), cr = uint8_t(cr + k % 4);
    ct = uint8_t(ct + k / 4), cb = uint8_t(cb + k / 4);
  }
  const float u0 = AtlasCoordinate(cl), v0 = AtlasCoordinate(ct), u1 = AtlasCoordinate(cr), v1 = AtlasCoordinate(cb);

  const float c = rotation_[angle][0] * size, s = rotation_[angle][1] * size;
  // The quad's axes are the camera's right and up turned by the angle, which keeps it facing the
  // view.
  const Vector3 a = camera_.right * c + camera_.up * s;
  const Vector3 b = camera_.up * c - camera_.right * s;
  // The corners go round the quad from the top left; the texture coordinates below follow the same
  // order, and the shared quad indices rely on it.
  const Vector3 corners[4] = {p - a + b, p + a + b, p + a - b, p - a - b};
  const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
  for (int i = 0; i < 4; ++i) out[i] = {corners[i].x, corners[i].y, corners[i].z, color, us[i], vs[i]};
}

void ParticleRenderer::DrawBillboards(Renderer* renderer, Material* material, const ParticleRecord* records,
                                      uint32_t count, const ParticleTiming& timing) {
  if (count == 0) return;
  SetMaterialWords(material, 7, 0, kMaterialNoDepthWrite);
  BatchWriter writer(renderer, material, batches_[kBillboards], scratch_.get(), 4);
  for (uint32_t first = 0; first < count;) {
    uint32_t n = count - first;
    ParticleVertex* out = writer.Begin(&n, kMaxBillboardBatch, 128);
    // The records are drawn in the order given, so the caller must have sorted them from far to
    // near for blending.
    for (uint32_t i = 0; i < n; ++i) BuildBillboard(records[first + i], timing, out + 4 * i);
    writer.End(4 * n, 2 * n, 6 * n);
    first += n;
  }
}

// --- Streaks --------------------------------------------------------------------

void ParticleRenderer::PathTime(const ParticleRecord& r, const ParticleTiming& timing, float* t, float* age) {
  // The 16-bit subtraction survives the counter's wrap: a stamp of 65534 and a tick of 3 give 5
  // ticks, or 0.2 seconds.
  const uint16_t ticks = uint16_t(timing.tick - r.grow);
  // The record's age is the one it reaches at the tick after its launch, so this is the time from
  // launch to that tick. Launched with 0.03 seconds to go, a particle has t = 0.03 - 0.03 = 0 at
  // that very moment. An age rate of 0 gives no time here and an age that stays 0.
  const float launchAge = r.ageRate > 0 ? r.age / r.ageRate : 0;
  *t = float(ticks) * kTick + launchAge - timing.timeToTick;
  *age = *t * r.ageRate;
}

void ParticleRenderer::BuildStreakStrip(const ParticleRecord& r, float t, uint32_t color, ParticleVertex* out) const {
  const Vector3 h = r.position + r.velocity * t + r.acceleration * (t * t * 0.5f);
  const Vector3 v = r.velocity + r.acceleration * t;
  // The head and up to five points back along the path, one tick apart; a
  // streak younger than that has fewer.
  Vector3 points[6];
  int last = 0;
  for (int k = 0; k < 6; ++k) {
    const float back = kTick * float(k);
    // Keeps the tail from reaching back before the launch: at t = 0.1 the points lie 0, 0.04 and
    // 0.08 seconds back, and 0.12 ends the loop.
    if (k > 0 && back >= t) break;
    points[k] = ToView(h - v * back + r.acceleration * (back * back * 0.5f));
    last = k;
  }
  // Its nearest point decides how far it has faded.
  float nearest = points[0].z;
  for (int k = 1; k <= last; ++k) nearest = std::min(nearest, points[k].z);
  color = ScaleColor(color, NearFade(nearest - camera_.nearDistance));
  const float u0 = AtlasCoordinate(r.cell[0]), u1 = AtlasCoordinate(r.cell[2]);
  const float v0 = AtlasCoordinate(r.cell[1]), v1 = AtlasCoordinate(r.cell[3]);
  ParticleVertex pairs[12];
  for (int k = 0; k <= last; ++k) {
    // The direction at a point runs to the next one, and at the tail from the one before. A lone
    // point has no neighbour, so the indices go unused and the length stays 0.
    const int from = k < last ? k : k - 1, to = k < last ? k + 1 : k;
    float dx = 0, dy = 0;
    if (last > 0) dx = points[to].x - points[from].x, dy = points[to].y - points[from].y;
    const float length = std::sqrt(dx * dx + dy * dy);
    const float width = LimitedSize(r.size, points[k].z);
    // The offset is at right angles to the path as seen on screen. A streak seen almost end on has
    // no usable direction there, so it is widened vertically instead of being divided by nearly
    // nothing.
    const Vector3 offset = length < 0.01f ? Vector3{0, width, 0} : Vector3{-dy, dx, 0} * (width / length);
    // Divided by 6 whatever the number of points, so a young streak shows only the first part of
    // its cell and does not squeeze the whole cell into a short length.
    const float u = u0 + float(k) / 6 * (u1 - u0);
    const Vector3 a = points[k] + offset, b = points[k] - offset;
    pairs[2 * k] = {a.x, a.y, a.z, color, u, v0};
    pairs[2 * k + 1] = {b.x, b.y, b.z, color, u, v1};
  }
  // Repeats the tail pair so that each streak fills exactly 14 vertices; the repeated pairs have
  // no area.
  for (int k = last + 1; k < 6; ++k) pairs[2 * k] = pairs[2 * last], pairs[2 * k + 1] = pairs[2 * last + 1];
  // The first vertex twice and the last once more: consecutive streaks of a
  // strip join by degenerate triangles.
  out[0] = pairs[0];
  std::memcpy(out + 1, pairs, sizeof(pairs));
  out[13] = pairs[11];
}

uint32_t ParticleRenderer::DrawStreaks(Renderer* renderer, Material* material, ParticleRecord* records,
                                       uint32_t count, const ParticleTiming& timing) {
  if (count == 0) return 0;
  // Streaks are built in view space.
  int mipFilter = 0;
  if (renderer) {
    renderer->SetViewFromCamera(Matrix4::Identity());
    mipFilter = renderer->GetRenderOption(kOptionMipFilter);
    renderer->SetRenderOption(kOptionMipFilter, 0);
  }
  SetMaterialWords(material, 2, 0, kMaterialTwoSided | kMaterialNoDepthWrite);
  {
    // The block ends the writer, and with it the material, before the filter and the camera's view
    // are restored below.
    BatchWriter writer(renderer, material, batches_[kStreaks], scratch_.get(), kStreakVertices);
    count = DrawStrips(writer, records, count, kStreakVertices, kMaxStreakBatch, 2,
                       [&](const ParticleRecord& r, ParticleVertex* v) {
                         float t, age;
                         PathTime(r, timing, &t, &age);
                         // Written as negated comparisons so that a NaN expires the streak too.
                         // The distance is taken from the launch point, not from where the streak
                         // is now.
                         if (!(age < 1) || !((r.position - camera_.position).LengthSquared() < kStreakRangeSquared))
                           return false;
                         const long a = long(r.color >> 24);
                         // The opacity holds for long and drops late, with the fourth power of the
                         // age: 200 at age 0.5 loses 13 and leaves 187. It goes into the colour
                         // bytes, and the alpha byte stays 0.
                         const auto o = uint32_t(std::clamp(a - std::lround(age * age * age * age * float(a)), 0L, a));
                         const uint32_t color = (((r.color >> 16) & 255) * o / 256) << 16 |
                                                (((r.color >> 8) & 255) * o / 256) << 8 | ((r.color & 255) * o / 256);
                         BuildStreakStrip(r, t, color, v);
                         return true;
                       });
  }
  if (renderer) {
    renderer->SetRenderOption(kOptionMipFilter, mipFilter);
    renderer->SetViewFromCamera(camera_.world);
  }
  return count;
}

// --- Shards ---------------------------------------------------------------------

void ParticleRenderer::BuildShardShapes() {
  if (shapesBuilt_) return;
  // Shards push nothing: their shapes must not move the simulation's draws.
  MersenneTwister& random = PresentationRandom::Generator();
  for (auto& shape : shapes_) {
    Vector3 axis;
    axis.x = random.NextSigned();
    axis.y = random.NextSigned();
    axis.z = random.NextSigned();
    axis = axis.Normalized();
    // Three draws can leave an axis without length, which gives no rotation; any fixed axis serves
    // then.
    if (axis.LengthSquared() == 0) axis = {0, 0, 1};
    const float angle = random.NextUniform() * 2 * kPi;
    Matrix4 rotation;
    Matrix4::FromAxisAngle(rotation, axis, angle);
    const Vector3 square[4] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
    Vector3 p[4];
    for (int i = 0; i < 4; ++i) p[i] = rotation.TransformVector(square[i]);
    const Vector3 normal = (p[1] - p[0]).Cross(p[2] - p[0]).Normalized();
    // P0, P0, P1, P3, P2, P2: two triangles with a degenerate one each side.
    const int order[kShardVertices] = {0, 0, 1, 3, 2, 2};
    const float uv[kShardVertices][2] = {{0, 0}, {0, 0}, {1, 0}, {0, 1}, {1, 1}, {1, 1}};
    for (uint32_t i = 0; i < kShardVertices; ++i) shape[i] = {p[order[i]], normal, uv[i][0], uv[i][1]};
  }
  shapesBuilt_ = true;
}

void ParticleRenderer::TransformShard(const ParticleRecord& r, float t, const Vector3& x, const Vector3& light,
                                      ParticleVertex* out) const {
  const float s = r.size;
  // Shape and tumble come from the size alone, so a shard needs no extra fields and looks the same
  // from frame to frame: 0.12345 gives 12345, whose remainder by 16 is shape 9. The added 16 keeps
  // a negative remainder inside the table.
  const int shape = int(std::lround(s * 100000.0f) % 16 + 16) % 16;
  const float angle1 = std::fmod(7187 * s, 12.0f) * t + std::fmod(2963 * s, 3.1415f);
  const float angle2 = std::fmod(3329 * s, 12.0f) * t + std::fmod(4339 * s, 3.1415f);
  Matrix4 rx, ry, rotation;
  Matrix4::RotationX(rx, angle1);
  Matrix4::RotationY(ry, angle2);
  Matrix4::MultiplyRotation(rotation, rx, ry);
  const float u0 = AtlasCoordinate(r.cell[0]), u1 = AtlasCoordinate(r.cell[2]);
  const float v0 = AtlasCoordinate(r.cell[1]), v1 = AtlasCoordinate(r.cell[3]);
  // The size chose the shape and its tumble; only the drawn scale is cut.
  const float beyond = camera_.forward.Dot(x) + camera_.nearPlane;
  const float scale = LimitedSize(s, beyond + camera_.nearDistance);
  const float fade = NearFade(beyond);
  for (uint32_t i = 0; i < kShardVertices; ++i) {
    const ShardVertex& sv = shapes_[shape][i];
    const Vector3 p = rotation.TransformVector(sv.position) * scale + x;
    // The absolute value lights both faces of the thin piece alike, whichever way it has turned.
    const uint32_t l = RoundByte(255 * std::fabs(rotation.TransformVector(sv.normal).Dot(light)));
    out[i] = {p.x, p.y, p.z, ScaleColor(0xFF000000u | l << 16 | l << 8 | l, fade), u0 + (u1 - u0) * sv.u,
              v0 + (v1 - v0) * sv.v};
  }
}

uint32_t ParticleRenderer::DrawShards(Renderer* renderer, Material* material, ParticleRecord* records, uint32_t count,
                                      const ParticleTiming& timing, const Vector3& light) {
  if (count == 0) return 0;
  // Must come before the strips are built, as TransformShard reads the shapes; after the first
  // call it returns at once.
  BuildShardShapes();
  if (renderer) renderer->SetWorldIdentity();
  SetMaterialWords(material, 7, 0, 0);
  BatchWriter writer(renderer, material, batches_[kShards], scratch_.get(), kShardVertices);
  return DrawStrips(writer, records, count, kShardVertices, kMaxShardBatch, 32,
                    [&](const ParticleRecord& r, ParticleVertex* v) {
                      float t, age;
                      PathTime(r, timing, &t, &age);
                      const Vector3 x = r.position + r.velocity * t + r.acceleration * (t * t * 0.5f);
                      // A shard also ends once it falls below height 0, and its range is measured
                      // from its present place. The negated tests expire a NaN as well.
                      if (!(age < 1) || x.y < 0 || !((x - camera_.position).LengthSquared() < kStreakRangeSquared))
                        return false;
                      TransformShard(r, t, x, light, v);
                      return true;
                    });
}

}  // namespace vv
