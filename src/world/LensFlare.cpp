/*
 * Draws a sun glow and a row of flare elements, and measures on the graphics card how much of the
 * sun is hidden. The constructor sets up materials, reads the flare script and builds the
 * reduction quads and two small targets. For each view MeasureOcclusion has to run before Render:
 * it sets the visible flag that Render tests and fills the result target that flareMaterial holds
 * as its second texture. RenderGlow and Render both go through MakeView, which turns the sun's
 * direction into a screen position and pixel scales.
 */
#include "world/LensFlare.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "render/DeviceTexture.h"
#include "render/RenderQueue.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"
#include "render/TextureFormat.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"
#include "world/TrackBatch.h"
#include "world/TrackGeometry.h"
#include "world/TrackScene.h"
#include "world/Visibility.h"
#include "world/VisibleList.h"

namespace vv {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegrees = kPi / 180.0f;
// The bit pattern of 1.0f, the upper end of the range in which FlareIntensity works.
constexpr int32_t kOne = 0x3F800000;
// The occlusion camera: 1.5 degrees wide, 0.1 to 300.
constexpr float kOcclusionFov = 0.02617994f;
constexpr float kOcclusionHalfTan = 0.01308997f;  // tan of half of it, to the precision it matters
constexpr float kOcclusionSizeFactor = 128.0f;
constexpr const char* kFlareFolder = "data/global/flares/";

// Field `name` of the table at `table` as a float pair.
void ReadPair(lua_State* L, int table, const char* name, float out[2]) {
  const auto v = ScriptValue(L, table).GetVector2(name);
  out[0] = v[0];
  out[1] = v[1];
}

// Without a renderer the material is left without a shader, so a LensFlare can be constructed when
// none exists.
void SetShaderOrNone(Material& m, Renderer* renderer, int number) {
  if (renderer) SetMaterialShader(m, *renderer, number);
}

}  // namespace

// Float bits grow roughly with the logarithm, so scaling their distance from 1.0 approximates a
// power. For c 0.5 and sharpness 2 the distance -0x800000 doubles, giving 0x3E800000, exactly
// 0.25. For c 0.75 the result is 0.5, where the true square is 0.5625.
float FlareIntensity(float c, float sharpness) {
  // The negated comparison sends a NaN c to 0 along with negative ones.
  if (!std::isfinite(sharpness) || !(c >= 0.0f)) return 0.0f;
  const int64_t delta = int64_t(std::bit_cast<int32_t>(std::min(c, 1.0f))) - kOne;
  const double scaled = std::nearbyint(double(delta) * double(sharpness));
  // The inner clamp keeps a huge product within what int64_t can hold, since converting a larger
  // double is undefined. Its bounds lie well outside 0 to kOne, so it doesn't alter the result of
  // the outer clamp.
  const int64_t bits = std::clamp<int64_t>(int64_t(std::clamp(scaled, -4.0e9, 4.0e9)) + kOne, 0, kOne);
  return std::bit_cast<float>(int32_t(bits));
}

