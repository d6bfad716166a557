#include "render/TextureFormat.h"

#include <algorithm>

namespace vv {

namespace {
// Whole blocks that cover a side: a side of 1 or 2 texels still takes one,
// and a side that is not a multiple of 4 takes the partial block too.
uint32_t BlockCount(uint32_t side) { return std::max<uint32_t>(1, (side + 3) / 4); }
}  // namespace

int TextureBytesPerPixel(int code) {
  switch (code) {
    case kFormatP8:
    case kFormatA8:
      return 1;
    case kFormatX1R5G5B5:
    case kFormatR5G6B5:
    case kFormatV8U8:
    case kFormatL6V5U5:
    case kFormatA1R5G5B5:
    case kFormatA4R4G4B4:
      return 2;
    case kFormatR8G8B8:
      return 3;
    case kFormatX8R8G8B8:
    case kFormatX8L8V8U8:
    case kFormatQ8W8V8U8:
    case kFormatA8R8G8B8:
      return 4;
    default:
      return 0;
  }
}

size_t LevelRowBytes(int code, uint32_t width) {
  if (IsCompressedFormat(code)) return size_t(BlockCount(width)) * DxtBlockBytes(code);
  return (size_t(TextureBytesPerPixel(code)) * width + 3) & ~size_t(3);
}

size_t LevelRows(int code, uint32_t height) {
  if (IsCompressedFormat(code)) return BlockCount(height);
  return height;
}

size_t ChainBytes(int code, uint32_t width, uint32_t height, uint32_t levels) {
  size_t total = 0;
  for (uint32_t i = 0; i < levels; ++i) {
    total += LevelBytes(code, width, height);
    width = std::max<uint32_t>(1, width / 2);
    height = std::max<uint32_t>(1, height / 2);
  }
  return total;
}

uint32_t FullChainLevels(uint32_t width, uint32_t height) {
  uint32_t levels = 1;
  uint32_t size = std::max(width, height);
  while (size > 1) {
    size /= 2;
    ++levels;
  }
  return levels;
}

}  // namespace vv
