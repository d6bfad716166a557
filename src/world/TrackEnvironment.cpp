/*
 * Loads and draws what lies behind the track. LoadSkyDome runs the atmosphere script and keeps its
 * gradient, sun and dome values, which SkyColor later mixes into the colour of a direction.
 * BuildHorizon prepares a unit ring, which DrawSky scales and turns around the eye after the sky
 * box. RenderSkyPass wraps DrawSky in its own projection and depth states. The ring is drawn only
 * when both the caller's mask and flags, where BuildHorizon sets the bit, have it.
 */
#include "world/TrackEnvironment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/FatalError.h"
#include "render/CameraNode.h"
#include "render/DeviceBuffer.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"
#include "render/StaticBuffer.h"
#include "render/TextureCache.h"
#include "render/VertexFormat.h"
#include "script/ScriptNumber.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"
#include "world/LensFlare.h"
#include "world/TrackGeometry.h"

namespace vv {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kSkyNear = 1.0f;
constexpr float kSkyFar = 55000.0f;
constexpr uint32_t kSkyVertexFormat = kFvfXyz | kFvfDiffuse | FvfTex(1);

}  // namespace

TrackEnvironment::TrackEnvironment() {
  horizonMaterial.Init();
}

// The buffer is held by a raw pointer and dropped by hand; with copying deleted, no second object
// can drop it again.
TrackEnvironment::~TrackEnvironment() { DropStaticBuffer(horizonBuffer_); }

void TrackEnvironment::LoadSkyDome(const char* folder, const Vector3& sun, const char* atmosphere,
                                   const char* skyBoxName, float intensity) {
  const std::string path = std::string(folder) + atmosphere + ".ini";
  ScriptState script("atmosphere");
  script.RunFile(path.c_str(), 0);
  kind = 2;
  sunDirection = sun;
  sunIntensity = intensity;
  lua_State* L = script.State();
  auto number = [&](const char* name) {
    lua_getglobal(L, name);
    const float value = lua_isnumber(L, -1) ? float(lua_tonumber(L, -1)) : 0.0f;
    lua_pop(L, 1);
    return value;
  };
  // Counts read safely: a value no int can hold reads 0.
  auto integer = [&](const char* name) {
    lua_getglobal(L, name);
    const int32_t value = ScriptNumberToInt(L, -1);
    lua_pop(L, 1);
    return value;
  };
  domeSides = integer("SkyDome_Sides");
  domeSlices = integer("SkyDome_Slices");
  domeRadius = number("SkyDome_Radius");
  domeAmbient = number("SkyDome_Ambient");
  cloudGridSize = integer("CloudLayer_VtxGridSize");
  cloudAltitude = number("CloudLayer_Altitude");
  cloudSize = number("CloudLayer_Size");
  cloudTiling = number("CloudLayer_Tiling");
  cloudCurvature = number("CloudLayer_Curvature");
  cloudVolume = number("CloudLayer_Volume");
  cloudAmbient = number("CloudLayer_Ambient");

  // The sky colour interpolates between two gradient entries: without one
  // it would read before the gradient.
  ScriptValue list = script.GetGlobal("SkyGradient");
  // A SkyGradient that is not a table counts as 0 and is refused like an empty one. The upper
  // limit is the size of the fixed array the colours go into.
  const size_t count = lua_istable(L, list.Index()) ? lua_objlen(L, list.Index()) : 0;
  if (count == 0 || count > size_t(kMaxGradient))
    FatalError("%s: SkyGradient has %zu colours; 1 to %d are needed", path.c_str(), count, kMaxGradient);
  gradientCount = int32_t(count);
  for (int i = 0; i < gradientCount; ++i) {
    const auto c = list.GetIndex(i + 1).ToVector3();
    gradient[i] = {c[0], c[1], c[2]};
    list.RestoreTop();
  }
  script.Pop(1);

  skyBox = std::make_unique<SkyBox>(std::string("data/global/skybox/") + skyBoxName, kSkyBoxSize);
}

