#include "DemoMaterials.h"

#include <algorithm>
#include <cmath>

#include "DemoTextures.h"

namespace vv::demo {

namespace {

// An image of W x H texels, each the colour `texel` gives for its place
// and its middle's u and v (0 to 1).
template <class Texel>
std::vector<uint8_t> Draw(uint32_t width, uint32_t height, Texel texel) {
  std::vector<uint32_t> argb(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      argb[size_t(y) * width + x] = texel(x, y, (float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height));
  return ArgbTga(argb, width, height);
}

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return h;
}
// A value between 0 and 1 for a texel.
float Random(uint32_t x, uint32_t y, uint32_t seed) { return float(Hash(x, y, seed) & 0xFFFFu) / 65535.0f; }

// Smooth noise on a grid of `cell` texels that wraps every `size` texels,
// so that the texture tiles.
float Smooth(uint32_t x, uint32_t y, uint32_t cell, uint32_t size, uint32_t seed) {
  const uint32_t cells = std::max(1u, size / cell);
  const uint32_t cx = x / cell, cy = y / cell;
  const float fx = float(x % cell) / float(cell), fy = float(y % cell) / float(cell);
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const auto at = [&](uint32_t i, uint32_t j) { return Random(i % cells, j % cells, seed); };
  const float a = at(cx, cy) + (at(cx + 1, cy) - at(cx, cy)) * sx;
  const float b = at(cx, cy + 1) + (at(cx + 1, cy + 1) - at(cx, cy + 1)) * sx;
  return a + (b - a) * sy;
}
// Three octaves of it, from coarse to fine, 0 to 1.
float Cloudy(uint32_t x, uint32_t y, uint32_t size, uint32_t seed) {
  return Smooth(x, y, std::max(1u, size / 4), size, seed) * 0.55f +
         Smooth(x, y, std::max(1u, size / 16), size, seed + 1) * 0.3f +
         Smooth(x, y, std::max(2u, size / 64), size, seed + 2) * 0.15f;
}

uint32_t Channel(uint32_t argb, int shift) { return (argb >> shift) & 255u; }
uint32_t Pack(float a, float r, float g, float b) {
  const auto c = [](float v) { return uint32_t(std::clamp(std::lround(v), 0l, 255l)); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}
// The colour's brightness times `f`, its alpha kept.
uint32_t Shade(uint32_t argb, float f) {
  return Pack(float(Channel(argb, 24)), float(Channel(argb, 16)) * f, float(Channel(argb, 8)) * f,
              float(Channel(argb, 0)) * f);
}
uint32_t Mix(uint32_t a, uint32_t b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  const auto m = [&](int s) { return float(Channel(a, s)) + (float(Channel(b, s)) - float(Channel(a, s))) * t; };
  return Pack(m(24), m(16), m(8), m(0));
}

// Digits of three by five cells, a bit a cell, the top row first.
constexpr uint16_t kDigits[10] = {0x7B6F, 0x2C97, 0x73E7, 0x73CF, 0x5BC9, 0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF};
bool DigitCell(int digit, int col, int row) {
  if (col < 0 || col > 2 || row < 0 || row > 4) return false;
  return (kDigits[digit % 10] >> (14 - (row * 3 + col))) & 1;
}
// Whether (x, y) falls on the number drawn in a box from (x0, y0), each
// digit's cell `cell` texels a side, y counted down from the digits' top.
bool NumberAt(int number, int x, int y, int x0, int y0, int cell) {
  const int tens = number / 10, units = number % 10;
  const int width = 4 * cell;
  const int first = tens > 0 ? 0 : 1;
  for (int k = first; k < 2; ++k) {
    const int d = k == 0 ? tens : units;
    const int dx = x - (x0 + (k - first) * width), dy = y - y0;
    if (dx >= 0 && dy >= 0 && DigitCell(d, dx / cell, dy / cell)) return true;
  }
  return false;
}

}  // namespace

std::vector<uint8_t> GroundTga(GroundMaterial kind, uint32_t size, uint32_t base, uint32_t detail) {
  std::vector<uint32_t> argb(size_t(size) * size);
  const uint32_t seed = uint32_t(kind) * 101u + 7u;
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      const float grain = Random(x, y, seed) - 0.5f;
      const float cloud = Cloudy(x, y, size, seed);
      uint32_t c = base;
      switch (kind) {
        case GroundMaterial::kAsphalt: {
          // Fine stones in the tar, worn paler in broad patches, and dark
          // flecks.
          c = Mix(base, detail, std::max(0.0f, cloud - 0.45f) * 1.6f);
          c = Shade(c, 1.0f + grain * 0.28f);
          if (Random(x, y, seed + 9) > 0.985f) c = Shade(c, 0.6f);
          if (Random(x, y, seed + 10) > 0.992f) c = Shade(c, 1.35f);
          break;
        }
        case GroundMaterial::kKerb: {
          // Blocks of the two colours, a quarter of the texture long, with
          // darker joints and worn edges.
          const uint32_t block = size / 4;
          const bool second = ((x / block) + (y / block)) & 1;
          c = second ? detail : base;
          const uint32_t bx = x % block, by = y % block;
          if (bx < 2 || by < 2) c = Shade(c, 0.6f);
          c = Shade(c, 0.92f + grain * 0.12f + (cloud - 0.5f) * 0.2f);
          break;
        }
        case GroundMaterial::kGrass: {
          // Blades: streaks a few texels long, lighter and darker, over
          // patches of drier grass.
          const float blade = Random(x, y / 3 + (x * 7) % 5, seed + 3) - 0.5f;
          c = Mix(base, detail, cloud * 0.9f);
          c = Shade(c, 1.0f + blade * 0.45f + grain * 0.1f);
          break;
        }
        case GroundMaterial::kConcrete: {
          // Cast panels: joints every half of the texture across and down,
          // a fine grain, and rain streaks running down from the top.
          const float streak = Smooth(x, 0, 4, size, seed + 4) * Smooth(x, y, size / 2, size, seed + 5);
          c = Mix(base, detail, cloud);
          c = Shade(c, 1.0f + grain * 0.16f - streak * 0.18f);
          if (x % (size / 2) < 2 || y % (size / 2) < 1) c = Shade(c, 0.7f);
          break;
        }
        case GroundMaterial::kGravel: {
          // Pebbles: cells of a few texels, each its own shade, with dark
          // gaps between them.
          const uint32_t cell = 4;
          const float jitter = Random(x / cell, y / cell, seed + 6);
          const bool gap = (x % cell == 0 && jitter > 0.4f) || (y % cell == 0 && jitter < 0.6f);
          c = Mix(base, detail, jitter);
          c = Shade(c, gap ? 0.55f : 0.9f + grain * 0.25f + cloud * 0.2f);
          break;
        }
        case GroundMaterial::kPoolTiles: {
          // Square tiles with pale grout, each a little different.
          const uint32_t tile = size / 8;
          const bool grout = x % tile < 1 || y % tile < 1;
          c = grout ? 0xFFD8E0E0u : Shade(Mix(base, detail, Random(x / tile, y / tile, seed + 7)), 1.0f + grain * 0.06f);
          break;
        }
        case GroundMaterial::kSand: {
          // Fine grain with wind ripples.
          const float ripple = 0.5f + 0.5f * std::sin((float(y) + cloud * 20.0f) * 6.2831853f * 8.0f / float(size));
          c = Mix(base, detail, ripple * 0.5f + cloud * 0.3f);
          c = Shade(c, 1.0f + grain * 0.14f);
          break;
        }
        case GroundMaterial::kPlain:
          c = Shade(Mix(base, detail, cloud), 1.0f + grain * 0.1f);
          break;
      }
      argb[size_t(y) * size + x] = c;
    }
  }
  return ArgbTga(argb, size, size);
}

