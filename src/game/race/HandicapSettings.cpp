#include "game/race/HandicapSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/File.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

namespace {

template <size_t N>
void ReadFloats(const ScriptValue& table, const char* key, float (&out)[N]) {
  std::array<float, N> v{};
  if constexpr (N == 2) v = table.GetVector2(key);
  else v = table.GetVector3(key);
  std::copy(v.begin(), v.end(), out);
}

// A table that is missing reads as one of zeros (Lua cannot index it).
bool IsTable(const ScriptValue& v) { return lua_istable(v.State(), v.Index()); }

void ReadBlock(const ScriptValue& entry, const char* name, HandicapBlock& b) {
  ScriptValue t = entry.GetField(name);
  b = HandicapBlock{};
  if (!IsTable(t)) {
    lua_pop(t.State(), 1);
    return;
  }
  ReadFloats(t, "ThrottleMax", b.ThrottleMax);
  ReadFloats(t, "ThrottleRange", b.ThrottleRange);
  ReadFloats(t, "TurnRange", b.TurnRange);
  ReadFloats(t, "TurboRangeAhead", b.TurboRangeAhead);
  ReadFloats(t, "TurboRangeBehind", b.TurboRangeBehind);
  b.ThrottleReduction = t.GetFloat("ThrottleReduction");
  b.TurnScale = t.GetFloat("TurnScale");
  b.TurboAdjustAhead = t.GetFloat("TurboAdjustAhead");
  b.TurboAdjustBehind = t.GetFloat("TurboAdjustBehind");
  t.RestoreTop();
  lua_pop(t.State(), 1);
}

float Blend(float a, float b, float u) { return a + (b - a) * u; }

}  // namespace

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
  AirborneDelayMs = entry.GetInt("AirborneDelayMs");
  lua_getfield(L, entry.Index(), "HandicapLimitDistance");
  HandicapLimitDistance = lua_isnumber(L, -1) ? float(lua_tonumber(L, -1)) : 1200.0f;
  lua_pop(L, 1);
  ReadBlock(entry, "Racing", blocks[0]);
  ReadBlock(entry, "OffTrack", blocks[1]);
  ReadBlock(entry, "Airborne", blocks[2]);
  ScriptValue extra = entry.GetField("Extra");
  if (!IsTable(extra)) {
    lua_pop(L, 1);
    extra = state.NewTable();
  }
  LoPosLimit = extra.GetInt("LoPosLimit");
  HiPosLimit = extra.GetInt("HiPosLimit");
  ReadFloats(extra, "AIExtraTurboRange", AIExtraTurboRange);
  ReadFloats(extra, "AIExtraTurbo", AIExtraTurbo);
  CatchUpProfileRange = extra.GetFloat("CatchUpProfileRange");
  HandicapProfileRange = extra.GetFloat("HandicapProfileRange");
  HandicapProfileSpeedLimit = extra.GetFloat("HandicapProfileSpeedLimit");
  SlideFrictionScale = extra.GetFloat("SlideFrictionScale");
  BrakeFrictionScale = extra.GetFloat("BrakeFrictionScale");
  SpeedLimit = extra.GetFloat("SpeedLimit");
  loaded = true;
  return true;
}

float CatchUpTurbo(const HandicapSettings& s, const HandicapBlock& b, float d, float aheadFactor, float behindFactor) {
  if (d > b.TurboRangeAhead[0]) {
    float t = b.TurboAdjustAhead * aheadFactor;
    if (d <= b.TurboRangeAhead[1])
      t *= (d - b.TurboRangeAhead[0]) / (b.TurboRangeAhead[1] - b.TurboRangeAhead[0]);
    return t;
  }
  if (d < -b.TurboRangeBehind[0]) {
    const float behind = -d;
    float t = b.TurboAdjustBehind * behindFactor;
    if (behind <= b.TurboRangeBehind[1])
      t *= (behind - b.TurboRangeBehind[0]) / (b.TurboRangeBehind[1] - b.TurboRangeBehind[0]);
    if (behind > s.AIExtraTurboRange[0]) {
      const float u = std::min(1.0f, (behind - s.AIExtraTurboRange[0]) / (s.AIExtraTurboRange[1] - s.AIExtraTurboRange[0]));
      t = Blend(s.AIExtraTurbo[0], s.AIExtraTurbo[1], u);
    }
    return t;
  }
  return 0.0f;
}

float CatchUpThrottleLimit(const HandicapBlock& b, float g, float rangeScale, float ownMax) {
  const float r0 = rangeScale * b.ThrottleRange[0], r1 = rangeScale * b.ThrottleRange[1];
  const float r2 = rangeScale * b.ThrottleRange[2];
  if (!(g > r0)) return 1.0f;
  float limit;
  if (g > r2) limit = b.ThrottleMax[2];
  else if (g > r1) limit = Blend(b.ThrottleMax[1], b.ThrottleMax[2], std::min(1.0f, (g - r1) / (r2 - r1)));
  else limit = Blend(b.ThrottleMax[0], b.ThrottleMax[1], std::min(1.0f, (g - r0) / (r1 - r0)));
  return std::min(limit - b.ThrottleReduction, ownMax);
}

float WrapLapGap(float gap, float lapLength) {
  if (!(lapLength > 0.0f)) return gap;
  const float half = lapLength * 0.5f;
  float g = std::fmod(gap + half, lapLength);
  if (g < 0.0f) g += lapLength;
  return g - half;
}

}  // namespace vv
