#pragma once

// Converts a rectangle of a decoded video picture (three bytes a pixel,
// blue first) into a texture's layout: X1R5G5B5 (formats 3 and 16), R5G6B5
// (format 4), both 16 bits a pixel, or 32 bits with alpha 255 (formats 6
// and 18).

#include <cstdint>

namespace vv {

// False, with nothing written, for any other format.
bool ConvertVideoPixels(int format, const uint8_t* source, int sourcePitch, int width, int height, uint8_t* dest,
                        int destPitch);

}  // namespace vv
