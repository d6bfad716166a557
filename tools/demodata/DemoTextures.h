#pragma once

// The demo's generated textures: small TGA images of checkers and soft
// round spots, enough to show which surface is which.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vv::demo {

// A 32-bit TGA of W x H pixels, row by row from the top, from ARGB values.
std::vector<uint8_t> ArgbTga(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height);
// A 32-bit TGA of W x H pixels in cells of two ARGB colours.
std::vector<uint8_t> CheckerTga(uint32_t width, uint32_t height, uint32_t cell, uint32_t argb1, uint32_t argb2);
// A 32-bit TGA of a round spot: `centre` in the middle fading to `edge`.
std::vector<uint8_t> SpotTga(uint32_t size, uint32_t centre, uint32_t edge);
// A 32-bit TGA of four tyre marks stacked vertically (white, the alpha
// carries the mark: soft at its sides, each with its own tread), as the
// skid marks lay them: mark k across rows k/4 to (k+1)/4, repeating along
// the width.
std::vector<uint8_t> SkidMarksTga(uint32_t width, uint32_t height);

// The plants' 4 x 4 atlas: a texel per column and row (the row is the
// plant type: two grasses, two bushes), opaque.
std::vector<uint8_t> PlantAtlasTga();

// The track images every stage uses, by path below the game folder: the
// colour filters' add and subtract tables ("data/global/filters/demo_add.tga"
// and "demo_sub.tga", 256 x 1), the HUD's message box
// ("data/global/overlay/message_boxmaps.tga") and, below each graphics-set folder given ("data/tracks/demo/" ...), the skid mark and the
// power-line wire in its "textures/".
std::vector<std::pair<std::string, std::vector<uint8_t>>> TrackImages(const std::vector<std::string>& gfxSets);

// The textures of "data/cars/shared/" that car models may name.
const std::vector<std::string>& SharedCarTextureNames();

// "data/cars/shared/plate_1.tga" to "plate_8.tga": the number plates the
// game gives the participants of a race by their player numbers.
inline constexpr int kParticipantPlates = 8;

}  // namespace vv::demo
