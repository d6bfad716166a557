/*
 * Turns contact data into zone points and belt velocity, and lays out the card wall from a
 * generator.
 */
#include "game/rules/StuntContacts.h"

#include <algorithm>
#include <utility>

#include "core/MersenneTwister.h"
#include "game/rules/StuntProps.h"
#include "game/rules/StuntRules.h"

namespace vv {

int32_t BreakdownZonePoints(int32_t bodyId) { return bodyId >= 500 && bodyId <= 504 ? 505 - bodyId : 0; }

Vector3 ConveyorPush(int32_t sinceMs, const Vector3& n, const StuntSettings& settings) {
  // A restore time of 0 (or less) would divide by zero: the push is full
  // at once then.
  const float restore = settings.ConveyerRestoreTime;
  // 250 ms after the last push, a restore time of 0.5 s gives half strength.
  float f = restore > 0.0f ? float(sinceMs) * 0.001f / restore : 1.0f;
  f = std::clamp(f, 0.0f, 1.0f);
  const Vector3 push = n * settings.ConveyerLiftStrength + Vector3(1.0f, 0.0f, 0.0f).Cross(n) * settings.ConveyerStrength;
  return push * f;
}

void ShuffleCards(MersenneTwister& random, bool (*held)(int32_t), int32_t p[53]) {
  for (int32_t i = 0; i < 53; ++i) p[i] = 105 + i;
  // Fisher-Yates shuffle: one draw per index, so the seed decides the layout.
  for (int32_t i = 52; i >= 1; --i) std::swap(p[i], p[random.Next() % uint32_t(i + 1)]);
  for (int32_t i = 0; i < 53; ++i) {
    if (!held(105 + i) || VisibleSlot(p[i]) < 0) continue;
    for (int32_t j = 0; j < 53; ++j) {
      // The partner must be hidden and not held, or the swap would bring another held card into
      // view.
      if (j == i || VisibleSlot(p[j]) >= 0 || held(105 + j)) continue;
      std::swap(p[i], p[j]);
      break;
    }
  }
}

}  // namespace vv
