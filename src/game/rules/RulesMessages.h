#pragma once

// The message ids the rules read and write.

#include <cstdint>

namespace vv::rules_msg {

constexpr int32_t kRaceStart = 2001;       // argument 0: a (re)start
constexpr int32_t kStartCountdown = 2010;
constexpr int32_t kRaceOver = 2013;
constexpr int32_t kRoundStop = 2021;
constexpr int32_t kOnlineNotice = 3015;    // at most one participant is active
constexpr int32_t kSuperFlip = 6011;
constexpr int32_t kWhammo = 6012;
constexpr int32_t kPowerHit = 6013;
constexpr int32_t kBlastOut = 6014;
constexpr int32_t kRagdoll = 6015;
constexpr int32_t kBigAir = 6016;
constexpr int32_t kWreck = 6017;
constexpr int32_t kFastestLap = 6019;      // data: the lap time
constexpr int32_t kRecordLap = 6020;       // data: the lap time
constexpr int32_t kHighScorePlace = 6021;  // data: place + 1
constexpr int32_t kDamageDealt = 6022;     // data: float amount
constexpr int32_t kDistance = 6023;        // data: float metres
constexpr int32_t kSplit = 6024;
constexpr int32_t kLapDone = 6025;         // player word: time, data: lap
constexpr int32_t kFinished = 6027;        // player word: time
constexpr int32_t kWrecked = 6028;         // player word: time
constexpr int32_t kOut = 6029;
constexpr int32_t kOutAt = 6030;           // player word: time
constexpr int32_t kDropped = 6032;         // data: the peer's value
constexpr int32_t kRaceEvent35 = 6035;
constexpr int32_t kDamageLevel = 6038;     // data: float, 1.0 = wrecked
constexpr int32_t kContact = 6040;         // player word: time, data: the other player
constexpr int32_t kPeerValue = 7020;       // argument: peer id

}  // namespace vv::rules_msg
