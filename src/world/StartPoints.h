#pragma once

// The grid positions of a race with their orientation, read from the
// stage's start-point file or from the AI data file's start/split section.

#include <string>

#include "core/Matrix4.h"
#include "core/Vector3.h"

namespace vv {

class RaceTrack;
class Stream;

struct StartPoint {
  Vector3 position;
  // Rows 0-2 are the start point's x, y and z axes; fourth column 0, last
  // row (0, 0, 0, 1).
  Matrix4 orientation;
};

class StartPoints {
 public:
  static constexpr int kMax = 100;
  static constexpr int kDefaultCount = 8;

  // "startpoints.qed" for a negative variant, "startpoints.N" otherwise.
  static std::string FilePath(const std::string& stagePath, int variant);
  // Reads the file; false when there is none. Without a file, or with a
  // file of no entries (the users pick a slot modulo the count), the track
  // gets the defaults: 8 points at (2i, 0, 2) facing +z. Entries beyond
  // kMax are skipped.
  static bool Load(int variant, RaceTrack& track);
  // The start-point and split-point section of the AI data file, from the
  // stream's position; the split points are then placed (SplitPoints::Finish).
  // Entries beyond the limits are read past. False when the stream ended
  // inside the section; what was read is kept.
  static bool Read(Stream& stream, RaceTrack& track);
  static void SetDefaults(RaceTrack& track);
};

}  // namespace vv
