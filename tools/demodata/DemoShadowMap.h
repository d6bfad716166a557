#pragma once

// The demo tracks' ground shadow map of their first weather
// ("lighting/shadowmap_w1.dat"): 256 x 256 texels over the map square of
// the ground's map coordinates, each the ambient light in its low nibble
// and the sun's in its high nibble (0 to 15). The walls shade the ground
// beside them from the sky and cast the sun's shadow across the road; on
// the loop the start gantry's beam with its signs, 6 m over the start
// line and 4 m wide, casts a band.

#include <cstdint>
#include <vector>

namespace vv::demo {

struct DemoTrack;

inline constexpr int kDemoShadowMapSide = 256;
// The beam over the loop's start line: its height and its width along the
// road.
inline constexpr float kDemoGantryHeight = 6.0f;
inline constexpr float kDemoGantryWidth = 4.0f;

std::vector<uint8_t> DemoShadowMap(const DemoTrack& track);

// The texel of the map over a ground point (x, z).
int DemoShadowTexel(const DemoTrack& track, float x, float z);

}  // namespace vv::demo