std::vector<uint8_t> PaintSkinTga(uint32_t paint, uint32_t stripe, int livery, int number, bool damaged) {
  constexpr uint32_t kSize = 128;
  std::vector<uint32_t> argb(kSize * kSize);
  const uint32_t seed = (paint ^ stripe) + uint32_t(livery) * 31u + uint32_t(number) * 7u + (damaged ? 5u : 0u);
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const float u = (float(x) + 0.5f) / kSize, v = (float(y) + 0.5f) / kSize;
      uint32_t c = paint;
      // The livery, drawn across the middle of every face.
      bool onStripe = false;
      switch (livery & 3) {
        case 0: onStripe = std::fabs(u - 0.42f) < 0.05f || std::fabs(u - 0.58f) < 0.05f; break;
        case 1: onStripe = std::fabs(v - 0.5f) < 0.09f; break;
        case 2: onStripe = std::fabs((u - v) * 0.7f) < 0.07f; break;
        default: onStripe = std::fabs(std::fabs(u + v - 1.0f) - 0.06f) < 0.025f; break;
      }
      if (onStripe) c = stripe;
      // The roundel with the race number.
      const float dx = u - 0.5f, dy = v - 0.5f;
      const float r = std::sqrt(dx * dx + dy * dy);
      if (r < 0.17f) c = 0xFFF4F4F0u;
      if (r >= 0.17f && r < 0.19f) c = Shade(stripe, 0.8f);
      // On the car a skin's first row comes at the top of every painted
      // face (the car writer lays each face so; seen in the race), so the
      // number stands upright in the image, unlike the plates'.
      if (NumberAt(number, int(x), int(y), number >= 10 ? 47 : 57, 52, 5))
        c = 0xFF181818u;
      // A gloss from the top of each face down, and the panel seams.
      c = Shade(c, 1.08f - 0.16f * v + (Random(x, y, seed) - 0.5f) * 0.03f);
      if (x < 2 || y < 2 || x >= kSize - 2 || y >= kSize - 2) c = Shade(c, 0.45f);
      if (damaged) {
        // Duller paint, scratches to the primer and rust at the seams.
        const float cloud = Cloudy(x, y, kSize, seed + 11);
        c = Shade(c, 0.72f);
        if (Random(x + y * 3, (x * 5 + y) / 16, seed + 12) > 0.93f) c = 0xFFB8B8B0u;
        if (cloud > 0.62f) c = Mix(c, 0xFF6A3A1Au, (cloud - 0.62f) * 4.0f);
      }
      argb[size_t(y) * kSize + x] = c;
    }
  }
  return ArgbTga(argb, kSize, kSize);
}

