#pragma once

// The demo's generated textures: small TGA images of checkers and soft
// round spots, enough to show which surface is which.

#include <cstdint>
#include <string>
#include <vector>

namespace vv::demo {

// A 32-bit TGA of W x H pixels in cells of two ARGB colours.
std::vector<uint8_t> CheckerTga(uint32_t width, uint32_t height, uint32_t cell, uint32_t argb1, uint32_t argb2);
// A 32-bit TGA of a round spot: `centre` in the middle fading to `edge`.
std::vector<uint8_t> SpotTga(uint32_t size, uint32_t centre, uint32_t edge);

// The textures of "data/cars/shared/" that car models may name.
const std::vector<std::string>& SharedCarTextureNames();

}  // namespace vv::demo
