#pragma once

// The race events a participant posts and reacts to (argument: its player
// number).

#include <cstdint>

namespace vv::player_event {

enum : int32_t {
  kLaunchBegins = 6001,
  kLaunchRequested = 6002,
  kLaunch = 6004,
  kNudge = 6005,
  kSkim = 6006,
  kDriverThrownOut = 6009,
  kFlightOver = 6010,
  kCrashBonusText = 6018,
  kProgress = 6023,     // data: the race distance (float)
  kSplitCrossed = 6024, // data: the split counter
  kLapDone = 6025,      // data: the lap
  kLapTime = 6026,      // data: the lap time (ms)
  kLastLap = 6027,      // data: the race time
  kWrecked = 6028,
  kFinished = 6029,
  kNormalSpeed = 6031,
  kResetRequest = 6033,
  kResetOutOfRace = 6034,
  kResetNow = 6035,
  kGhostBegins = 6036,  // data: the ghost time (ms)
  kGhostEnds = 6037,
  kDamageLevel = 6038,  // data: the damage level (float)
  kRepair = 6042,
  kGameSpeedNormal = 1011,
};

}  // namespace vv::player_event