LensFlare::LensFlare(const std::string& file) {
  Renderer* renderer = CurrentRenderer();
  glowMaterial.blendMode = 2;
  glowMaterial.alphaRef = 1;
  glowMaterial.flags = kMaterialNoDepthWrite | kMaterialAlphaTest;
  flareMaterial.blendMode = 3;
  flareMaterial.alphaRef = 1;
  flareMaterial.flags = kMaterialNoDepthWrite | kMaterialAlphaTest;
  occlusionMaterial.blendMode = 2;
  occlusionMaterial.alphaRef = 0;
  occlusionMaterial.flags = kMaterialNoDepthWrite;
  // The order matters: MeasureOcclusion hands these materials to the queue as arrays in the same
  // order.
  static const int kOpaqueShaders[4] = {46, 42, 44, 45};
  static const int kAlphaShaders[2] = {47, 43};
  for (int i = 0; i < 4; ++i) {
    opaqueOccluders[i].flags = kMaterialNoDepthWrite;
    SetShaderOrNone(opaqueOccluders[i], renderer, kOpaqueShaders[i]);
  }
  for (int i = 0; i < 2; ++i) {
    alphaOccluders[i].flags = kMaterialNoDepthWrite | kMaterialAlphaTest;
    alphaOccluders[i].alphaRef = 128;
    SetShaderOrNone(alphaOccluders[i], renderer, kAlphaShaders[i]);
  }
  SetShaderOrNone(glowMaterial, renderer, 15);
  SetShaderOrNone(flareMaterial, renderer, 23);
  SetShaderOrNone(occlusionMaterial, renderer, 24);

  ReadFile(file);

  occlusionCamera.nearZ = 0.1f;
  occlusionCamera.farZ = 300.0f;
  occlusionCamera.fov = kOcclusionFov;
  // The half width at the near plane is 0.1 times the tangent, about 0.0013. Equal sides make the
  // view square, like the target.
  occlusionCamera.bounds.left = occlusionCamera.bounds.bottom = -0.1f * kOcclusionHalfTan;
  occlusionCamera.bounds.right = occlusionCamera.bounds.top = 0.1f * kOcclusionHalfTan;
  occlusionCamera.bounds.nearZ = 0.1f;
  occlusionCamera.bounds.farZ = 300.0f;
  occlusionCamera.bounds.orthographic = 0;

  // Every quad covers the whole target and samples one texel's centre.
  const float n = float(kTargetSize);
  // Room for all 1024 vertices, four for each of 256 quads.
  reductionVertices.reserve(4 * kReductionQuads);
  for (int row = 0; row < kTargetSize; ++row) {
    for (int column = 0; column < kTargetSize; ++column) {
      // The half texel puts the sample on a centre: column 0 gives 0.5 / 16 = 0.03125 and column
      // 15 gives 0.96875. All four corners share it, so the coordinate is constant across the
      // quad.
      const float u = (float(column) + 0.5f) / n, v = (float(row) + 0.5f) / n;
      reductionVertices.push_back({0, 0, 0, 1, u, v});
      reductionVertices.push_back({n, 0, 0, 1, u, v});
      reductionVertices.push_back({n, n, 0, 1, u, v});
      reductionVertices.push_back({0, n, 0, 1, u, v});
    }
  }
  reductionSurface.material = &occlusionMaterial;
  reductionSurface.vertexFormat = 0;
  reductionSurface.vertexStride = sizeof(ReductionVertex);
  reductionSurface.primitiveType = kTriangleList;
  reductionSurface.vertexCount = 4 * kReductionQuads;
  reductionSurface.primitiveCount = 2 * kReductionQuads;
  reductionSurface.indexCount = 6 * kReductionQuads;
  // Points into the vector's storage, so reductionVertices must not grow or be replaced after
  // this. Like the material pointer above, it would be wrong in a copy, and copying is deleted.
  reductionSurface.vertices = reductionVertices.data();

  // The targets have to be made before the materials take their pointers. With no renderer, or
  // after a failure, both slots get null.
  if (renderer) MakeTargets(*renderer);
  flareMaterial.textures[1] = resultTarget;
  occlusionMaterial.textures[0] = occlusionTarget;
}

LensFlare::~LensFlare() {
  // The flare holds its own reference to each target, and both are null when they could not be
  // made.
  for (DeviceTexture* t : {occlusionTarget, resultTarget})
    if (t) t->Release();
}

