#pragma once

// What one wheel hands the particle effects after a sub-step: which tire
// effects to throw up and what the effects need to place and size them.

#include <cstdint>

#include "core/Vector3.h"

namespace vv {

struct VisualLink;

// Tire effect bits, in the order of the particle effects' tire table.
enum TireEffectFlag : int32_t {
  kTireDust = 1,
  kTireDirt = 2,
  kTireSmoke = 4,
  kTireSurfaceDebris = 8,
  kTireWater = 16,
};

// The tire effects a surface's effect code (0..4) asks for; other codes ask
// for none.
constexpr int32_t RoadEffectFlags(int32_t code) {
  switch (code) {
    case 1:
      return kTireDust | kTireSurfaceDebris;
    case 2:
      return kTireDirt;
    case 3:
      return kTireDust;
    case 4:
      return kTireSmoke;
    default:
      return 0;
  }
}

struct TireEffectRecord {
  int32_t flags = 0;  // 0: nothing for this wheel, and the rest is not filled
  Vector3 position;   // the wheel centre in the body's frame
  Vector3 normal;     // the contact normal
  float radius = 0.0f;
  float lateralSpeed = 0.0f;
  float slipSpeed = 0.0f;  // radius x spin - longitudinal speed
  float combinedSlip = 0.0f;
  float side = 0.0f;  // -1 left (wheels 0 and 3), +1 right
  const VisualLink* link = nullptr;
};

}  // namespace vv