std::vector<uint8_t> TireTga() {
  return Draw(64, 64, [](uint32_t x, uint32_t y, float u, float) {
    // Across the tread (u) two grooves and the shoulders; round it (v)
    // blocks in a chevron.
    const uint32_t along = (y + uint32_t(std::fabs(u - 0.5f) * 10.0f)) % 8;
    const bool groove = std::fabs(u - 0.35f) < 0.035f || std::fabs(u - 0.65f) < 0.035f || along < 2;
    const bool shoulder = u < 0.08f || u > 0.92f;
    const float shade = (groove ? 0.45f : shoulder ? 0.8f : 1.0f) * (0.92f + Random(x, y, 77) * 0.16f);
    return Shade(0xFF2C2C2Eu, shade);
  });
}

std::vector<uint8_t> RimTga() {
  return Draw(64, 64, [](uint32_t, uint32_t, float u, float v) {
    const float dx = u - 0.5f, dy = v - 0.5f;
    const float r = std::sqrt(dx * dx + dy * dy) * 2.0f;
    // Five spokes between the hub and the rim's lip, dark between them.
    const bool spoke = std::cos(std::atan2(dy, dx) * 5.0f) > 0.55f;
    uint32_t c = 0xFFC8C8D0u;
    if (r > 0.28f && r < 0.82f && !spoke) c = 0xFF202024u;
    if (r < 0.12f) c = 0xFF909098u;
    if (r > 0.9f) c = 0xFF9A9AA2u;
    return Shade(c, 0.9f + 0.2f * (0.5f - dy));
  });
}

std::vector<uint8_t> LightsTga(bool damaged) {
  return Draw(32, 32, [damaged](uint32_t x, uint32_t, float u, float v) {
    // A reflector bowl: bright in the middle, ribbed lens over it.
    const float dx = u - 0.5f, dy = v - 0.5f;
    const float r = std::sqrt(dx * dx + dy * dy) * 2.0f;
    const float shade = (1.0f - 0.35f * r * r) * (x % 4 == 0 ? 0.9f : 1.0f);
    if (!damaged) return Shade(0xFFFFFFFFu, shade);
    // Cracked: dark lines from the middle and a grey bowl.
    const bool crack = std::fabs(dx - dy * 0.4f) < 0.03f || std::fabs(dy + dx * 0.7f) < 0.03f || r > 0.8f;
    return crack ? 0xFF202020u : Shade(0xFF808080u, shade);
  });
}

