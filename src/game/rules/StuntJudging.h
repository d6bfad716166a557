#pragma once

// The points the flight judging gives for a ring of fire, a soccer goal
// and a field goal, apart from the geometry that finds the hit.

#include <cstdint>

namespace vv {

struct StuntSettings;

// A ring passed at `distance` from its centre: the ring's points plus a
// bonus that grows towards the centre (none at the rim). An invalid ring
// (radius 0) gives 0.
int32_t RingPoints(float distance, float radius, const StuntSettings& settings);

// A goal `distance` from the nearest corner c (1..4): the base points for a
// corner already scored in the event or far from every corner, the
// corner's full points within `SoccerMinDist`, and a curve between.
int32_t SoccerGoalPoints(int32_t corner, float distance, bool cornerScored, const StuntSettings& settings);

// The race time at which the posts were passed, in whole tens of ms.
int32_t FieldGoalTime(int32_t raceTimeMs);

}  // namespace vv
