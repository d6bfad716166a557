#pragma once

#include "game/GameHighScores.h"

namespace vv {

// No tables: nothing reaches a place.
// Stand-in: the high-score manager's tables.
class NullGameHighScores : public GameHighScores {
 public:
  int32_t InsertRaceTime(int32_t, int32_t, int32_t, std::u16string_view, bool) override { return -1; }
  int32_t InsertSurvivalDerbyScore(int32_t, int32_t, int32_t, int32_t, std::u16string_view) override { return -1; }
  int32_t InsertWreckingDerbyScore(int32_t, int32_t, int32_t, std::u16string_view, bool) override { return -1; }
};

}  // namespace vv
