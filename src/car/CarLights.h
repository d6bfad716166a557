#pragma once

// A car's lights as "lights.ini" describes them: a glass material on the
// body that shows a glow texture while the lights are on and its damaged
// texture once broken, and up to four flares that glow while the light's
// switch (always, braking, reverse gear) is on.

#include <cstdint>

#include "car/LightFlare.h"
#include "core/Vector3.h"

namespace vv {

class DeviceTexture;
struct CrashVertex;
struct Material;

// When a flare is lit.
enum LightToggle : int {
  kLightAlways = 0,
  kLightBraking = 1,
  kLightReverse = 2,
};

struct CarLight {
  static constexpr int kMaxFlares = 4;
  static constexpr int kGlassShader = 10;    // lit glass
  static constexpr int kUnlitGlassShader = 14;

  const CrashVertex* crashVertex = nullptr;  // the body crash mesh's vertex nearest the light
  Vector3 position;                    // car coordinates
  float damageSpeed[2] = {};
  Material* material = nullptr;        // the glass, a body material
  DeviceTexture* intactTexture = nullptr;
  DeviceTexture* damagedTexture = nullptr;
  bool intact = true;
  int flareCount = 0;
  int toggles[kMaxFlares] = {};
  LightFlare flares[kMaxFlares];
};

}  // namespace vv
