// The track's environment: cube maps with the precomputed water, the
// shared water material and the shadow map.

#include "world/EnvironmentMaps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/FatalError.h"
#include "core/File.h"
#include "core/MersenneTwister.h"
#include "core/PresentationRandom.h"
#include "render/DeviceTexture.h"
#include "render/Image.h"
#include "render/Material.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"
#include "render/TextureChoice.h"
#include "render/TextureFormat.h"
#include "render/TgaFile.h"
#include "world/Track.h"
#include "world/TrackEnvironment.h"
#include "world/TrackLoadingProgress.h"

namespace vv {

namespace {

// Track::BuildEnvironmentMaps reads six face pictures and, on a device with the full shader, runs
// each through BuildEnvironmentFace, which computes sky, diffuse and water texels in system memory
// for Upload to copy into three cubes. Other devices get the plain pictures in the first cube
// alone. SetupWaterMaterial copies the water cube's pointer into the shared material, so it must
// run after the cubes are built, and again whenever they are rebuilt or released. LoadShadowMap is
// independent of all this and only fills the track's shadowMap image.
constexpr int kCubeSize = 128;
constexpr const char* kWaterNormalMap = "data/global/water/water_normal.tga";

// NaN (from a damaged value of the data) gives 0, as std::clamp would not.
uint8_t UnitByte(float value) { return uint8_t(std::lround(value >= 0.0f ? std::min(value, 1.0f) * 255.0f : 0.0f)); }

// Channels outside 0 to 1 saturate, so bright sums need no clamping beforehand. Colour (1, 0.5, 0)
// with opacity 1 packs to 0xFFFF8000, as 127.5 rounds up to 128.
uint32_t PackArgb(const Vector3& colour, float opacity) {
  return uint32_t(UnitByte(opacity)) << 24 | uint32_t(UnitByte(colour.x)) << 16 | uint32_t(UnitByte(colour.y)) << 8 |
         UnitByte(colour.z);
}

// A face picture at the cube's size in 32-bit ARGB.
Image ReadFace(const std::string& path, int size) {
  Image image;
  if (!LoadTga(path.c_str(), &image) || image.width == 0) {
    // A picture the reader refused: a plain grey face keeps the cube whole.
    std::vector<uint32_t> grey(size_t(size) * size, 0xFF808080u);
    image.SetFromArgb(grey.data(), uint32_t(size), uint32_t(size), kFormatA8R8G8B8);
    return image;
  }
  image.ConvertTo(kFormatA8R8G8B8);
  // The callers take `size` rows of `size` texels from the result, so a picture of other
  // dimensions has to be scaled here.
  if (image.width != uint32_t(size) || image.height != uint32_t(size)) image.Resize(uint32_t(size), uint32_t(size));
  return image;
}

// `format` and `pitch` describe the texels passed in, not the cube, whose own format may differ. A
// null cube gives false.
bool Upload(DeviceTexture* cube, int face, const void* texels, int format, int pitch, int size) {
  const Rect whole{0, 0, size, size};
  return cube && cube->FillLevel(face, 0, nullptr, texels, format, pitch, whole);
}

}  // namespace

// Row 0 is the top of a side face. The half-texel offset samples centres, so u and v never reach 1
// or -1: at size 128, row 0 and column 0 give v = 0.9921875 and u = -0.9921875. The face numbers
// must stay in the order of kCubeFaceSuffixes.
Vector3 CubeTexelDirection(int face, int row, int column, int size) {
  const float n = float(size);
  const float v = 1.0f - (float(row) + 0.5f) * 2.0f / n;
  const float u = (float(column) + 0.5f) * 2.0f / n - 1.0f;
  Vector3 d;
  switch (face) {
    case 0: d = {1.0f, v, -u}; break;
    case 1: d = {-1.0f, v, u}; break;
    case 2: d = {u, 1.0f, -v}; break;
    case 3: d = {u, -1.0f, v}; break;
    case 4: d = {u, v, 1.0f}; break;
    default: d = {-u, v, -1.0f}; break;
  }
  return d.Normalized();
}

// Expects unit vectors, with `v` pointing away from the surface, back along the ray. The sign of t
// tells which side `v` is on and so whether eta or its inverse applies; k is the squared cosine of
// the refracted angle. Straight on, with n = v, w is eta - 1 and the result is -n. With eta near
// 0.75, k turns negative only from the far side, when t * t is below about 0.4375.
Vector3 RefractDirection(const Vector3& n, const Vector3& v, float eta) {
  const float t = n.Dot(v);
  const float x = t >= 0.0f ? eta : 1.0f / eta;
  const float k = 1.0f - x * x * (1.0f - t * t);
  if (k < 0.0f) return n * (2.0f * t) - v;
  const float w = t >= 0.0f ? t * x - std::sqrt(k) : t * x + std::sqrt(k);
  return n * w - v * x;
}

uint32_t WaterColorForDirection(const Vector3& direction, const Track& track, const Vector3& sun) {
  Vector3 d = direction;
  Vector3 n{0.0f, 1.0f, 0.0f};
  if (d.y <= 0.0f) {
    // Looking up through the water's mirror: a ruffled surface.
    d.y = -d.y;
    MersenneTwister& random = PresentationRandom::Generator();
    const float r1 = MersenneTwister::ToSigned(random.Next()) * track.waterVariance[0];
    const float r2 = MersenneTwister::ToSigned(random.Next()) * track.waterVariance[0];
    const float w = track.waterVariance[1];
    const Vector3 jittered = Vector3{r1, 1.0f, r2}.Normalized();
    // The second variance value pulls the normal toward the view direction; at 1 the normal equals
    // `d`, which leaves only the straight-on reflectance.
    n = (jittered * (1.0f - w) + d * w).Normalized();
  }
  const float nd = n.Dot(d);
  // Schlick's approximation of the Fresnel term: about 0.02 looking straight at the surface, 0.051
  // at nd = 0.5, and 1 at grazing angles.
  const float F = kWaterF0 + (1.0f - kWaterF0) * std::pow(1.0f - std::fabs(nd), 5.0f);

  Vector3 R = n * (2.0f * nd) - d;
  if (R.y <= 0.0f) R.y = -R.y;
  // A jittered normal can mirror the view below the horizon, so R is folded upward and kept off
  // both the horizon and the zenith before the sky is sampled.
  R.y = std::clamp(R.y, 0.01f, 0.999f);
  Vector3 reflected = track.environment ? track.environment->SkyColor(R) : Vector3{};
  const Vector3 h = (d + sun).Normalized();
  const float g = std::pow(std::max(0.0f, n.Dot(h)), 8.0f) * track.sunIntensity;
  reflected += Vector3{track.sunColour[0], track.sunColour[1], track.sunColour[2]} * g;
  reflected *= F;

  const Vector3 T = RefractDirection(n, d, kWaterIndex);
  // The depth of the refracted ray, 1 when it goes straight down. Over a flat surface it falls no
  // lower than about 0.66, so the blends below use only the upper part of their range there.
  const float t = -T.y;
  const float b = track.waterBackground[0] + (track.waterBackground[1] - track.waterBackground[0]) * t;
  const Vector3 water = track.waterColorMax * (1.0f - t) + track.waterColorMin * t;
  const Vector3 refracted = water * ((1.0f - b) * (1.0f - F));
  // Reflection takes F, the water's own colour (1 - b)(1 - F), and what lies behind keeps b(1 -
  // F); the three add up to 1. With b = 0.5 and F = 0.02 the opacity is 0.51.
  float opacity = 1.0f - b * (1.0f - F);

  // The threshold wanders between 0.045 and 0.125 with the direction, giving the fade an uneven
  // edge at the horizon. It stays positive, so the division below holds; d.y = 0.05 against k =
  // 0.1 halves reflection and opacity.
  const float k = 0.085f + 0.02f * (std::cos(d.z * 6.28f) + std::cos(d.x * 12.34f - 1.5707964f));
  if (d.y <= k) {
    const float fade = d.y / k;
    reflected *= fade;
    opacity *= fade;
  }
  return PackArgb(refracted + reflected, opacity);
}

void BuildEnvironmentFace(const Track& track, int face, int size, std::vector<uint32_t>& sky,
                          std::vector<uint32_t>& diffuse, std::vector<uint32_t>& water,
                          TrackLoadingProgress* progress) {
  const size_t count = size_t(size) * size;
  // Texels already in `sky` keep their values; the grey fills only those that the resize adds.
  sky.resize(count, 0xFF808080u);
  diffuse.assign(count, 0);
  water.assign(count, 0);
  const Vector3 sun = track.sunFrame.Row(2) * -1.0f;
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      const size_t i = size_t(row) * size + column;
      const Vector3 d = CubeTexelDirection(face, row, column, size);
      const float s = std::max(0.0f, d.Dot(sun));
      const uint32_t grey = std::min<uint32_t>(uint32_t(std::lround(s * 255.0f)), 255);
      // The value is repeated in all four bytes so that the alpha-only diffuse cube finds it in
      // the alpha byte: s = 0.5 gives 0x80808080.
      diffuse[i] = grey * 0x01010101u;
      const float highlight = std::clamp(std::pow(s, 32.0f), 0.0f, 1.0f);
      // The highlight replaces the picture's own alpha and leaves its colour alone. The power of
      // 32 keeps it narrow: s = 0.9 yields only 9 of 255.
      sky[i] = (sky[i] & 0x00FFFFFFu) | uint32_t(std::lround(highlight * 255.0f)) << 24;
      water[i] = WaterColorForDirection(d, track, sun);
    }
    // The build takes a while: keep the loading screen alive.
    if (progress) progress->Redraw();
  }
}