std::vector<uint8_t> WindowsTga(bool damaged) {
  constexpr uint32_t kSize = 64;
  return Draw(kSize, kSize, [damaged](uint32_t x, uint32_t y, float u, float v) {
    if (damaged) {
      // Crazed safety glass: a web of pale cracks over a milky pane.
      const float dx = u - 0.4f, dy = v - 0.45f;
      const float ring = std::fmod(std::sqrt(dx * dx + dy * dy) * 9.0f + Random(x / 6, y / 6, 91) * 0.4f, 1.0f);
      const bool crack = ring < 0.12f || Random(x / 2, y / 2, 92) > 0.9f;
      return crack ? 0xE0F0F0F0u : Shade(0xB0A8B0B8u, 0.9f + Random(x, y, 93) * 0.2f);
    }
    // Tinted glass with a diagonal sheen and a dark rubber edge.
    if (x < 2 || y < 2 || x >= kSize - 2 || y >= kSize - 2) return 0xF0101010u;
    const float sheen = std::max(0.0f, 1.0f - std::fabs(u + v - 0.8f) * 6.0f);
    return Mix(0x70384858u, 0xB0D8E8F0u, sheen * 0.6f);
  });
}

std::vector<uint8_t> InteriorTga() {
  return Draw(32, 32, [](uint32_t x, uint32_t y, float, float) {
    // Quilted upholstery: stitched rows and a woven grain.
    const bool stitch = y % 8 == 0 || (x % 16 == 0 && y % 2 == 0);
    return Shade(0xFF3A3634u, stitch ? 0.6f : 0.9f + Random(x, y, 55) * 0.2f);
  });
}

std::vector<uint8_t> PlateTga(int number) {
  constexpr uint32_t kWidth = 64, kHeight = 16;
  std::vector<uint32_t> argb(kWidth * kHeight);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      // A pale plate in a dark frame with two pairs of digits.
      uint32_t c = 0xFFF0E8B0u;
      if (x < 1 || y < 1 || x >= kWidth - 1 || y >= kHeight - 1) c = 0xFF202020u;
      const int up = int(kHeight - 1 - y);
      if (NumberAt(10 + number % 90, int(x), up, 8, 3, 2) || NumberAt((number * 37 + 11) % 90 + 10, int(x), up, 38, 3, 2))
        c = 0xFF181818u;
      argb[size_t(y) * kWidth + x] = c;
    }
  return ArgbTga(argb, kWidth, kHeight);
}

std::vector<uint8_t> DriverSkinTga(uint32_t suit, uint32_t visor) {
  constexpr uint32_t kSize = 64;
  std::vector<uint32_t> argb(kSize * kSize);
  const uint32_t helmetRows = uint32_t(float(kSize) * kHelmetRows);
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      uint32_t c = suit;
      if (y < helmetRows) {
        // The helmet: the suit's colour with a white crown stripe and the
        // dark visor across each face.
        const float v = (float(y) + 0.5f) / float(helmetRows);
        if (x > 28 && x < 36) c = 0xFFF0F0F0u;
        if (v > 0.4f && v < 0.7f) c = visor;
        c = Shade(c, 1.1f - 0.3f * v);
      } else {
        // The suit: a white stripe down the middle, a dark belt, seams
        // at the edges, cloth grain.
        const float v = (float(y - helmetRows) + 0.5f) / float(kSize - helmetRows);
        if (x > 29 && x < 35) c = 0xFFF0F0F0u;
        if (v > 0.72f && v < 0.8f) c = 0xFF202020u;
        if (x < 1 || x >= kSize - 1) c = Shade(c, 0.6f);
        c = Shade(c, 0.92f + Random(x, y, 33) * 0.12f);
      }
      argb[size_t(y) * kSize + x] = c;
    }
  }
  return ArgbTga(argb, kSize, kSize);
}

