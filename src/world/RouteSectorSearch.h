#pragma once

// What the split points need of the computer drivers' track data: the lap
// length and the route sector under a point. The AI track data implements
// it; start-up installs it.

#include "core/Vector3.h"

namespace vv {

// A sector of the main route as the split points use it: the slice of road
// between its start line and the next sector's.
struct RouteSector {
  int index = 0;
  float length = 0.0f;    // between the midpoints of the two lines
  float distance = 0.0f;  // along the route from sector 0
  Vector3 startLeft;      // a point of the start line
  Vector3 startNormal;    // the start line's unit normal, along the route
  Vector3 endLeft;        // the next sector's start line
  Vector3 endNormal;
};

class RouteSectorSearch {
 public:
  virtual ~RouteSectorSearch() = default;
  virtual float LapLength() const = 0;
  // The sector whose area holds the point, searched without a hint within
  // `budget` metres of route; false when none does.
  virtual bool FindSector(const Vector3& point, float budget, RouteSector& out) = 0;
};

// The installed search (a view of the AI track data, which owns itself), or
// null: no point then lies on a sector.
inline RouteSectorSearch* routeSectorSearch = nullptr;

}  // namespace vv
