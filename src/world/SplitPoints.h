#pragma once

// Lines across the road that cut the lap into splits and count laps, read
// from the stage's split-point file (or the AI data file) and placed on the
// computer drivers' route.

#include <string>

#include "core/Vector3.h"

namespace vv {

class RaceTrack;

struct SplitPoint {
  Vector3 left;      // y forced to 0
  Vector3 right;
  Vector3 position;  // the midpoint of left and right once on a sector
  Vector3 normal;    // unit crossing direction: (right - left) x (0, 1, 0)
  float halfWidth = 0.0f;
  float routeDistance = 0.0f;  // along the route at the loaded position; 0 off it
  int sector = 0;
  bool onRoute = false;
};

class SplitPoints {
 public:
  static constexpr int kMax = 64;

  // The file name of a variant under the stage folder: "splitpoints.qed"
  // for a negative variant, "splitpoints.N" otherwise.
  static std::string FilePath(const std::string& stagePath, int variant);
  // Reads the file and places the points; false when there is no file.
  // Entries beyond kMax are skipped.
  static bool Load(int variant, RaceTrack& track);
  // Flattens every point and finds its route sector; false when some point
  // lies on none (it is kept with route distance 0).
  static bool Finish(RaceTrack& track);
};

}  // namespace vv
