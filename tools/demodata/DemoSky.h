#pragma once

// The demo weathers' sky pictures, painted from a small sky model: for each
// weather the sky box's five faces ("data/global/skybox/<sky>_{r,l,u,f,b}.tga")
// and the six environment cube faces
// ("data/tracks/shared/cubemaps/<cube>_{rt,lf,up,dn,ft,bk}.tga"); and the
// pictures every weather shares: the horizon ring's hills
// ("data/global/skybox/hills_horizon.tga"), the water's normal map
// ("data/global/water/water_normal.tga"), and the sun flare's glow and
// element atlas ("data/global/flares/sun_glow.tga", "sun_flare.tga"), and
// the track's light sprites ("data/global/flares/track_flares.tga").

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Vector3.h"

namespace vv::demo {

struct DemoSkyLook {
  const char* skyBox;   // the weather's SkyDomeFile
  const char* cubeMap;  // its Reflection
  Vector3 zenith, horizon, ground;
  Vector3 sun;          // its SunPosition
  Vector3 sunColour;
};

// The loop's sunny and the arena's dusk weather.
const std::vector<DemoSkyLook>& DemoSkyLooks();

// The colour (0..1) the painted sky shows toward a unit direction.
Vector3 DemoSkyColour(const DemoSkyLook& look, const Vector3& direction);

// Every sky picture by path below the game folder.
std::vector<std::pair<std::string, std::vector<uint8_t>>> SkyImages();

}  // namespace vv::demo