void LensFlare::ReadFile(const std::string& file) {
  // The cache's search paths are shared state, so they are copied here and put back at the end. A
  // return added in between would leave later texture lookups in the flare folder.
  const std::string searchPath = TextureCache::SearchPath(), searchPath2 = TextureCache::SearchPath2();
  TextureCache::SetSearchPath(kFlareFolder);
  TextureCache::SetSearchPath2(nullptr);
  ScriptState script("unnamed");
  script.RunFile(file.c_str(), 0);
  lua_State* L = script.State();

  // Without a renderer the textures stay null, but the sizes and elements are still read.
  TextureCache* cache = CurrentRenderer() ? TextureCache::Instance() : nullptr;
  auto texture = [&](const char* key) -> DeviceTexture* {
    lua_getglobal(L, key);
    // The pointer belongs to the Lua value, so the texture is looked up before that value is
    // popped.
    const char* name = lua_isstring(L, -1) ? lua_tostring(L, -1) : nullptr;
    DeviceTexture* t = cache && name && *name ? cache->GetTexture(name, kTrackTextureBucket, 0) : nullptr;
    lua_pop(L, 1);
    return t;
  };
  glowMaterial.textures[0] = texture("GlowMap");
  flareMaterial.textures[0] = texture("FlareMap");
  lua_getglobal(L, "GlowSize");
  // lua_tonumber gives 0 for a missing value, and so a glow of no size. The script's degrees
  // become radians: 10 becomes about 0.1745.
  glowSize = float(lua_tonumber(L, -1)) * kDegrees;
  lua_pop(L, 1);

  lua_getglobal(L, "Flares");
  const int list = lua_gettop(L);
  // A missing or wrongly typed Flares counts as an empty list, and the flare then has no elements.
  const size_t count = lua_istable(L, list) ? lua_objlen(L, list) : 0;
  for (size_t i = 1; i <= count; ++i) {
    lua_rawgeti(L, list, int(i));
    const int entry = lua_gettop(L);
    // Entries that are not tables are skipped without ending the loop, so the elements can be
    // fewer than the list's length.
    if (lua_istable(L, entry)) {
      FlareElement e;
      ReadPair(L, entry, "UVTopLeft", e.uvTopLeft);
      // Drops whatever the read left above the entry, so that its index is the top of the stack
      // again.
      lua_settop(L, entry);
      ReadPair(L, entry, "UVBottomRight", e.uvBottomRight);
      lua_settop(L, entry);
      ScriptValue fields(L, entry);
      e.size = fields.GetFloat("Size") * kDegrees;
      e.sharpness = fields.GetFloat("Sharpness");
      e.location = fields.GetFloat("Location");
      e.angleScale = fields.GetFloat("AngleScale");
      e.angleRotation = fields.GetFloat("AngleRotation");
      // Script order is kept, and Render adds the quads in that order.
      elements.push_back(e);
    }
    lua_settop(L, list);
  }
  // Also removes the Flares value itself, which sits at index list.
  lua_settop(L, list - 1);
  TextureCache::SetSearchPath(searchPath.c_str());
  TextureCache::SetSearchPath2(searchPath2.c_str());
}

void LensFlare::MakeTargets(Renderer& renderer) {
  int format = renderer.ChooseTextureFormat(kFormatX8R8G8B8, kKind2D, 1, 10);
  // A result of 0 means no format was chosen, and the screen's own is used instead.
  if (format == 0) format = kFormatScreen;
  occlusionTarget = renderer.CreateRenderTarget(nullptr, kTargetSize, kTargetSize, 1, format);
  resultTarget = renderer.CreateRenderTarget(nullptr, kTargetSize, kTargetSize, 1, format);
  // One target is of no use without the other, so a single success is released too.
  // MeasureOcclusion tests for the null pointers.
  if (!occlusionTarget || !resultTarget) {
    // Without both the measurement and the flare are off.
    if (occlusionTarget) occlusionTarget->Release();
    if (resultTarget) resultTarget->Release();
    occlusionTarget = resultTarget = nullptr;
    return;
  }
  // Clamping keeps a sample at one edge from picking up texels of the opposite edge.
  for (DeviceTexture* t : {occlusionTarget, resultTarget}) t->SetAddressClamp(true, true);
}

