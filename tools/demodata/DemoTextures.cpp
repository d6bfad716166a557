/*
 * Paints small images in memory and encodes them as TGA bytes. Each painter fills a row-by-row
 * vector of 0xAARRGGBB values and hands it to ArgbTga, which loads an Image and writes it out.
 * TrackImages pairs the finished bytes with their paths and leaves the storing to its caller.
 */
#include "DemoTextures.h"

#include <algorithm>
#include <cmath>

#include "render/Image.h"
#include "render/TgaFile.h"

namespace vv::demo {

namespace {

constexpr int kTga32 = 18;

std::vector<uint8_t> Tga(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height) {
  return ArgbTga(argb, width, height);
}

// Mixes the four bytes one by one, alpha included: t = 0 gives `a`, t = 1 gives `b`, and halfway
// from 0 to 255 rounds to 128. t must stay within 0..1, or a channel would leave its byte and
// spill into its neighbours.
uint32_t Blend(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float x = float((a >> shift) & 255), y = float((b >> shift) & 255);
    out |= uint32_t(std::lround(x + (y - x) * t)) << shift;
  }
  return out;
}

}  // namespace

// The image is read through a bare pointer, so `argb` must hold at least width * height values.
std::vector<uint8_t> ArgbTga(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height) {
  Image image;
  image.SetFromArgb(argb.data(), width, height, kTga32);
  return WriteTga(image);
}

// `cell` is a divisor and must not be zero. The top-left cell has the first colour; with cells of
// 8, pixel (9, 3) lies in cell (1, 0), whose odd sum picks the second.
std::vector<uint8_t> CheckerTga(uint32_t width, uint32_t height, uint32_t cell, uint32_t argb1, uint32_t argb2) {
  std::vector<uint32_t> argb(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) argb[size_t(y) * width + x] = ((x / cell + y / cell) & 1) ? argb2 : argb1;
  return Tga(argb, width, height);
}

std::vector<uint8_t> PlantAtlasTga() {
  static const uint32_t kRows[4] = {0xFF5A9A32u, 0xFF78B040u, 0xFF2E6A28u, 0xFF46802Eu};
  std::vector<uint32_t> argb(16);
  // Each column goes a further tenth towards the light green, up to three tenths. Both ends of the
  // blend have full alpha, so every texel stays opaque.
  for (uint32_t row = 0; row < 4; ++row)
    for (uint32_t column = 0; column < 4; ++column) argb[row * 4 + column] = Blend(kRows[row], 0xFFA0C060u, 0.1f * float(column));
  return Tga(argb, 4, 4);
}

std::vector<uint8_t> SpotTga(uint32_t size, uint32_t centre, uint32_t edge) {
  std::vector<uint32_t> argb(size_t(size) * size);
  const float half = float(size) * 0.5f;
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      // Measured from pixel centres, so the spot is symmetric: at size 64 the first pixel lies at
      // -0.984 and the last at 0.984.
      const float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
      const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
      // Squaring keeps the middle broad: halfway out the colour has gone only a quarter of the way
      // to the edge's. The corners lie beyond r = 1, where the clamp gives them the plain edge
      // colour.
      argb[size_t(y) * size + x] = Blend(centre, edge, r * r);
    }
  }
  return Tga(argb, size, size);
}

