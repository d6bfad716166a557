#pragma once

// The program's own texture format numbers and the sizes that follow from
// them. Images (Image.h) use the same numbers for their pixel layouts.

#include <cstddef>
#include <cstdint>

namespace vv {

enum TextureFormat : int {
  kFormatNone = 0,
  kFormatScreen = 1,      // in a creation request: the back buffer's format
  kFormatP8 = 2,
  kFormatX1R5G5B5 = 3,
  kFormatR5G6B5 = 4,
  kFormatR8G8B8 = 5,
  kFormatX8R8G8B8 = 6,
  kFormatV8U8 = 7,
  kFormatL6V5U5 = 8,
  kFormatX8L8V8U8 = 9,
  kFormatQ8W8V8U8 = 10,
  kFormatDxt1 = 11,
  kFormatDxt2 = 12,
  kFormatDxt3 = 13,
  kFormatDxt4 = 14,
  kFormatDxt5 = 15,
  kFormatA1R5G5B5 = 16,
  kFormatA4R4G4B4 = 17,
  kFormatA8R8G8B8 = 18,
  kFormatA8 = 19,
  kFormatCount = 20,
  kFormatBitmask = 32,    // images only: 1 bit per pixel
};

inline bool IsCompressedFormat(int code) { return code >= kFormatDxt1 && code <= kFormatDxt5; }

// Bytes per pixel of an uncompressed texture format (0 for none or a
// compressed one).
int TextureBytesPerPixel(int code);

// Bytes of a 4 x 4 block of a compressed format: 8 for DXT1, 16 for DXT2-5.
inline int DxtBlockBytes(int code) { return code == kFormatDxt1 ? 8 : 16; }

// Bytes one mip level occupies, as the device counts memory and as level
// data is laid out in a DDS file: uncompressed rows rounded up to 4 bytes;
// compressed levels as whole 4 x 4 blocks.
size_t LevelRowBytes(int code, uint32_t width);
size_t LevelRows(int code, uint32_t height);
inline size_t LevelBytes(int code, uint32_t width, uint32_t height) {
  return LevelRowBytes(code, width) * LevelRows(code, height);
}
// The sum over `levels` levels from (width, height), halving each, not below 1.
size_t ChainBytes(int code, uint32_t width, uint32_t height, uint32_t levels);

// Number of levels of a full mip chain for this size.
uint32_t FullChainLevels(uint32_t width, uint32_t height);

}  // namespace vv
