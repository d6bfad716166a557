#pragma once

// A computer driver's character for one car class: the 51 values of a
// table "Velvane2.Profiles.Profile[p].Class[c]". The driver keeps three
// blocks (its own profile, and profiles 7 and 8 that the race's catch-up
// switches to when it runs far ahead or far behind).

#include <cstdint>

namespace vv {

struct AiProfile {
  int32_t carNum = 0;  // the participant's car number, 1-based
  int32_t skin = 0;
  int32_t characterType = 0;
  int32_t characterSkinId = 0;
  float catchUpMul = 0.0f;
  float handicapMul = 0.0f;
  float magnetSpeedLimit = 0.0f;
  float magnetDistanceLimitAhead = 0.0f;
  float magnetDistanceLimitBehind = 0.0f;
  float magnetSpeedRatio = 0.0f;
  float rlMagnetSpeedLimit = 0.0f;
  float rlMagnetMul = 0.0f;
  float aggression = 0.0f;
  float bumpAggression = 0.0f;
  float blockAggression = 0.0f;
  float overtakeAggression = 0.0f;
  float throttleLimit = 0.0f;
  float handicapRacing = 0.0f;
  float handicapOffTrack = 0.0f;
  float handicapAirborne = 0.0f;
  float catchUpRacing = 0.0f;
  float catchUpOffTrack = 0.0f;
  float catchUpAirborne = 0.0f;
  float nitroUsage = 0.0f;
  int32_t nitroScan = 0;
  float avoidance = 0.0f;
  float damageReaction = 0.0f;
  float damageRecovery = 0.0f;
  float lookAheadMin = 0.0f;
  float lookAheadMax = 0.0f;
  float lookAheadModifier = 0.0f;
  float useAltRoute = 0.0f;
  float underSteerRange = 0.0f;
  float overSteerRange = 0.0f;
  float spinOutRange = 0.0f;
  float neutralSlide = 0.0f;
  float neutralBrakeTime = 0.0f;
  float minBrakeTime = 0.0f;
  float maxBrakeTime = 0.0f;
  float slideFrictionScale = 0.0f;
  float brakeFrictionScale = 0.0f;
  float frictionAdjust = 0.0f;
  float handicapAhead = 0.0f;  // read, not used
  float handicapBehind = 0.0f;  // read, not used
  float coefP = 0.0f;
  float coefI = 0.0f;
  float coefD = 0.0f;
  float derbyFavourCenter = 0.0f;
  float derbyTargetPlayer = 0.0f;
  float derbyExitCruiseSpeed = 0.0f;
  float defaultTurbo = 0.0f;
};

inline constexpr int kAiProfileKeys = 51;
inline constexpr char kAiProfilesTable[] = "Velvane2.Profiles";

// The table's path for profile `profile` (0-based) and car class.
void AiProfilePath(int profile, int carClass, char* out, int size);

// Maps the table of profile `profile` and class `carClass` onto the block,
// then removes the mapping again, so the block keeps the values and the
// database keeps no reference into it. A key the table lacks keeps the
// block's value; a missing table (a profile or class the data does not
// have) keeps the whole block. True when the table was there.
bool LoadAiProfile(AiProfile& block, int profile, int carClass);

}  // namespace vv
