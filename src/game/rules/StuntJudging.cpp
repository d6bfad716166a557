/*
 * Turns hits already measured in the flight into points and times, as pure functions of their
 * arguments and the settings.
 */
#include "game/rules/StuntJudging.h"

#include <algorithm>
#include <cmath>

#include "game/rules/StuntRules.h"

namespace vv {

// The negated tests also turn a NaN away. The bonus rounds up: radius 10, distance 7.5 and 50
// bonus points give 12.5, so 13.
int32_t RingPoints(float distance, float radius, const StuntSettings& settings) {
  if (!(radius > 0.0f) || !(distance <= radius)) return 0;
  return settings.RingOfFireRingPoints +
         int32_t(std::ceil((1.0f - distance / radius) * float(settings.RingOfFireBonusPoints)));
}

int32_t SoccerGoalPoints(int32_t corner, float d, bool cornerScored, const StuntSettings& settings) {
  const int32_t base = settings.SoccerPoints[4];
  if (corner < 1 || corner > 4 || cornerScored) return base;
  const int32_t full = settings.SoccerPoints[corner - 1];
  const float lo = settings.SoccerMinDist, hi = settings.SoccerMaxDist;
  if (d < lo) return full;
  if (d > hi) return base;
  // Equal distances leave no range to fade over: the corner's points.
  float f = hi > lo ? std::clamp(1.0f - (d - lo) / (hi - lo), 0.0f, 1.0f) : 1.0f;
  // At k = 0 the curve would be 0/0, so the fade stays linear; k = 2 bends f = 0.5 to 1/3.
  const float k = settings.SoccerExpConst[corner - 1];
  if (k != 0.0f && std::isfinite(k)) f = float((std::exp2(double(f) * k) - 1.0) / (std::exp2(double(k)) - 1.0));
  return base + int32_t(std::lround(float(full - base) * f));
}

int32_t FieldGoalTime(int32_t raceTimeMs) { return raceTimeMs - raceTimeMs % 10; }

}  // namespace vv