void LensFlare::MeasureOcclusion(Renderer& renderer, const CameraNode& view, RenderQueue& queue,
                                 VisibleList& list, TrackScene& scene, const TrackGeometry* geometry) {
  // Cleared first, so each early return below also keeps Render from drawing the elements for this
  // view.
  visible = 0;
  if (!occlusionTarget || !resultTarget) return;
  // Row 2 is the view's forward direction, so a sun behind the camera ends the work here. The
  // small negative limit lets a sun exactly at the side through.
  if (sunDirection.Dot(view.world.Row(2)) < -0.001f) return;
  visible = 1;

  const Vector3 forward = sunDirection.Normalized();
  // The world's up crossed with forward. It shrinks to nothing when the sun stands straight above
  // or below, and the x axis then takes its place, which avoids dividing by zero.
  Vector3 right{forward.z, 0.0f, -forward.x};
  right = right.LengthSquared() > 1e-12f ? right.Normalized() : Vector3{1.0f, 0.0f, 0.0f};
  Matrix4 world;
  world.SetRow(0, right);
  world.SetRow(1, forward.Cross(right));
  world.SetRow(2, forward);
  // Measured from the viewer's own position, so the narrow camera meets the same obstacles as the
  // eye.
  world.SetTranslation(view.world.Translation());
  occlusionCamera.world = occlusionCamera.local = world;
  occlusionCamera.ResetViewHistory();

  list.Reset();
  CullBatches(occlusionCamera, scene, list, kOcclusionSizeFactor);

  renderer.PushRenderTarget();
  // Nothing stands before the sun, so the result is simply cleared to white, the full value,
  // without drawing. This path pops the target itself and has not yet touched the view matrix.
  if (list.Count() == 0) {
    renderer.SetRenderTarget(resultTarget, nullptr, 0, 0, 0);
    renderer.Clear(0xFFFFFFFFu, 1.0f, kClearTarget);
    renderer.PopRenderTarget();
    return;
  }

  renderer.SetRenderTarget(occlusionTarget, nullptr, 0, 0, 0);
  // White stands for open sky, and whatever the occluders cover turns dark.
  renderer.Clear(0xFFFFFFFFu, 1.0f, kClearTarget);
  renderer.SetWorldIdentity();
  renderer.SetViewFromCamera(occlusionCamera.world);
  renderer.SetProjection(occlusionCamera.bounds);
  queue.Clear();
  // The coarsest shapes are enough to hide a sun 1.5 degrees wide.
  for (const VisibleEntry& e : list) {
    // The concrete type decides what is submitted: an instance its occluder, a faded batch its far
    // part if it has one, any other drawable its usual submission at level 0.
    if (auto* instance = dynamic_cast<InstanceItem*>(e.drawable)) {
      instance->SubmitOccluder(queue);
    } else if (auto* faded = dynamic_cast<FadedBatch*>(e.drawable)) {
      if (faded->farPart) queue.SubmitPoint(occlusionCamera, faded->matrix.Translation(), faded->farPart, faded->kind);
    } else {
      e.drawable->Submit(occlusionCamera, 0, queue);
    }
  }
  Material* opaque[4] = {&opaqueOccluders[0], &opaqueOccluders[1], &opaqueOccluders[2], &opaqueOccluders[3]};
  Material* alpha[2] = {&alphaOccluders[0], &alphaOccluders[1]};
  // The replacement materials are passed in for these buckets: the four opaque ones first, then
  // the two alpha-tested ones for cut-out shapes.
  for (int bucket : {0, 1, 3}) queue.DrawBucketH(bucket, opaque);
  for (int bucket : {6, 19}) queue.DrawBucketI(bucket, alpha);
  // Without geometry the sprite buckets are given a null material.
  queue.DrawSpriteBucketWorld(16, geometry ? geometry->fadeMaterials[1][0] : nullptr);
  queue.DrawSpriteBucketWorld(15, geometry ? geometry->fadeMaterials[0][0] : nullptr);
  // The queue is the view's own, so the occluders must be gone before the world is submitted to
  // it.
  queue.Clear();

  renderer.SetRenderTarget(resultTarget, nullptr, 0, 0, 0);
  // The sum starts from black. As each quad covers the whole target with one texel of the first,
  // every texel of the result receives the same total, wherever the flare's shader reads it.
  renderer.Clear(0xFF000000u, 1.0f, kClearTarget);
  // The constructor leaves the index buffer unset, so it is fetched from the renderer on every
  // measurement.
  reductionSurface.indexBuffer = renderer.GetDynamicIndexBuffer();
  const int passes = renderer.BeginMaterial(&occlusionMaterial);
  if (passes > 0) {
    renderer.BeginPass(0);
    renderer.CommitShaderChanges(reductionSurface, 0);
  }
  renderer.EndMaterial();
  renderer.PopRenderTarget();
  // Popping brings back the target but not the camera, so the view matrix is set again separately.
  renderer.SetViewFromCamera(view.world);
}

