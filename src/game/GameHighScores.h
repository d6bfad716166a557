#pragma once

// What the rules enter in the high-score tables: lap times of a race level
// and the scores of a derby level. Each returns the place 0-9, or -1 when
// the entry does not reach the table. The career subsystem implements it;
// start-up installs it.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/RefCounted.h"

namespace vv {

class GameHighScores : public RefCounted<GameHighScores> {
 public:
  virtual ~GameHighScores() = default;
  // A lower time is better; without commit only the place is returned.
  virtual int32_t InsertRaceTime(int32_t raceLevel, int32_t ms, int32_t car, std::u16string_view name,
                                 bool commit) = 0;
  // A lower time is better, equal times by more wrecks; always stored.
  virtual int32_t InsertSurvivalDerbyScore(int32_t ms, int32_t wrecks, int32_t derbyLevel, int32_t car,
                                           std::u16string_view name) = 0;
  // More points are better.
  virtual int32_t InsertWreckingDerbyScore(int32_t derbyLevel, int32_t points, int32_t car,
                                           std::u16string_view name, bool commit) = 0;
  // A stunt event's final score of a kind (the tie decides equal scores);
  // the tables without stunt entries place nothing.
  virtual int32_t InsertStuntScore(float /*score*/, int32_t /*tie*/, int32_t /*kind*/, int32_t /*car*/,
                                   std::u16string_view /*name*/) {
    return -1;
  }
  // The lap time and name at a place 0-9 of a race level's table; false
  // for an empty place or one out of range.
  virtual bool BestLap(int32_t /*raceLevel*/, int32_t /*rank*/, int32_t* /*ms*/, std::u16string* /*name*/) const {
    return false;
  }
};

}  // namespace vv
