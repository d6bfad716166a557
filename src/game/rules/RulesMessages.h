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

// Stunt events.
constexpr int32_t kRaceLoaded = 1003;
constexpr int32_t kNormalSpeed = 1011;
constexpr int32_t kTurnRestart = 2007;
constexpr int32_t kSessionRestart = 2009;
constexpr int32_t kSamePlayerAgain = 2022;
constexpr int32_t kNextPlayer = 2023;      // argument: the player number
constexpr int32_t kNextPlayerLeft = 2025;
constexpr int32_t kTurnOver = 2028;
constexpr int32_t kWatchNextPlayer = 2029;
constexpr int32_t kSkipPrompt = 3005;
constexpr int32_t kResultScreen = 3010;    // argument 1
constexpr int32_t kInGameMusic = 4003;
constexpr int32_t kMoreRounds = 4004;
constexpr int32_t kCrowdStrong = 4014;
constexpr int32_t kCrowdVoid = 4015;
constexpr int32_t kCrowdGood = 4016;
constexpr int32_t kCrowdHomeRun = 4017;
constexpr int32_t kCrowdPoor = 4019;
constexpr int32_t kBasket = 4021;          // 4022..4024: with dunk bonus 1..3
constexpr int32_t kBatHit = 4025;
constexpr int32_t kSteam = 4026;
constexpr int32_t kRingPassed = 4027;
constexpr int32_t kTargetSound = 4028;
constexpr int32_t kCameraCut = 1009;       // data: float 1.0
constexpr int32_t kNudge = 6005;
constexpr int32_t kSkim = 6006;            // data: the skim time (ms)
constexpr int32_t kSkip = 6007;
constexpr int32_t kSinking = 6008;
constexpr int32_t kLaunchTimeOut = 6031;   // data: the race time
constexpr int32_t kStuntScores = 7021;

}  // namespace vv::rules_msg