std::vector<uint8_t> SkidMarksTga(uint32_t width, uint32_t height) {
  std::vector<uint32_t> argb(size_t(width) * height);
  // 128 rows give four marks of 32 rows. The lower limit of 1 avoids a division by zero for images
  // under four rows.
  const uint32_t band = std::max(1u, height / 4);
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t mark = std::min(3u, y / band);
    const float across = (float(y - mark * band) + 0.5f) / float(band);  // 0..1 over the mark
    // The alpha rises over the outer sixth on either side; a twelfth of the way in it is at half
    // strength.
    const float edge = std::min(1.0f, std::min(across, 1.0f - across) * 6.0f);
    for (uint32_t x = 0; x < width; ++x) {
      // The treads: plain, cross bars, two grooves, chevrons.
      const uint32_t chevron = (x + uint32_t(std::fabs(across - 0.5f) * float(band))) % 8;
      // The patterns along x repeat every 8 pixels, so a width that is a multiple of 8 tiles
      // without a seam. The chevron shifts its bars by the distance from the mark's middle row,
      // which bends them into a V.
      const bool groove = mark == 1 ? (x % 8) < 2
                          : mark == 2 ? std::fabs(across - 0.33f) < 0.06f || std::fabs(across - 0.67f) < 0.06f
                          : mark == 3 ? chevron < 2
                                      : false;
      const float alpha = edge * (groove ? 0.45f : 0.9f);
      argb[size_t(y) * width + x] = uint32_t(std::lround(alpha * 255.0f)) << 24 | 0xFFFFFFu;
    }
  }
  return Tga(argb, width, height);
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> TrackImages(const std::vector<std::string>& gfxSets) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> images;
  // Filters: warmth added towards the highlights, blue taken from the
  // shadows.
  std::vector<uint32_t> add(256), sub(256);
  for (uint32_t i = 0; i < 256; ++i) {
    // Whole-number steps: entry 255 adds 60 red and 30 green and subtracts nothing, while entry 0
    // adds nothing and subtracts 40 blue and 10 each of red and green.
    const uint32_t warm = i * 60 / 255, cool = (255 - i) * 40 / 255;
    add[i] = 0xFF000000u | warm << 16 | (warm / 2) << 8;
    sub[i] = 0xFF000000u | (cool / 4) << 16 | (cool / 4) << 8 | cool;
  }
  images.emplace_back("data/global/filters/demo_add.tga", Tga(add, 256, 1));
  images.emplace_back("data/global/filters/demo_sub.tga", Tga(sub, 256, 1));
  // The HUD's message box: a dark translucent panel in a light frame.
  std::vector<uint32_t> box(64 * 32);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x)
      box[size_t(y) * 64 + x] = x < 2 || y < 2 || x >= 62 || y >= 30 ? 0xFFE0E0E0u : 0xA0101018u;
  images.emplace_back("data/global/overlay/message_boxmaps.tga", Tga(box, 64, 32));

  // The tyres' marks, four stacked as the skid marks lay them.
  const std::vector<uint8_t> skid = SkidMarksTga(64, 128);
  std::vector<uint32_t> wire(16 * 64);
  for (uint32_t y = 0; y < 64; ++y) {
    // A wire: a thin dark line down the middle of a clear strip.
    for (uint32_t x = 0; x < 16; ++x) {
      // 0 in the middle of the strip and 1 at its sides. The alpha reaches zero a third of the way
      // out, so only columns 5 to 10 of the 16 show, from 16 at the outer ones to 207 at the inner
      // two.
      const float across = std::fabs((float(x) + 0.5f) / 8.0f - 1.0f);
      wire[size_t(y) * 16 + x] = uint32_t(std::lround(255.0f * std::max(0.0f, 1.0f - 3.0f * across))) << 24 | 0x181818u;
    }
  }
  // The folder is joined to the path as it stands, so each entry must end in a slash. The sets
  // share the same picture bytes.
  for (const std::string& gfxSet : gfxSets) {
    images.emplace_back(gfxSet + "textures/skidmark1.tga", skid);
    images.emplace_back(gfxSet + "textures/powerline_alpha.tga", Tga(wire, 16, 64));
  }
  return images;
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::string>& SharedCarTextureNames() {
  static const std::vector<std::string> names = {
      "tire_00.tga",   "lights_damaged.tga", "lights_glow.tga", "lights_glowlit.tga", "windows_damaged.tga",
      "shadow.tga",    "windows.tga",        "lights.tga",      "interior.tga",       "chrome.tga",
      "clear.tga",     "rim.tga",
  };
  return names;
}

}  // namespace vv::demo
