#pragma once

// The demo's particle atlas "data/global/particles/particles.tga": 256 x 256
// pixels, a 16 x 16 grid of 16-pixel cells, drawn at the cells the effects
// use (smoke puffs, flames, sparks and streaks, debris, glass, dust, dirt,
// water). Straight alpha; the particle shader premultiplies it.

#include <cstdint>
#include <vector>

namespace vv::demo {

inline constexpr uint32_t kParticleAtlasSize = 256;
inline constexpr uint32_t kParticleCell = 16;

// ARGB pixels, top row first.
std::vector<uint32_t> ParticleAtlasPixels();
// The same as a 32-bit TGA file.
std::vector<uint8_t> ParticleAtlasTga();

}  // namespace vv::demo