bool LensFlare::ProjectSun(const CameraNode& view, float clip[4]) const {
  Matrix4 viewMatrix, projection;
  Matrix4::GetInverseAffine(view.world, viewMatrix);
  MakeProjectionMatrix(view.bounds, projection);
  const Matrix4 m = viewMatrix * projection;
  // A point offset from the camera by the sun's direction. The view transform takes the camera's
  // position out again, so moving the camera doesn't shift the sun on screen.
  const Vector3 p = view.world.Translation() + sunDirection;
  // Row vector times matrix with an input w of 1, which is why row 3 is added unscaled.
  for (int k = 0; k < 4; ++k) clip[k] = p.x * m.m[0][k] + p.y * m.m[1][k] + p.z * m.m[2][k] + m.m[3][k];
  return clip[2] > 0.0f;
}

bool LensFlare::MakeView(Renderer& renderer, const CameraNode& view, FlareView& out) {
  // Stores the clip position in the member sunClip, which so holds the values of the last view
  // asked for.
  if (!ProjectSun(view, sunClip)) return false;
  int x0 = 0, y0 = 0, w = 0, h = 0;
  renderer.GetViewport(&x0, &y0, &w, &h);
  // Guards the divisions by width, height and field of view below.
  if (w <= 0 || h <= 0 || !(view.fov > 0.0f)) return false;
  // Despite its name, z is the clip position's w, the divisor of the perspective.
  const float x = sunClip[0], y = sunClip[1], z = sunClip[3];
  out.width = float(w);
  out.height = float(h);
  // Maps -1..1 to pixels, with y turned over because screen y runs downwards. At 800 by 600, x / z
  // = 0.5 gives 600 and y / z = 0.5 gives 150.
  out.sx = (x / z + 1.0f) * out.width * 0.5f;
  out.sy = (1.0f - y / z) * out.height * 0.5f;
  // Falls from 1 at the centre as the sun moves out: with x equal to z and y at 0, the right edge,
  // it is about 0.707.
  out.c = std::fabs(z) / std::sqrt(z * z + y * y + x * x);
  float a = 4.0f, b = 3.0f;
  renderer.GetAspectRatio(&a, &b);
  // Corrects for pixels that are not square: a 4:3 picture at 1280 by 1024 gives 1.333 * 0.8,
  // about 1.067, so quads are made taller in pixels to look round.
  const float pixelShape = a > 0.0f && b > 0.0f ? (a / b) * (out.height / out.width) : 1.0f;
  // Pixels per radian, equal to the width at a field of view of 90 degrees. At a width of 800 a
  // size of 0.1 then covers 80 pixels.
  out.scale = out.width * (kPi * 0.5f / view.fov);
  out.verticalScale = out.scale * pixelShape;
  // Runs from 0 at the top left corner through pi at the centre to 2 pi at the bottom right, so
  // elements with an angleRotation turn as the sun crosses the screen.
  out.phase = kPi * (out.sy / out.height + out.sx / out.width);
  return true;
}

