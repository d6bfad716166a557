#pragma once

// An image in memory: rows top to bottom in one of the pixel layouts of
// TextureFormat.h (codes 2-6 and 16-19, and 32 for a 1-bit mask).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vv {

// Bytes per pixel of a format code: 2 for codes 3, 4, 7, 8, 16, 17, 3 for
// code 5, 4 for codes 6, 9, 10, 18, else 1.
int ImageBytesPerPixel(int code);

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pitch = 0;          // bytes per row
  uint32_t bitsPerPixel = 0;
  uint32_t bytesPerPixel = 0;
  int format = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;  // 256 entries of B, G, R, or empty

  // Allocates width x height pixels of the code's size (zeroed). Nothing is
  // allocated when the width or height is 0.
  void Create(uint32_t width, uint32_t height, int code);
  void Free();

  // Every pixel as a 32-bit ARGB word; the image is not changed. An index
  // image without a palette reads as grey.
  std::vector<uint32_t> ConvertToArgb() const;

  // Converts in place (nothing when the image already has that code). An
  // unknown code keeps 32-bit words and is recorded as code 6.
  void ConvertTo(int code);

  // Bilinear resampling to width x height; the result takes `code`, or the
  // image's own code for -1. A side of 1 takes the first row or column.
  void Resize(uint32_t width, uint32_t height, int code = -1);

  // Copies `rows` rows of `width` pixels between images of the same code,
  // clipped to both images; nothing when the codes differ.
  static void CopyRect(const Image& source, uint32_t rows, Image& target, uint32_t targetX, uint32_t targetY,
                       uint32_t sourceX, uint32_t sourceY, uint32_t width);

  // Sets the image from ARGB words, packed into `code`.
  void SetFromArgb(const uint32_t* argb, uint32_t width, uint32_t height, int code);
};

}  // namespace vv
