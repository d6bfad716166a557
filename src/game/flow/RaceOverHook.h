#pragma once

// The test hook VELVANE_RACE_OVER_FINISHED=1: a race that
// VELVANE_RACE_OVER_AT_FRAME ends counts as finished, each car placed where
// it stands, from its end until the results are left, and every race of
// the game (not only the first) ends at that frame of its own, so that a
// test's career cup pays and counts race after race. Without it the hook
// ends the game's first race only, unfinished.

#include <cstdlib>

namespace vv {

inline bool RaceOverCountsAsFinished() {
  static const bool finished = [] {
    const char* env = std::getenv("VELVANE_RACE_OVER_FINISHED");
    return env && *env && *env != '0';
  }();
  return finished;
}

// The game's race frame count when the race now run was built, while the
// hook counts each race's frames from its own start.
inline long raceOverFramesAtBuild = 0;

}  // namespace vv
