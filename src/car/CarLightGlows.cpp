/*
 * Draws the light flares as additive quads in a single draw. Init must run first, because it fills
 * the static material and draw record that Render relies on. Render takes flares from the shared
 * list, drops those behind the near plane or facing away, and turns the rest into world-space
 * vertices. These are appended to the renderer's dynamic buffer, and the record is pointed at
 * them.
 */
#include "car/CarLightGlows.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "render/CameraNode.h"
#include "render/DeviceBuffer.h"
#include "render/Renderer.h"
#include "render/SceneNode.h"
#include "render/SurfaceRecord.h"

namespace vv {

namespace {

constexpr uint32_t kBlendAdd = 2;
constexpr int32_t kOneBits = 0x3F800000;  // the bits of 1.0f

SurfaceRecord& GlowSurface() {
  static SurfaceRecord surface;
  return surface;
}

}  // namespace

PtrArray<LightFlare>& LightGlowList::Flares() {
  static PtrArray<LightFlare> flares;
  return flares;
}

Material& CarLightGlows::GlowMaterial() {
  static Material material;
  return material;
}

void CarLightGlows::Init() {
  Material& m = GlowMaterial();
  m.blendMode = kBlendAdd;
  m.flags = kMaterialNoDepthWrite;
  if (Renderer* renderer = CurrentRenderer()) SetMaterialShader(m, *renderer, kGlowShader);
  SurfaceRecord& s = GlowSurface();
  s = SurfaceRecord{};
  s.material = &m;
  s.vertexFormat = kEffectVertexFormat;
  s.vertexStride = sizeof(EffectVertex);
  s.primitiveType = kTriangleList;
}

float CarLightGlows::FacingPower(float f, float exponent) {
  if (!(f > 0)) return 0.0f;
  // A float's bits grow roughly like its logarithm, so scaling their distance from the bits of 1
  // approximates a power. For f = 0.5 and exponent 2 the result is exactly 0.25; for f = 0.75 it
  // is 0.5 instead of 0.5625.
  const double scaled = std::nearbyint(double(std::bit_cast<int32_t>(f) - kOneBits) * double(exponent));
  // A steep power of a small f would step below the bits of zero into
  // negative numbers: such a glow is simply dark.
  const double bits = std::clamp(scaled + kOneBits, 0.0, double(0x7F7FFFFF));
  return std::bit_cast<float>(int32_t(bits));
}

void CarLightGlows::Render(const CameraNode& camera) {
  PtrArray<LightFlare>& flares = LightGlowList::Flares();
  Renderer* renderer = CurrentRenderer();
  if (flares.Empty() || !renderer) return;

  static EffectVertex quads[4 * kMaxGlows];
  int count = 0;
  const Vector3 eye = camera.world.Translation(), forward = camera.world.Row(2);
  // The limit counts flares looked at, not drawn, so count can't outgrow quads.
  const size_t looked = std::min<size_t>(flares.Count(), kMaxGlows);
  for (size_t i = 0; i < looked; ++i) {
    const LightFlare& flare = *flares[i];
    const Matrix4 world = flare.parent ? flare.local * flare.parent->world : flare.local;
    const Vector3 d = world.Translation() - eye;
    if (d.Dot(forward) <= camera.nearZ) continue;
    // The cosine between the flare's z axis and the direction to the eye: 1 when it points
    // straight at the viewer.
    const float f = -d.Normalized().Dot(world.Row(2));
    if (!(f > 0)) continue;
    const float m = FacingPower(f, flare.sharpness);
    const double brightness =
        (double(flare.alphaMin) + double(flare.alphaMax - flare.alphaMin) * m) * flare.alphaScale * 255.0;
    const long a = std::lround(std::clamp(brightness, -1.0, 255.0));
    if (a <= 0) continue;
    // The brightness goes into a grey colour. With alpha from 0.2 to 1, a power of 0.5 and scale
    // 1, it is 0.6 * 255 = 153, or 0xFF999999.
    const uint32_t color = 0xFF000000u + uint32_t(a) * 0x010101u;
    const float uv[4][2] = {{flare.u0, flare.v0}, {flare.u1, flare.v0}, {flare.u1, flare.v1}, {flare.u0, flare.v1}};
    for (int k = 0; k < 4; ++k) {
      const Vector3 p = world.TransformPoint(flare.corners[k]);
      quads[4 * count + k] = {p.x, p.y, p.z, color, uv[k][0], uv[k][1]};
    }
    ++count;
  }
  if (count == 0) return;

  SurfaceRecord& s = GlowSurface();
  VertexBuffer* vb = renderer->GetDynamicVertexBuffer(s.vertexFormat, s.vertexStride);
  IndexBuffer* ib = renderer->GetDynamicIndexBuffer();
  if (!vb || !ib) return;
  const uint32_t bytes = uint32_t(4 * count) * sizeof(EffectVertex);
  void* p = vb->LockAppend(bytes);
  if (!p) return;
  std::copy_n(quads, 4 * count, static_cast<EffectVertex*>(p));
  // Read while the lock is held, as the place where these vertices start.
  const uint32_t base = vb->writePosition;
  if (!vb->Unlock()) return;
  s.vertexBuffer = vb;
  s.indexBuffer = ib;
  s.vertexCount = uint32_t(4 * count);
  // No indices are written here: the shared buffer must already hold six per quad, starting at
  // index 0.
  s.indexCount = uint32_t(6 * count);
  s.primitiveCount = uint32_t(2 * count);
  s.baseVertex = int32_t(base);
  s.firstVertex = 0;
  s.startIndex = 0;
  // The corners were already transformed to world space above.
  renderer->SetWorldIdentity();
  const int passes = renderer->BeginMaterial(&GlowMaterial());
  for (int i = 0; i < passes; ++i) {
    renderer->BeginPass(i);
    renderer->CommitShaderChanges(s, 0);
  }
  renderer->EndMaterial();
}

}  // namespace vv
