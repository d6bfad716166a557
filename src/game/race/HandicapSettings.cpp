/*
 * Loads one level's handicap tables from a script and turns a driver's distance to a reference
 * into a turbo adjustment and a throttle cap. Load checks the values and fills the settings; the
 * free functions below keep no state and compute from the blocks and factors they are given.
 * WrapLapGap reduces a gap on a closed lap to the shorter way round.
 */
#include "game/race/HandicapSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/File.h"
#include "script/DataValues.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

namespace {

// Distances, speeds and factors alike: any finite value a table could mean.
constexpr float kLimit = 1e6f;

// A table that is missing reads as one of zeros (Lua cannot index it).
bool IsTable(const ScriptValue& v) { return lua_istable(v.State(), v.Index()); }

// Replaces the whole block, so no value of an earlier load survives. The joined path, such as
// "Levels[2].Racing", tells the value checks where they are reading.
void ReadBlock(DataValues& data, int entry, const std::string& where, const char* name, HandicapBlock& b) {
  lua_State* L = data.State();
  b = HandicapBlock{};
  lua_getfield(L, entry, name);
  const int t = lua_gettop(L);
  const std::string at = where + "." + name;
  data.Floats(t, "ThrottleMax", at, -kLimit, kLimit, 0.0f, b.ThrottleMax);
  data.Floats(t, "ThrottleRange", at, -kLimit, kLimit, 0.0f, b.ThrottleRange);
  data.Floats(t, "TurnRange", at, -kLimit, kLimit, 0.0f, b.TurnRange);
  data.Floats(t, "TurboRangeAhead", at, -kLimit, kLimit, 0.0f, b.TurboRangeAhead);
  data.Floats(t, "TurboRangeBehind", at, -kLimit, kLimit, 0.0f, b.TurboRangeBehind);
  b.ThrottleReduction = data.Float(t, "ThrottleReduction", at, -kLimit, kLimit, 0.0f);
  b.TurnScale = data.Float(t, "TurnScale", at, -kLimit, kLimit, 0.0f);
  b.TurboAdjustAhead = data.Float(t, "TurboAdjustAhead", at, -kLimit, kLimit, 0.0f);
  b.TurboAdjustBehind = data.Float(t, "TurboAdjustBehind", at, -kLimit, kLimit, 0.0f);
  lua_settop(L, t - 1);
}

// Gives a at u = 0 and b at u = 1 and does not clamp, so callers limit u themselves.
float Blend(float a, float b, float u) { return a + (b - a) * u; }

}  // namespace

// Both early returns come before the first field is written, so a failed load leaves the settings
// and the loaded flag as they were.
bool HandicapSettings::Load(const char* path, int level) {
  // Without the file or the level's entry every value would read 0, and a
  // driver ahead of the player would get a throttle cap of 0: the catch-up
  // stays neutral instead.
  if (!FileExists(path, 0)) {
    std::fprintf(stderr, "%s not found: the computer drivers get no handicaps\n", path);
    return false;
  }
  ScriptState state("unnamed");
  state.RunFile(path, 0);
  lua_State* L = state.State();
  ScriptValue levels = state.GetGlobal("Levels");
  ScriptValue entry = levels.GetIndex(level);
  if (!IsTable(entry)) {
    std::fprintf(stderr, "%s has no level %d: the computer drivers get no handicaps\n", path, level);
    return false;
  }
  // Every number is checked: one that is no finite number or far outside
  // what a handicap can mean reads as a missing one, with a message.
  DataValues data(L, path);
  const std::string where = "Levels[" + std::to_string(level) + "]";
  const int e = entry.Index();
  AirborneDelayMs = data.Int(e, "AirborneDelayMs", where, 0, 3600000, 0);
  // Falls back to 1200 when missing, unlike its neighbours, which fall back to 0.
  HandicapLimitDistance = data.Float(e, "HandicapLimitDistance", where, 0.0f, kLimit, 1200.0f);
  // The order matches the catch-up modes of CatchUpDriver: kRacing is 0, kOffTrack 1 and kAirborne
  // 2.
  ReadBlock(data, e, where, "Racing", blocks[0]);
  ReadBlock(data, e, where, "OffTrack", blocks[1]);
  ReadBlock(data, e, where, "Airborne", blocks[2]);
  lua_getfield(L, e, "Extra");
  const int x = lua_gettop(L);
  const std::string extra = where + ".Extra";
  LoPosLimit = data.Int(x, "LoPosLimit", extra, 0, 1000, 0);
  HiPosLimit = data.Int(x, "HiPosLimit", extra, 0, 1000, 0);
  data.Floats(x, "AIExtraTurboRange", extra, -kLimit, kLimit, 0.0f, AIExtraTurboRange);
  data.Floats(x, "AIExtraTurbo", extra, -kLimit, kLimit, 0.0f, AIExtraTurbo);
  CatchUpProfileRange = data.Float(x, "CatchUpProfileRange", extra, -kLimit, kLimit, 0.0f);
  HandicapProfileRange = data.Float(x, "HandicapProfileRange", extra, -kLimit, kLimit, 0.0f);
  HandicapProfileSpeedLimit = data.Float(x, "HandicapProfileSpeedLimit", extra, -kLimit, kLimit, 0.0f);
  SlideFrictionScale = data.Float(x, "SlideFrictionScale", extra, -kLimit, kLimit, 0.0f);
  BrakeFrictionScale = data.Float(x, "BrakeFrictionScale", extra, -kLimit, kLimit, 0.0f);
  SpeedLimit = data.Float(x, "SpeedLimit", extra, -kLimit, kLimit, 0.0f);
  lua_settop(L, x - 1);
  loaded = true;
  return true;
}

