#pragma once

// BMP files for screenshots: 24 bits per pixel, rows bottom-up, padded to 4
// bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vv {

// `argb` holds width x height words, rows top to bottom.
std::vector<uint8_t> WriteBmp(const uint32_t* argb, uint32_t width, uint32_t height);

}  // namespace vv
