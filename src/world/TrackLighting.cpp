/*
 * Turns the weather's sun and colour settings into the renderer's lighting state, and finds how
 * much light reaches a point of the ground. MakeSunFrame gives the sun's axes, from which
 * ApplyViewLighting takes the light's direction. GetGroundLight fills a sample with a position and
 * passes it to SampleGroundLight, whose ray into the collision mesh yields the shadow map
 * coordinates to blend.
 */
#include <cmath>

#include "render/RenderTypes.h"
#include "render/Renderer.h"
#include "world/Track.h"

namespace vv {

// Row 2 runs from the sun toward the origin, and the other two rows are squared to it. For a sun
// at (0, 10, 0) and up (0, 1, 0), z is (0, -1, 0), up x z vanishes, and the depth axis gives x =
// (1, 0, 0).
Matrix4 MakeSunFrame(const Vector3& sunPosition, const Vector3& up) {
  Vector3 z = -sunPosition;
  const float length = z.Length();
  // A sun at the origin (or at no finite place) shines straight down.
  z = length > 0.0f && std::isfinite(length) ? z * (1.0f / length) : Vector3{0.0f, -1.0f, 0.0f};
  Vector3 x = up.Cross(z);
  // A sun along the reference axis leaves x undefined: square it to the
  // world's depth axis, or to its width axis when z runs along that.
  if (!(x.LengthSquared() > 1e-12f)) x = Vector3{0.0f, 0.0f, 1.0f}.Cross(z);
  if (!(x.LengthSquared() > 1e-12f)) x = Vector3{1.0f, 0.0f, 0.0f}.Cross(z);
  x = x.Normalized();
  Matrix4 frame;
  frame.SetRow(0, x);
  frame.SetRow(1, z.Cross(x));
  frame.SetRow(2, z);
  return frame;
}

void Track::ApplyViewLighting(Renderer& renderer, int viewCount, const BloomOverride* overrides) {
  for (int i = 0; i < 4; ++i) sunLight.color[i] = sunColour[size_t(i)];
  sunLight.intensity = sunIntensity;
  const Matrix4 frame = MakeSunFrame(sunPosition, {0.0f, 1.0f, 0.0f});
  sunLight.local = frame;
  sunLight.world = frame;
  // The specular colour goes out already multiplied by its intensity, while sun and ambient pass
  // theirs separately.
  float specular[4];
  for (int i = 0; i < 4; ++i) specular[i] = specularColour[size_t(i)] * specularIntensity;

  renderer.ResetShaderState();
  Light light;
  light.color = {sunLight.color[0], sunLight.color[1], sunLight.color[2]};
  light.intensity = sunLight.intensity;
  light.direction = frame.Row(2);
  renderer.SetSunLight(light, 0);
  renderer.SetAmbientSH(ambientColour.data(), ambientIntensity, ambientSH[0], ambientSH[1], ambientSH[2], 4);
  // The device's names for the over-brightening limit and the specular
  // colour.
  renderer.SetFogDistance(maxOverBrighting);
  renderer.SetFogParams(specular);
  renderer.SetPostColors(globalColorAdd.data(), globalColorSub.data(), globalAddIntensity, globalSubIntensity,
                         luminanceFilterAddIntensity, luminanceFilterSubIntensity);
  for (int view = 0; view < viewCount; ++view) {
    // `overrides`, when given, must hold an entry for each of the `viewCount` views.
    if (overrides) {
      const BloomOverride& o = overrides[view];
      renderer.SetBloomParams(view, o.enable, o.tolerance, o.scale, o.colour, o.intensity);
    } else {
      renderer.SetBloomParams(view, colorBloom, bloomTolerance, bloomScale, bloomColour.data(), bloomIntensity);
    }
  }
}

void Track::SampleGroundLight(GroundLightSample& sample, const CollisionMesh& mesh, const Image& shadowMap) {
  const uint32_t w = shadowMap.width, h = shadowMap.height;
  // The wrap below masks with size - 1, which works for powers of two: 256 & 255 is 0, but 384 &
  // 383 is 256. An unusable map leaves the sample untouched.
  const bool powersOfTwo = w != 0 && h != 0 && (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
  if (!powersOfTwo || shadowMap.bytesPerPixel != 1 || shadowMap.pitch < w ||
      shadowMap.pixels.size() < size_t(shadowMap.pitch) * h)
    return;
  sample.request = 0;
  RayHit hit;
  if (!CastMapRay(mesh, sample.position + Vector3{0.0f, 0.5f, 0.0f}, 16.0f, hit)) {
    sample.lightA = sample.lightB = 255;
    return;
  }
  // Sampled in 16.16 fixed point; the map wraps at its edges.
  auto fixed = [](uint32_t size, float coordinate) {
    // The half texel moves the origin to texel centres: 0.5 on a 256-wide map gives 127.5, an even
    // mix of texels 127 and 128. The 2e9 limit keeps the result within int32_t.
    const double f = std::round((double(size) * double(coordinate) - 0.5) * 65536.0);
    return std::isfinite(f) && std::fabs(f) < 2e9 ? int32_t(f) : 0;
  };
  const int32_t fx = fixed(w, hit.value1), fy = fixed(h, hit.value2);
  const float tx = float(fx & 0xFFFF) / 65536.0f, ty = float(fy & 0xFFFF) / 65536.0f;
  // Coordinate 0 gives -0.5, so the shift yields -1 and the mask texel 255, blended half and half
  // with texel 0.
  const uint32_t x0 = uint32_t(fx >> 16) & (w - 1), y0 = uint32_t(fy >> 16) & (h - 1);
  const uint32_t x1 = (x0 + 1) & (w - 1), y1 = (y0 + 1) & (h - 1);
  auto texel = [&](uint32_t x, uint32_t y) { return shadowMap.pixels[size_t(y) * shadowMap.pitch + x]; };
  const uint8_t t00 = texel(x0, y0), t10 = texel(x1, y0), t01 = texel(x0, y1), t11 = texel(x1, y1);
  auto blend = [&](int shift) {
    // Each texel packs two 4-bit values, the low one for lightA and the high one for lightB; 17 x
    // 15 stretches them to 255.
    auto v = [shift](uint8_t t) { return 17.0f * float((t >> shift) & 15); };
    return (v(t00) * (1.0f - tx) + v(t10) * tx) * (1.0f - ty) + (v(t01) * (1.0f - tx) + v(t11) * tx) * ty;
  };
  float a = blend(0), b = blend(4);
  const float d = hit.distance;
  // Shadow fades out between 8 and 16 units: at 12, a value of 100 becomes 177.5.
  if (d > 16.0f) {
    a = b = 255.0f;
  } else if (d > 8.0f) {
    const float t = (d - 8.0f) / 8.0f;
    a = 255.0f * t + a * (1.0f - t);
    b = 255.0f * t + b * (1.0f - t);
  }
  sample.lightA = uint8_t(std::fmin(std::round(a), 255.0f));
  sample.lightB = uint8_t(std::fmin(std::round(b), 255.0f));
}

GroundLight Track::GetGroundLight(const Vector3& position) const {
  GroundLightSample sample;
  sample.request = 1;
  sample.position = position;
  if (collisionMesh) SampleGroundLight(sample, *collisionMesh, shadowMap);
  // The sample's first value scales the ambient light, its second the sun.
  return {sample.lightA, sample.lightB};
}

}  // namespace vv