std::vector<uint8_t> SurfaceTga(SurfacePaint paint, uint32_t c1, uint32_t c2) {
  constexpr uint32_t kSize = 64;
  const uint32_t seed = uint32_t(paint) * 977u + (c1 ^ (c2 >> 3));
  return Draw(kSize, kSize, [&](uint32_t x, uint32_t y, float u, float v) {
    const float grain = Random(x, y, seed) - 0.5f;
    const float cloud = Cloudy(x, y, kSize, seed + 1);
    const bool edge = x < 2 || y < 2 || x >= kSize - 2 || y >= kSize - 2;
    uint32_t c = c1;
    switch (paint) {
      case SurfacePaint::kWood: {
        // Planks across v, each its own shade, grain streaks along them,
        // and the frame's boards round the edge.
        const uint32_t plank = y / 16;
        const float streak = Smooth(x / 4, y * 5, 4, kSize, seed + 2 + plank);
        c = Shade(c1, 0.85f + 0.3f * Random(plank, 0, seed + 3) + (streak - 0.5f) * 0.35f + grain * 0.08f);
        if (y % 16 == 0) c = Shade(c1, 0.45f);
        if (u < 0.12f || u > 0.88f || v < 0.12f || v > 0.88f) c = Shade(c2, 0.9f + streak * 0.2f + grain * 0.1f);
        if (std::fabs(u - v) < 0.06f) c = Shade(c2, 0.95f + grain * 0.1f);  // the diagonal brace
        if ((u < 0.16f || u > 0.84f) && (v < 0.16f || v > 0.84f) && Random(x / 3, y / 3, seed + 4) > 0.7f)
          c = 0xFF505458u;  // nail heads at the corners
        break;
      }
      case SurfacePaint::kMetal: {
        // Brushed along u, a darker seam round the edge, a rivet at each
        // corner, and patches of grime.
        const float brushed = Random(x / 8, y, seed + 5) - 0.5f;
        c = Shade(Mix(c1, 0xFF303030u, std::max(0.0f, cloud - 0.6f) * 1.5f), 1.0f + brushed * 0.12f + grain * 0.05f);
        const float rx = std::min(u, 1.0f - u), ry = std::min(v, 1.0f - v);
        if ((rx - 0.06f) * (rx - 0.06f) + (ry - 0.06f) * (ry - 0.06f) < 0.0008f) c = c2;
        if (edge) c = Shade(c, 0.6f);
        break;
      }
      case SurfacePaint::kBanded: {
        c = std::fabs(v - 0.5f) < 0.14f ? c2 : c1;
        c = Shade(c, 1.05f - 0.15f * std::fabs(u - 0.5f) * 2.0f + grain * 0.06f - std::max(0.0f, cloud - 0.65f) * 0.5f);
        break;
      }
      case SurfacePaint::kHooped: {
        // The drum's ribs and two hoops; rust where the paint wore.
        c = (std::fabs(v - 0.2f) < 0.05f || std::fabs(v - 0.8f) < 0.05f) ? c2 : c1;
        if (std::fabs(v - 0.5f) < 0.01f) c = Shade(c, 0.7f);
        c = Shade(c, 0.8f + 0.35f * std::sin(u * 3.14159f) + grain * 0.08f);
        if (cloud > 0.68f) c = Mix(c, 0xFF6A3A1Au, (cloud - 0.68f) * 4.0f);
        break;
      }
      case SurfacePaint::kGlass: {
        const float sheen = std::max(0.0f, 1.0f - std::fabs(u + v - 0.9f) * 5.0f);
        c = Mix(c1, 0xFFF8FCFFu, sheen * 0.55f + grain * 0.04f);
        if (u < 0.06f || u > 0.94f || v < 0.06f || v > 0.94f) c = Shade(c2, 0.7f);
        break;
      }
      case SurfacePaint::kChevron: {
        // Three arrows pointing along u in a dark border.
        const float along = std::fmod(u * 3.0f + std::fabs(v - 0.5f) * 1.6f, 1.0f);
        c = along < 0.4f && std::fabs(v - 0.5f) < 0.38f ? c2 : c1;
        if (u < 0.05f || u > 0.95f || v < 0.05f || v > 0.95f) c = c2;
        c = Shade(c, 1.0f + grain * 0.06f - std::max(0.0f, cloud - 0.6f) * 0.4f);
        break;
      }
      case SurfacePaint::kHazard: {
        c = std::fmod(u + v + 2.0f, 0.5f) < 0.25f ? c1 : c2;
        c = Shade(c, 1.0f + grain * 0.08f - std::max(0.0f, cloud - 0.6f) * 0.5f);
        if (edge) c = Shade(c, 0.6f);
        break;
      }
      case SurfacePaint::kStone: {
        // Polished granite: speckles light and dark, a band of the first
        // colour round its waist.
        const float fleck = Random(x, y, seed + 6);
        c = Shade(c2, 0.85f + cloud * 0.3f);
        if (fleck > 0.8f) c = Shade(c2, 1.45f);
        if (fleck < 0.12f) c = Shade(c2, 0.5f);
        if (std::fabs(v - 0.5f) < 0.16f) c = Shade(c1, 0.95f + grain * 0.1f);
        break;
      }
      case SurfacePaint::kGloss: {
        c = Shade(c1, 1.08f - 0.16f * v + grain * 0.05f);
        if (u + v > 1.5f && u + v < 1.56f) c = Mix(c, 0xFFFFFFFFu, 0.35f);  // a highlight
        if (edge) c = c2;
        break;
      }
      case SurfacePaint::kCard: {
        // A white card, its border and a diamond pip of the second colour.
        c = Shade(c1, 0.97f + grain * 0.04f);
        if ((u > 0.07f && u < 0.1f) || (u > 0.9f && u < 0.93f) || (v > 0.07f && v < 0.1f) || (v > 0.9f && v < 0.93f))
          c = c2;
        if (std::fabs(u - 0.5f) + std::fabs(v - 0.5f) * 0.7f < 0.2f) c = c2;
        break;
      }
      case SurfacePaint::kFabric: {
        const bool weave = ((x + (y & 1)) & 1) != 0;
        c = Shade(c1, (weave ? 0.95f : 1.05f) + grain * 0.1f + (cloud - 0.5f) * 0.2f);
        if (x % 32 == 0 || y % 32 == 0) c = Shade(c2, 1.0f + grain * 0.1f);
        break;
      }
      case SurfacePaint::kBoard: {
        c = Shade(c2, 1.0f + grain * 0.05f + (cloud - 0.5f) * 0.1f);
        const bool border = u < 0.16f || u > 0.84f || v < 0.16f || v > 0.84f;
        const bool square = std::max(std::fabs(u - 0.5f), std::fabs(v - 0.55f)) < 0.14f &&
                            std::max(std::fabs(u - 0.5f), std::fabs(v - 0.55f)) > 0.1f;
        if (border || square) c = Shade(c1, 1.0f + grain * 0.06f);
        break;
      }
      case SurfacePaint::kPad: {
        c = Shade(c1, 0.95f + cloud * 0.15f + grain * 0.08f);
        if (u < 0.08f || u > 0.92f || v < 0.08f || v > 0.92f) c = Shade(c2, 0.95f + grain * 0.08f);
        // Tyre marks across it.
        if (std::fabs(u - 0.35f - 0.1f * std::sin(v * 6.0f)) < 0.03f && cloud > 0.45f) c = Shade(c, 0.6f);
        break;
      }
      case SurfacePaint::kBands: {
        c = (v < 0.25f || v >= 0.75f) ? c1 : c2;
        c = Shade(c, 1.04f - 0.08f * std::fabs(u - 0.5f) * 2.0f + grain * 0.06f);
        if (std::fabs(v - 0.25f) < 0.01f || std::fabs(v - 0.75f) < 0.01f) c = Shade(c, 0.8f);
        break;
      }
      case SurfacePaint::kFlame: {
        // Hot at the root, flickering tongues of the two colours, dark
        // smoky tips.
        const float flicker = Smooth(x, y / 2, 8, kSize, seed + 7) - 0.5f;
        const float t = std::clamp(v + flicker * 0.35f, 0.0f, 1.0f);
        c = t < 0.2f ? Mix(0xFFFFF8E0u, c2, t / 0.2f) : t < 0.65f ? Mix(c2, c1, (t - 0.2f) / 0.45f)
                                                              : Mix(c1, 0xFF501808u, (t - 0.65f) / 0.35f);
        c = Shade(c, 1.0f + grain * 0.1f);
        break;
      }
      case SurfacePaint::kNet: {
        const bool cord = x % 8 == 0 || y % 8 == 0;
        c = cord ? Shade(c1, 0.95f + grain * 0.1f) : Shade(c2, 0.7f + cloud * 0.2f);
        break;
      }
    }
    return c;
  });
}

}  // namespace vv::demo