void TrackEnvironment::BuildHorizon(const char* texture, float radius, float height, float base) {
  horizonRadius = radius;
  horizonHeight = height;
  horizonBase = base;
  // Four bands of 65 columns, each a quarter of the ring and a quarter of
  // the texture's height, as one strip.
  horizonVertices.clear();
  horizonVertices.reserve(kHorizonVertices);
  for (int band = 0; band < 4; ++band) {
    for (int column = 0; column <= 64; ++column) {
      if (horizonVertices.size() + 2 > size_t(kHorizonVertices)) FatalError("Horizon ref overflow");
      // Column 64 of a band and column 0 of the next share an angle (64 * 0 + 64 = 64 * 1 + 0) but
      // not their texture coordinates, so these vertices are doubled and the strip's joining
      // triangles have no area. Column 64 of band 3 completes the turn and closes the ring.
      const float a = float(64 * band + column) * 2.0f * kPi / 256.0f;
      // u runs from 1/512 at column 0 to about 511/512 at column 64, and v is drawn in by 1/512 at
      // both edges, so sampling stays a little inside the band's own quarter.
      const float u = float(column) * 0.015563965f + 1.0f / 512.0f;
      const float c = std::cos(a), s = std::sin(a);
      horizonVertices.push_back({c, 1.0f, s, 0xFFFFFFFFu, u, float(band) / 4.0f + 1.0f / 512.0f});
      horizonVertices.push_back({c, 0.0f, s, 0xFFFFFFFFu, u, float(band + 1) / 4.0f - 1.0f / 512.0f});
    }
  }

  horizonMaterial.Init();
  horizonMaterial.name = texture;
  horizonMaterial.flags = kMaterialTwoSided | kMaterialNoDepthWrite | kMaterialAlphaTest;
  horizonMaterial.blendMode = 1;
  horizonMaterial.alphaRef = 2;
  for (int i = 0; i < 4; ++i) horizonMaterial.color1[i] = 1.0f, horizonMaterial.color4[i] = 0.0f;

  horizonSurface = SurfaceRecord{};
  horizonSurface.material = &horizonMaterial;
  horizonSurface.vertexFormat = kSkyVertexFormat;
  horizonSurface.vertexStride = sizeof(SkyVertex);
  horizonSurface.primitiveType = kTriangleStrip;
  horizonSurface.vertexCount = kHorizonVertices;
  horizonSurface.primitiveCount = kHorizonVertices - 2;
  horizonSurface.vertices = horizonVertices.data();

  if (Renderer* renderer = CurrentRenderer()) {
    SetMaterialShader(horizonMaterial, *renderer, 15);
    if (TextureCache* cache = TextureCache::Instance())
      horizonMaterial.textures[0] = cache->GetTexture(texture, kTrackTextureBucket, 4);
    std::vector<uint8_t> bytes(horizonVertices.size() * sizeof(SkyVertex));
    std::memcpy(bytes.data(), horizonVertices.data(), bytes.size());
    DropStaticBuffer(horizonBuffer_);
    horizonBuffer_ = CreateStaticVertexBuffer(*renderer, kSkyVertexFormat, sizeof(SkyVertex), kHorizonVertices, bytes);
    horizonSurface.vertexBuffer = horizonBuffer_;
    // The surface now has the device buffer as its source; the pointer into memory serves only
    // when there is no renderer.
    horizonSurface.vertices = nullptr;
  }
  flags |= kHorizonPresent;
}