// Because there is one instance, a later track's SetupWaterMaterial rewrites the material that an
// earlier track's waterMaterial points to.
Material& WorldWaterMaterial() {
  static Material water;
  return water;
}

bool ReadShadowMap(const uint8_t* bytes, size_t size, Image& image, std::string& error) {
  image = Image{};
  // The floating-point root is only a first guess, which the two loops correct to the exact
  // integer root. 65536 bytes give side 256; 36 bytes give side 6 and are refused, since 6 & 5 is
  // not zero.
  size_t side = size_t(std::sqrt(double(size)));
  while (side * side > size) --side;
  while ((side + 1) * (side + 1) <= size) ++side;
  // The sample wraps its texel indices with the side less one.
  if (size == 0 || side * side != size || (side & (side - 1)) != 0) {
    error = "a shadow map of " + std::to_string(size) + " bytes is not the square of a power of two";
    return false;
  }
  image.Create(uint32_t(side), uint32_t(side), kFormatA8);
  // One copy for the whole picture relies on the rows of an 8-bit image lying together without
  // padding.
  std::memcpy(image.pixels.data(), bytes, size);
  return true;
}

void Track::LoadShadowMap(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadRequiredFile(path.c_str(), kOpenBinary);
  std::string error;
  if (!ReadShadowMap(bytes.data(), bytes.size(), shadowMap, error)) FatalError("%s: %s", path.c_str(), error.c_str());
}