// A positive d is a lead and a negative one a deficit; between the two inner ranges the result is
// 0. With TurboRangeAhead 50 and 150, TurboAdjustAhead -0.2 and a factor of 1, a lead of 100 gives
// -0.1 and any lead beyond 150 the full -0.2.
float CatchUpTurbo(const HandicapSettings& s, const HandicapBlock& b, float d, float aheadFactor, float behindFactor) {
  if (d > b.TurboRangeAhead[0]) {
    float t = b.TurboAdjustAhead * aheadFactor;
    // Here d lies above the first bound and not above the second, so the divisor is positive even
    // if the file gives equal bounds. The same holds for the range behind.
    if (d <= b.TurboRangeAhead[1])
      t *= (d - b.TurboRangeAhead[0]) / (b.TurboRangeAhead[1] - b.TurboRangeAhead[0]);
    return t;
  }
  if (d < -b.TurboRangeBehind[0]) {
    const float behind = -d;
    float t = b.TurboAdjustBehind * behindFactor;
    if (behind <= b.TurboRangeBehind[1])
      t *= (behind - b.TurboRangeBehind[0]) / (b.TurboRangeBehind[1] - b.TurboRangeBehind[0]);
    // Far behind, the extra turbo replaces the value worked out above, the driver's own factor
    // included, instead of adding to it. With AIExtraTurboRange 200 and 400 and AIExtraTurbo 0.2
    // and 0.6, a deficit of 300 gives 0.4; from 400 on it stays at 0.6.
    if (behind > s.AIExtraTurboRange[0]) {
      const float u = std::min(1.0f, (behind - s.AIExtraTurboRange[0]) / (s.AIExtraTurboRange[1] - s.AIExtraTurboRange[0]));
      t = Blend(s.AIExtraTurbo[0], s.AIExtraTurbo[1], u);
    }
    return t;
  }
  return 0.0f;
}

// Up to the first range the cap is 1, whatever ownMax says. With a scale of 1, ranges 100, 200,
// 400, maxima 1.0, 0.8, 0.5 and a reduction of 0.05, a gap of 300 blends to 0.65 and ends at 0.6,
// unless ownMax is lower. A rangeScale of 2 would start the capping at 200.
float CatchUpThrottleLimit(const HandicapBlock& b, float g, float rangeScale, float ownMax) {
  const float r0 = rangeScale * b.ThrottleRange[0], r1 = rangeScale * b.ThrottleRange[1];
  const float r2 = rangeScale * b.ThrottleRange[2];
  // Written as a negation so that a gap that is not a number also returns 1.
  if (!(g > r0)) return 1.0f;
  float limit;
  if (g > r2) limit = b.ThrottleMax[2];
  else if (g > r1) limit = Blend(b.ThrottleMax[1], b.ThrottleMax[2], std::min(1.0f, (g - r1) / (r2 - r1)));
  else limit = Blend(b.ThrottleMax[0], b.ThrottleMax[1], std::min(1.0f, (g - r0) / (r1 - r0)));
  return std::min(limit - b.ThrottleReduction, ownMax);
}

// On a lap of 1000, a gap of 900 becomes -100 and one of -700 becomes 300. A lap length that is
// zero, negative or not a number returns the gap unchanged.
float WrapLapGap(float gap, float lapLength) {
  if (!(lapLength > 0.0f)) return gap;
  const float half = lapLength * 0.5f;
  float g = std::fmod(gap + half, lapLength);
  // fmod keeps the sign of its first argument, so a negative remainder is lifted by one lap before
  // half is taken off again.
  if (g < 0.0f) g += lapLength;
  return g - half;
}

}  // namespace vv
