#pragma once

// The demo's material textures: grounds, car paint with its livery, glass,
// lights, number plates, tyres and rims, the drivers' suits and helmets.
// Every texel follows from its place and the arguments through a hash, so
// each run writes the same bytes.

#include <cstdint>
#include <vector>

namespace vv::demo {

enum class GroundMaterial { kAsphalt, kKerb, kGrass, kConcrete, kGravel, kPoolTiles, kSand, kPlain };

// A tiling ground texture of `size` texels (a power of two) a side, the
// material in the two colours given (base and detail).
std::vector<uint8_t> GroundTga(GroundMaterial kind, uint32_t size, uint32_t base, uint32_t detail);

// A car's paint: the colour with panel seams round the edge (each face of
// the body maps the whole texture), a livery of the stripe colour (its
// kind 0 to 3: twin stripes, a band, a flash, a chequered line) and a
// white roundel with the race number. Damaged: duller, scratched, rusted.
std::vector<uint8_t> PaintSkinTga(uint32_t paint, uint32_t stripe, int livery, int number, bool damaged);

// Tyre rubber with its tread blocks (the tread runs along v, round the
// wheel); a rim's spokes about the middle; the lights' lenses; glass with
// a sheen; the cabin's dark upholstery; a number plate.
std::vector<uint8_t> TireTga();
std::vector<uint8_t> RimTga();
std::vector<uint8_t> LightsTga(bool damaged);
std::vector<uint8_t> WindowsTga(bool damaged);
std::vector<uint8_t> InteriorTga();
std::vector<uint8_t> PlateTga(int number);

// A driver's skin: its top quarter the helmet (the suit's colour with a
// dark visor), the rest the suit with a white stripe and a belt; the
// head's faces map the top quarter, every other segment's the rest.
std::vector<uint8_t> DriverSkinTga(uint32_t suit, uint32_t visor);
inline constexpr float kHelmetRows = 0.25f;

}  // namespace vv::demo
