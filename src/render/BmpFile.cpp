/*
 * Builds a 24-bit BMP in memory from width times height 32-bit pixels, dropping their top byte.
 */
#include "render/BmpFile.h"

namespace vv {

namespace {
// Lowest byte first: 54 in four bytes becomes 36 00 00 00 in hex.
void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> WriteBmp(const uint32_t* argb, uint32_t width, uint32_t height) {
  // Rows are padded to a multiple of four bytes: width 5 needs 15, so 16.
  const uint32_t rowBytes = (width * 3 + 3) & ~3u;
  const uint32_t imageBytes = rowBytes * height;
  std::vector<uint8_t> out;
  out.reserve(54 + imageBytes);
  out.push_back('B');
  out.push_back('M');
  Put(out, 54 + imageBytes, 4);
  Put(out, 0, 4);
  Put(out, 54, 4);       // pixel data offset
  Put(out, 40, 4);       // info header size
  Put(out, width, 4);
  Put(out, height, 4);   // positive: bottom-up
  Put(out, 1, 2);        // planes
  Put(out, 24, 2);
  Put(out, 0, 4);        // no compression
  Put(out, imageBytes, 4);
  Put(out, 2835, 4);     // 72 dpi
  Put(out, 2835, 4);
  Put(out, 0, 4);
  Put(out, 0, 4);
  // Counts down to row 0 without wrapping the unsigned y; height 0 writes no rows.
  for (uint32_t y = height; y-- > 0;) {
    const uint32_t* row = argb + size_t(y) * width;
    for (uint32_t x = 0; x < width; ++x) {
      out.push_back(uint8_t(row[x]));
      out.push_back(uint8_t(row[x] >> 8));
      out.push_back(uint8_t(row[x] >> 16));
    }
    for (uint32_t p = width * 3; p < rowBytes; ++p) out.push_back(0);
  }
  return out;
}

}  // namespace vv
