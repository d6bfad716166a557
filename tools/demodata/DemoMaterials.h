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
// kind 0 to 3: twin stripes, a band, a flash, a pinstriped sash) and a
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

// How a prop or an arena piece is painted. Each face of a prop's box maps
// the whole texture; an arena piece names places in it.
enum class SurfacePaint {
  kWood,     // planks of the first colour in a frame of the second (a crate)
  kMetal,    // brushed sheet of the first colour, rivets of the second
  kBanded,   // the first colour with a broad band of the second across its middle
  kHooped,   // a drum of the first colour with two hoops of the second
  kGlass,    // a tinted pane of the first colour in a frame of the second
  kChevron,  // arrows of the second colour on the first (a sign)
  kHazard,   // diagonal stripes of the two colours (a barrier)
  kStone,    // speckled granite of the second colour, a band of the first
  kGloss,    // one glossy colour, the first, with a thin edge of the second
  kCard,     // a playing card: the first colour, a border and a pip of the second
  kFabric,   // woven cloth of the first colour, seams of the second
  kBoard,    // a board of the second colour with a border and a square of the first
  kPad,      // a landing pad of the first colour, a border of the second
  kBands,    // two bands along v: the first colour at both ends (v < 1/4 and
             // v >= 3/4), the second between, whichever way the rows run
  kFlame,    // fire: white-hot at v = 0 through the two colours to dark tips
  kNet,      // cords of the first colour every eighth of the texture over the second
};
// A 64 x 64 texture of that paint in the two colours. The metal, gloss,
// board and bands show the first colour at the texture place (0.1, 0.1),
// where the arena's one-colour pieces and the hoop's rim take theirs.
std::vector<uint8_t> SurfaceTga(SurfacePaint paint, uint32_t colour1, uint32_t colour2);
inline constexpr float kHelmetRows = 0.25f;

}  // namespace vv::demo
