#pragma once

// The environment a track's drawing shares: three cube maps (the sky's
// faces with the sun's highlight in their alpha, the sun's diffuse term,
// and the water's colour and opacity for every view direction), the
// world's water material, and the weather's ground shadow map.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"

namespace vv {

class Track;
struct Image;
struct Material;
class TrackLoadingProgress;

// The water's relative index (as the single-precision value 0x3F40001F)
// and its reflectance straight on, ((1 - index) / (1 + index))^2.
inline constexpr float kWaterIndex = 0.750001847743988f;
inline constexpr float kWaterF0 = float((0.24999814480084237 / 1.7500018551991576) *
                                        (0.24999814480084237 / 1.7500018551991576));

// The files of the six faces, in cube order: +x, -x, +y, -y, +z, -z.
inline constexpr const char* kCubeFaceSuffixes[6] = {"_rt.tga", "_lf.tga", "_up.tga", "_dn.tga", "_ft.tga", "_bk.tga"};
inline constexpr const char* kCubeMapFolder = "data/tracks/shared/cubemaps/";

// The unit direction through the centre of texel (row, column) of a cube
// face of `size` texels a side.
Vector3 CubeTexelDirection(int face, int row, int column, int size);

// The refracted direction of `v` through a surface of normal `n` with the
// relative index `eta` (the mirrored direction on total internal
// reflection).
Vector3 RefractDirection(const Vector3& n, const Vector3& v, float eta);

// One texel of the water cube: the colour and opacity (ARGB, opacity on
// top) seen looking along -d at the water, for `sun` the unit vector
// toward the sun. Directions below the water are mirrored and their
// normal jittered by the track's WaterVariance (presentation randomness).
uint32_t WaterColorForDirection(const Vector3& d, const Track& track, const Vector3& sun);

// The texels of one face of the three cubes: `sky` (ARGB, size x size)
// gets the sun's highlight in its alpha; `diffuse` and `water` are filled.
void BuildEnvironmentFace(const Track& track, int face, int size, std::vector<uint32_t>& sky,
                          std::vector<uint32_t>& diffuse, std::vector<uint32_t>& water,
                          TrackLoadingProgress* progress);

// The world's water material, shared by every track from its first use to
// the program's end.
Material& WorldWaterMaterial();

// Takes a shadow-map file's bytes: a square of 8-bit texels whose side is
// a power of two. False with the reason (and the image left empty) for
// any other size.
bool ReadShadowMap(const uint8_t* bytes, size_t size, Image& image, std::string& error);

}  // namespace vv
