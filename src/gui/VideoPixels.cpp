/*
 * Repacks rows of three-byte pixels into the texel layout of a locked texture. ConvertVideoPixels
 * picks a packing lambda by format, and ConvertRows runs it over the rectangle, stepping source
 * and destination by their own pitches.
 */
#include "gui/VideoPixels.h"

#include <cstring>

#include "render/TextureFormat.h"

namespace vv {

namespace {

template <class Pixel>
void ConvertRows(const uint8_t* source, int sourcePitch, int width, int height, uint8_t* dest, int destPitch,
                 Pixel pixel) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = source + std::ptrdiff_t(y) * sourcePitch;
    uint8_t* out = dest + std::ptrdiff_t(y) * destPitch;
    for (int x = 0; x < width; ++x, in += 3) pixel(in[0], in[1], in[2], out, x);
  }
}

// Copies through memcpy, so the destination row need not be aligned for 16-bit writes.
void Put16(uint8_t* out, int x, uint32_t value) {
  const uint16_t v = uint16_t(value);
  std::memcpy(out + size_t(x) * 2, &v, 2);
}

}  // namespace

bool ConvertVideoPixels(int format, const uint8_t* source, int sourcePitch, int width, int height, uint8_t* dest,
                        int destPitch) {
  switch (format) {
    case kFormatX1R5G5B5:
    case kFormatA1R5G5B5:
      ConvertRows(source, sourcePitch, width, height, dest, destPitch, [](uint8_t b, uint8_t g, uint8_t r, uint8_t* out, int x) {
        // The top bit is set, so the A1 format is opaque. Red 255, green 128, blue 0 gives 0x8000
        // + 0x7C00 + 0x0200 = 0xFE00.
        Put16(out, x, 0x8000u | uint32_t(r >> 3) << 10 | uint32_t(g >> 3) << 5 | uint32_t(b >> 3));
      });
      return true;
    case kFormatR5G6B5:
      ConvertRows(source, sourcePitch, width, height, dest, destPitch, [](uint8_t b, uint8_t g, uint8_t r, uint8_t* out, int x) {
        // Green keeps six bits here: the same colour gives 0xF800 + 0x0400 = 0xFC00.
        Put16(out, x, uint32_t(r >> 3) << 11 | uint32_t(g >> 2) << 5 | uint32_t(b >> 3));
      });
      return true;
    case kFormatX8R8G8B8:
    case kFormatA8R8G8B8:
      ConvertRows(source, sourcePitch, width, height, dest, destPitch, [](uint8_t b, uint8_t g, uint8_t r, uint8_t* out, int x) {
        uint8_t* p = out + size_t(x) * 4;
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = 0xff;
      });
      return true;
    default:
      return false;
  }
}

}  // namespace vv
