#pragma once

// The computer drivers' handicaps of one handicap level, read from
// "data/scripts/handicap.qed" (`Levels[level]`), and the catch-up's sums:
// how far a driver ahead of or behind the human reference is capped,
// pushed and given its catch-up or handicap profile.

#include <cstdint>

namespace vv {

// One behaviour block (Racing, OffTrack, Airborne).
struct HandicapBlock {
  float ThrottleMax[3] = {};
  float ThrottleRange[3] = {};
  float TurnRange[2] = {};
  float TurboRangeAhead[2] = {};
  float TurboRangeBehind[2] = {};
  float ThrottleReduction = 0.0f;
  float TurnScale = 0.0f;
  float TurboAdjustAhead = 0.0f;
  float TurboAdjustBehind = 0.0f;
};

struct HandicapSettings {
  static constexpr const char* kPath = "data/scripts/handicap.qed";

  // By catch-up mode: 0 racing, 1 off the track, 2 airborne.
  HandicapBlock blocks[3];
  int32_t LoPosLimit = 5, HiPosLimit = 2;
  float AIExtraTurboRange[2] = {100.0f, 500.0f};
  float AIExtraTurbo[2] = {1.0f, 2.0f};
  float CatchUpProfileRange = 10.0f;
  float HandicapProfileRange = 25.0f;
  float HandicapProfileSpeedLimit = 50.0f;
  float SlideFrictionScale = 1.0f;
  float BrakeFrictionScale = 1.0f;
  float SpeedLimit = 0.0f;
  float HandicapLimitDistance = 1200.0f;
  int32_t AirborneDelayMs = 0;
  // False until a level entry was read: the catch-up then stays neutral.
  bool loaded = false;

  // Reads `Levels[level]` of the file. A missing file or entry leaves the
  // settings as they were (not loaded) and says so on standard error; a
  // missing number reads as 0.
  bool Load(const char* path, int level);
};

// The catch-up's turbo for a driver `d` metres ahead of the reference
// (negative: behind), with its ahead and behind factors.
float CatchUpTurbo(const HandicapSettings& s, const HandicapBlock& b, float d, float aheadFactor, float behindFactor);
// The throttle cap for a lap gap `g` with the driver's range scale and own
// throttle maximum.
float CatchUpThrottleLimit(const HandicapBlock& b, float g, float rangeScale, float ownMax);
// The gap wrapped into half a lap either way (unchanged without a lap).
float WrapLapGap(float gap, float lapLength);

}  // namespace vv
