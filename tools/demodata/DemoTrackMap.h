#pragma once

// The HUD's track maps: each demo track's overhead picture, drawn from its
// generated ground seen from above (the road light, the ground around it
// dark), with the world corners it covers; and the pictures every map
// shares, the round mask and the car icons.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Vector3.h"

namespace vv::demo {

struct DemoTrack;

inline constexpr uint32_t kDemoTrackMapSide = 256;

// The square the picture covers, in whole metres round the ground's
// middle: the top left at the smallest x and the largest z, as the game
// reads them.
void DemoTrackMapCorners(const DemoTrack& track, Vector3& topLeft, Vector3& bottomRight);
// The picture's ARGB pixels, row by row from the top (the largest z).
std::vector<uint32_t> DemoTrackMapPixels(const DemoTrack& track, uint32_t side = kDemoTrackMapSide);
std::vector<uint8_t> DemoTrackMapTga(const DemoTrack& track);

// "data/global/map/mapmask.tga" (a white disc with a soft rim, transparent
// outside) and "data/global/map/mapicons.tga" (the own car's arrow at the
// top left, the other cars' at the top right, the lower half empty).
std::vector<std::pair<std::string, std::vector<uint8_t>>> MinimapImages();

}  // namespace vv::demo
