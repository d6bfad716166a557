#pragma once

// What a car's "lights.ini" says, before the car looks its names up: each
// light's dummy, glass material and flares. Every number is finite here, so
// that no glow's brightness or power is ever NaN.

#include <string>
#include <vector>

namespace vv {

struct CarFlareSpec {
  std::string orientation;  // the dummy whose frame places the flare
  float mapping[4] = {0, 0, 1, 1};  // u0, v0, u1, v1
  float size[2] = {1, 1};
  float sharpness = 1.0f;
  float alphaMax = 1.0f;
  float alphaMin = 0.0f;
  int toggle = 0;  // a LightToggle; other values are never lit
};

struct CarLightSpec {
  std::string position;  // the dummy at the light
  float damageSpeed[2] = {};
  std::string material;  // the glass
  bool priority = false;  // the Priority key is given
  std::vector<CarFlareSpec> flares;
};

// The lights of Lights[1..Count], at most `maxLights`, each with at most
// `maxFlares` of its NumFlares flares (the rest dropped with a message); the
// list ends at the first entry that is no table. A number that is not
// finite takes its default with a message naming the file, light and key.
// The file must exist; its script errors are fatal as for every data
// script.
std::vector<CarLightSpec> ReadCarLightsFile(const std::string& path, int maxLights, int maxFlares);

}  // namespace vv