void Track::BuildEnvironmentMaps(const std::string& cubeName) {
  Renderer* renderer = CurrentRenderer();
  if (!renderer) return;
  int size = kCubeSize, height = kCubeSize;
  // The device may change the size, and everything below uses the adjusted `size`; `height` is not
  // read again.
  renderer->AdjustTextureSize(&size, &height, kSizePow2, 0);
  const bool fullShader = (renderer->GetDeviceInfo()->flags & kCapsPixelShader20) != 0;
  auto create = [&](int request, int flags) -> DeviceTexture* {
    const int format = renderer->ChooseTextureFormat(request, kKindCube, 0, uint32_t(flags));
    DeviceTexture* t = format ? renderer->CreateCustomTexture(nullptr, size, 1, 0, format, 1) : nullptr;
    // A texture without a device object counts as a failure and is released here, so callers need
    // to test only for null.
    if (t && !t->object) {
      t->Release();
      t = nullptr;
    }
    return t;
  };
  ReleaseCubeMaps();
  // Here slots 1 and 2 stay null, and the first cube keeps its pictures without the sun's
  // highlight.
  if (!fullShader) {
    reflectionCubeMaps[0] = create(kFormatDxt1, 36);
    if (!reflectionCubeMaps[0]) return;
    for (int face = 0; face < 6; ++face) {
      const Image image = ReadFace(kCubeMapFolder + cubeName + kCubeFaceSuffixes[face], size);
      Upload(reflectionCubeMaps[0], face, image.pixels.data(), kFormatA8R8G8B8, int(image.pitch), size);
    }
    return;
  }
  reflectionCubeMaps[0] = create(kFormatA8R8G8B8, 28);
  reflectionCubeMaps[1] = create(kFormatA8, 28);
  reflectionCubeMaps[2] = create(kFormatA8R8G8B8, 28);
  // All three cubes or none: a partial set is released again.
  if (!reflectionCubeMaps[0] || !reflectionCubeMaps[1] || !reflectionCubeMaps[2]) {
    ReleaseCubeMaps();
    return;
  }
  std::vector<uint32_t> sky, diffuse, water;
  for (int face = 0; face < 6; ++face) {
    const Image image = ReadFace(kCubeMapFolder + cubeName + kCubeFaceSuffixes[face], size);
    sky.resize(size_t(size) * size);
    // Rows are copied singly because the image's pitch may differ from the packed size * 4 of
    // `sky`.
    for (int row = 0; row < size; ++row)
      std::memcpy(&sky[size_t(row) * size], &image.pixels[size_t(row) * image.pitch], size_t(size) * 4);
    BuildEnvironmentFace(*this, face, size, sky, diffuse, water, progress_);
    Upload(reflectionCubeMaps[0], face, sky.data(), kFormatA8R8G8B8, size * 4, size);
    Upload(reflectionCubeMaps[1], face, diffuse.data(), kFormatA8R8G8B8, size * 4, size);
    Upload(reflectionCubeMaps[2], face, water.data(), kFormatA8R8G8B8, size * 4, size);
  }
}

void Track::ReleaseCubeMaps() {
  for (DeviceTexture*& cube : reflectionCubeMaps) {
    if (cube) cube->Release();
    // Clearing the pointer lets a second call pass over the slot instead of releasing the cube
    // twice.
    cube = nullptr;
  }
}

void Track::SetupWaterMaterial() {
  Material& m = WorldWaterMaterial();
  m.Init();
  m.name = "WorldWater";
  m.flags = 0xF0002;
  m.blendMode = 7;
  for (int i = 0; i < 4; ++i) m.color1[i] = m.color3[i] = m.color4[i] = 0.0f;
  if (Renderer* renderer = CurrentRenderer()) {
    SetMaterialShader(m, *renderer, 25);
    if (TextureCache* cache = TextureCache::Instance())
      m.textures[0] = m.textures[1] = cache->GetTexture(kWaterNormalMap, kTrackTextureBucket, 0);
  }
  // Null when no water cube was built. No reference is taken here, so the track's array remains
  // the one that releases the cube.
  m.textures[2] = m.textures[3] = reflectionCubeMaps[2];
  waterMaterial = &m;
}

}  // namespace vv
