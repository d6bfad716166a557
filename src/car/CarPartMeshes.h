#pragma once

// How a car reads the meshes and dummies of its part models: the shared
// tyre model's meshes, the wipers' model and the engine's effect dummies.
// Plain functions over the models' names and places, apart from the
// device that draws them, so each reading is checked on its own.

#include <optional>
#include <string>
#include <vector>

#include "core/Vector3.h"

namespace vv {

// Where a tyre model's mesh goes: its wheel (0 front left, 1 front right,
// 2 rear right, 3 rear left) and whether it is that wheel's shadow.
struct TireMeshPlace {
  int wheel = 0;
  bool shadow = false;
};

// "tire_fl" ... "tire_rl" and their "_shadow" meshes, in any case; nothing
// for any other name (the car refuses a tyre model holding one).
std::optional<TireMeshPlace> TireMeshPlaceOf(const std::string& name);

// The wipers' two meshes of a wipers model, by their objects' names and
// places: their indices, and their offsets from the body's origin.
struct WiperMeshes {
  int index[2] = {-1, -1};  // left, right
  Vector3 offset[2];
};

// False when "wiper_left" or "wiper_right" is missing or stands where no
// car part could (a place that is no number, or past kMaxBodyCorner).
bool FindWiperMeshes(const std::vector<std::string>& names, const std::vector<Vector3>& places,
                     const Vector3& bodyOrigin, WiperMeshes* out);

// Where the engine's fire or smoke starts: the dummy's place, or above the
// engine (0, 2, 0) when the car has no such dummy or its place is no
// number or past kMaxBodyCorner.
Vector3 EffectPointOf(const Vector3* dummyPlace);

}  // namespace vv