void LensFlare::RenderGlow(Renderer& renderer, const CameraNode& view) {
  FlareView v;
  if (!glowMaterial.textures[0] || !MakeView(renderer, view, v)) return;
  int x0 = 0, y0 = 0, w = 0, h = 0;
  renderer.GetViewport(&x0, &y0, &w, &h);
  const float hx = v.scale * glowSize * 0.5f, hy = v.verticalScale * glowSize * 0.5f;
  // MakeView counts from the viewport's corner, so the corner is added to get target pixels.
  const float sx = float(x0) + v.sx, sy = float(y0) + v.sy;
  // Skips a glow that lies wholly outside the viewport by more than 10 pixels.
  if (sx + hx < float(x0) - 10.0f || sx - hx > float(x0 + w) + 10.0f || sy + hy < float(y0) - 10.0f ||
      sy - hy > float(y0 + h) + 10.0f)
    return;
  renderer.Begin2D();
  renderer.Set2DMaterial(&glowMaterial);
  Rect2D r;
  r.x0 = sx - hx, r.y0 = sy - hy, r.x1 = sx + hx, r.y1 = sy + hy;
  renderer.AddRect(r);
  // Flushed while the glow material is still set, before it is taken away.
  renderer.Flush2D(3);
  renderer.Set2DMaterial(nullptr);
  renderer.End2D();
}

bool LensFlare::ElementQuad(const FlareElement& element, const FlareView& v, Vertex2D out[4]) {
  const float intensity = FlareIntensity(v.c, element.sharpness);
  const uint32_t alpha = uint32_t(std::lround(intensity * 255.0f)) & 0xFF;
  // Too faint to see: an intensity of 0.004 rounds to alpha 1 and is dropped, 0.006 rounds to 2
  // and is drawn. The quad is left unwritten then.
  if (alpha <= 1) return false;
  const float hw = v.width * 0.5f, hh = v.height * 0.5f;
  const float dx = hw - v.sx, dy = hh - v.sy;
  // Half the element's size, growing as the sun leaves the centre: with c 0.8 and angleScale 5 the
  // factor is 0.2 * 5 + 1 = 2.
  const float m = ((1.0f - v.c) * element.angleScale + 1.0f) * element.size * 0.5f;
  // Moves along the line through the sun and the centre. At width 800 with the sun at 600, dx is
  // -200: location -1 gives 600, 0 gives 400 and 1 gives 200.
  const float cx = dx * element.location + hw, cy = dy * element.location + hh;
  const float ex = m * v.scale, ey = m * v.verticalScale;
  const float angle = v.phase * element.angleRotation;
  const float ca = std::cos(angle), sa = std::sin(angle);
  // Copies the alpha into all four bytes, 0x80 becoming 0x80808080, so the colour fades together
  // with the alpha.
  const uint32_t colour = alpha * 0x01010101u;
  const float corners[4][2] = {{-ex, -ey}, {ex, -ey}, {ex, ey}, {-ex, ey}};
  // In the same order as the corners, from the top left round to the bottom left, so each corner
  // keeps its texture point when rotated.
  const float uv[4][2] = {{element.uvTopLeft[0], element.uvTopLeft[1]},
                          {element.uvBottomRight[0], element.uvTopLeft[1]},
                          {element.uvBottomRight[0], element.uvBottomRight[1]},
                          {element.uvTopLeft[0], element.uvBottomRight[1]}};
  for (int k = 0; k < 4; ++k) {
    const float x = corners[k][0], y = corners[k][1];
    out[k] = {cx + x * ca - y * sa, cy + x * sa + y * ca, 1.0f, colour, uv[k][0], uv[k][1]};
  }
  return true;
}

void LensFlare::Render(Renderer& renderer, const CameraNode& view) {
  FlareView v;
  // The visible flag only switches the elements on or off. How strongly the sun is hidden reaches
  // the shader through the result target.
  if (!visible || !flareMaterial.textures[0] || !MakeView(renderer, view, v)) return;
  renderer.Begin2D();
  renderer.Set2DMaterial(&flareMaterial);
  for (const FlareElement& e : elements) {
    Vertex2D quad[4];
    // The quad holds values only when ElementQuad returns true, so a faint element adds nothing to
    // the batch.
    if (ElementQuad(e, v, quad)) renderer.AddQuad(quad);
  }
  renderer.Flush2D(3);
  renderer.Set2DMaterial(nullptr);
  renderer.End2D();
}

}  // namespace vv
