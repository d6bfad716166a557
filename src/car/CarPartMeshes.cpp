/*
 * Matches model meshes by name and vets places before the car uses them; the wiper and effect
 * readings share one reach test, and nothing is kept between calls.
 */
#include "car/CarPartMeshes.h"

#include <strings.h>

#include <cmath>

#include "car/CarBodyBoxes.h"

namespace vv {

namespace {

// A NaN coordinate fails its <= comparison, so it is refused like a far one; a test for > would
// let it through.
bool WithinReach(const Vector3& p) {
  return std::fabs(p.x) <= kMaxBodyCorner && std::fabs(p.y) <= kMaxBodyCorner && std::fabs(p.z) <= kMaxBodyCorner;
}

}  // namespace

std::optional<TireMeshPlace> TireMeshPlaceOf(const std::string& name) {
  // The order gives the wheel number: "tire_rr_shadow" matches at index 2 and returns {2, true}.
  static const char* const kTires[4] = {"tire_fl", "tire_fr", "tire_rr", "tire_rl"};
  for (int wheel = 0; wheel < 4; ++wheel) {
    if (strcasecmp(name.c_str(), kTires[wheel]) == 0) return TireMeshPlace{wheel, false};
    if (strcasecmp(name.c_str(), (std::string(kTires[wheel]) + "_shadow").c_str()) == 0)
      return TireMeshPlace{wheel, true};
  }
  return std::nullopt;
}

bool FindWiperMeshes(const std::vector<std::string>& names, const std::vector<Vector3>& places,
                     const Vector3& bodyOrigin, WiperMeshes* out) {
  static const char* const kWipers[2] = {"wiper_left", "wiper_right"};
  for (int side = 0; side < 2; ++side) {
    int found = -1;
    for (size_t i = 0; i < names.size() && i < places.size() && found < 0; ++i)
      if (names[i] == kWipers[side]) found = int(i);
    // The offset is checked too: a body origin from the body's own mesh
    // is within reach, so a far one is the wipers' place.
    if (found < 0 || !WithinReach(places[size_t(found)])) return false;
    // Filled per side, so a failure on the right leaves the left's values written.
    out->index[side] = found;
    out->offset[side] = places[size_t(found)] - bodyOrigin;
  }
  return true;
}

Vector3 EffectPointOf(const Vector3* dummyPlace) {
  if (dummyPlace && WithinReach(*dummyPlace)) return *dummyPlace;
  return Vector3{0, 2, 0};
}

}  // namespace vv