Vector3 TrackEnvironment::SkyColor(const Vector3& d) const {
  const int n = std::max(gradientCount, 1);
  // std::clamp passes NaN through, and a NaN direction (from a damaged
  // value of the data) must still pick an entry: it takes the horizon's.
  const float height = d.y >= 0.0f ? std::min(d.y, 1.0f) : 0.0f;
  const float x = float(n - 1) * (1.0f - height);
  // With 5 colours and d.y = 0.3, x is 4 * 0.7 = 2.8: entries 2 and 3 mix at 0.2 and 0.8. At the
  // horizon x is n - 1, and the limits on i and j keep both on the last entry.
  const int i = std::min(int(x), n - 1);
  const int j = std::min(i + 1, n - 1);
  const float f = x - float(i);
  const Vector3 colour = gradient[i] * (1.0f - f) + gradient[j] * f;
  // With 0 as the first argument of std::max, a NaN product gives 0. At intensity 1 the factor is
  // 0.5 + domeAmbient straight toward the sun, and 0.0625 + domeAmbient where the cosine is 0.5.
  const float toSun = std::max(0.0f, sunDirection.Dot(d));
  return colour * (toSun * toSun * toSun * sunIntensity * 0.5f + domeAmbient);
}

void TrackEnvironment::DrawSky(Renderer& renderer, uint32_t mask) {
  mask &= flags;
  const Matrix4 camera = renderer.GetCameraMatrix();
  Matrix4 eye = camera;
  eye.SetTranslation({0.0f, 0.0f, 0.0f});
  renderer.SetViewFromCamera(eye);
  renderer.SetWorldIdentity();
  if (skyBox) skyBox->Render(renderer, skyBoxYaw);
  if (mask & kHorizonPresent) {
    // The ring stays round the eye as the box does.
    Matrix4 turn;
    Matrix4::RotationY(turn, horizonYaw * kPi / 180.0f);
    renderer.SetViewFromCamera(eye * turn);
    Matrix4 world;
    world.m[0][0] = horizonRadius;
    world.m[1][1] = horizonHeight;
    world.m[2][2] = horizonRadius;
    world.SetTranslation({0.0f, horizonBase, 0.0f});
    renderer.SetWorldMatrix(world);
    const int passes = renderer.BeginMaterial(&horizonMaterial);
    if (passes > 0) {
      renderer.BeginPass(0);
      renderer.CommitShaderChanges(horizonSurface, 0);
    }
    renderer.EndMaterial();
  }
  renderer.SetViewFromCamera(camera);
  renderer.SetWorldIdentity();
}

void TrackEnvironment::RenderSkyPass(Renderer& renderer, const CameraNode& camera, float aspect, uint32_t mask,
                                     LensFlare* flare, bool behindDrawn) {
  // At distance 1 half the view's width is tan(fov / 2), so fov is the horizontal angle. With 90
  // degrees and an aspect of 1.6, left and right are -1 and 1 and top is 0.625. An aspect of 0 or
  // less counts as 1.
  const float t = std::tan(camera.fov * 0.5f);
  const float r = aspect > 0.0f ? aspect : 1.0f;
  FrustumBounds sky;
  sky.left = -t * kSkyNear;
  sky.right = t * kSkyNear;
  sky.bottom = -t / r * kSkyNear;
  sky.top = t / r * kSkyNear;
  sky.nearZ = kSkyNear;
  sky.farZ = kSkyFar;
  renderer.SetProjection(sky);
  renderer.SetRenderOption(kOptionDepthWrite, 0);
  renderer.SetRenderOption(kOptionDepthCompare, behindDrawn ? kCompareLessEqual : kCompareAlways);
  // With both ends of the range at 1 the sky's depth is 1 whatever its distance, and less-or-equal
  // passes only where the buffer still holds 1.
  if (behindDrawn) renderer.SetDepthRange(1.0f, 1.0f);
  DrawSky(renderer, mask);
  if (flare) flare->RenderGlow(renderer, camera);
  // The flush has to come before the states are put back, or what it draws would get the world's
  // depth range and depth writes.
  renderer.Flush2D(3);
  if (behindDrawn) renderer.SetDepthRange(0.0f, 1.0f);
  // The states return to fixed values, not to those found on entry. The projection stays the
  // sky's, so a caller that goes on to draw the world has to set its own.
  renderer.SetRenderOption(kOptionDepthWrite, 1);
  renderer.SetRenderOption(kOptionDepthCompare, kCompareLessEqual);
}

}  // namespace vv
