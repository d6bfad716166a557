#pragma once

// The race events a participant posts and reacts to (argument: its player
// number).

#include <cstdint>

namespace vv::player_event {

enum : int32_t {
  kLaunchBegins = 6001,
  kLaunchRequested = 6002,
  kLaunch = 6004,
  kNudge = 6005,        // data: the push (float)
  kSkim = 6006,         // data: the time in water (ms)
  kSkimEnds = 6007,
  kSunk = 6008,
  kDriverThrownOut = 6009,
  kFlightOver = 6010,
  kFlipBonus = 6011,     // argument: the opponent paid; data: this participant
  kWhammo = 6012,        // data: the opponent that hit
  kPowerHit = 6013,
  kBlastOut = 6014,
  kRagdollBonus = 6015,  // as the flip bonus
  kAirtime = 6016,
  kWreckBonus = 6017,    // as the flip bonus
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
  kContactBegins = 6040,   // data: the opponent's player number
  kHardestContact = 6041,  // data: the frame's hardest contact (float)
  kRepair = 6042,
  kGameSpeedNormal = 1011,
};

}  // namespace vv::player_event
