#pragma once

// The message ids the game's flow, race session, participants and rules
// post and handle (see core/MessageIds.h for the table's rule). A
// participant's events carry its player number as the argument.

#include <cstdint>

#include "car/CarMessages.h"
#include "core/MessageIds.h"

namespace vv::msg {

enum : int32_t {
  kRaceLoaded = 1003,
  kFadeInFromBlack = 1007,
  kFadeOut = 1008,
  kFadeInFromWhite = 1009,    // data: seconds (a stunt camera cut)
  kSlowMotion = 1010,
  kNormalSpeed = 1011,
  kFastForward = 1012,
  kFrontEndLeft = 1013,
  kRaceLeft = 1014,
  kResetTimer = 1015,
  kDriverOutReset = 1017,
  kSelectRememberedCamera = 1018,
  kReplayEndReached = 2003,
  kTutorialStart = 2004,
  kWaitingForStart = 2006,
  kTurnRestart = 2007,        // a stunt turn restarts
  kSplitScreenJoin = 2008,
  kSessionRestart = 2009,     // a stunt session restarts
  kCountdownStart = 2010,
  kCountdownGo = 2011,
  kStartSignal = 2012,
  kRaceOver = 2013,
  kPause = 2014,
  kResume = 2015,
  kLeaveForResults = 2016,
  kLeaveOnline = 2017,
  kHudOff = 2019,
  kResultsDone = 2020,
  kRoundStop = 2021,
  kSamePlayerAgain = 2022,
  kNextPlayer = 2023,         // argument: the player number
  kNextPlayerLeft = 2025,
  kLeaveRace = 2026,
  kTurnOver = 2028,
  kWatchNextPlayer = 2029,
  kSkipPrompt = 3005,
  kControllerLost = 3006,
  kShowWaiting = 3007,        // the in-game flow's waiting page
  kResumeRequest = 3008,
  kRaceRestarted = 3009,
  kOpenInGameMenu = 3010,     // argument 1: the result screen
  kCloseInGameMenu = 3011,
  kResumed = 3012,
  kQuickRestart = 3013,
  kOnlineResults = 3014,
  kOnlineNotice = 3015,       // at most one participant is active
  kOnlineEnd = 3016,          // argument: the error page's phrase
  kShowPage = 3017,           // argument: the in-game page's number
  kFocusSound = 3018,
  kSoundClosed = 3019,
  kQuitAsked = 3020,
  kQuitAnswered = 3021,
  kRetryAsked = 3022,
  kRetryAnswered = 3023,
  kViewRace = 3024,
  kViewRaceBack = 3025,
  kOnlineQuitAsked = 3026,
  kOnlineQuitAnswered = 3027,
  kLeaveFrontEnd = 3045,
  kTitleMusic = 4001,         // the game has started: the title music plays
  kMoreRounds = 4004,
  kMusicNotPlaying = 4005,
  kMusicFadeOut = 4010,       // argument: the fade (ms)
  kGoSound = 4012,
  kDriverLaunchedSound = 4013,
  kCrowdStrong = 4014,
  kCrowdVoid = 4015,
  kCrowdGood = 4016,
  kCrowdHomeRun = 4017,
  kRaceOverSound = 4018,
  kCrowdPoor = 4019,
  kArenaStop = 4020,          // the arena's crowd and calls stop
  kBasket = 4021,             // 4022..4024: with dunk bonus 1..3
  kBatHit = 4025,
  kSteam = 4026,
  kRingPassed = 4027,
  kTargetSound = 4028,
  kPauseAction = 5001,
  kCaptureStart = 5006,
  kCaptureStop = 5007,
  kFadeOutStarted = 5011,
  kFadeOutEnd = 5012,
  kFadeInStarted = 5013,
  kLaunchBegins = 6001,
  kLaunchRequested = 6002,
  kParticipantEvent = 6003,   // posted by no one yet; the game flow lets it pass
  kLaunch = 6004,
  kNudge = 6005,              // data: the push (float)
  kSkim = 6006,               // data: the time in water (ms)
  kSkimEnds = 6007,
  kSunk = 6008,
  kFlightOver = 6010,
  kFlipBonus = 6011,          // argument: the opponent paid; data: this participant
  kWhammo = 6012,             // data: the opponent that hit
  kPowerHit = 6013,
  kBlastOut = 6014,
  kRagdollBonus = 6015,       // as the flip bonus
  kAirtime = 6016,
  kWreckBonus = 6017,         // as the flip bonus
  kCrashBonusText = 6018,     // data: the phrase of the text
  kFastestLap = 6019,         // data: the lap time
  kRecordLap = 6020,          // data: the lap time
  kHighScorePlace = 6021,     // data: place + 1
  kProgress = 6023,           // data: the race distance (float, metres)
  kSplitCrossed = 6024,       // data: the split counter
  kLapDone = 6025,            // player word: time; data: the lap
  kLapTime = 6026,            // data: the lap time (ms)
  kFinished = 6027,           // player word: time; data: the race time
  kOut = 6029,                // player word: time
  kOutAt = 6030,              // player word: time
  kLaunchTimeOut = 6031,      // data: the race time
  kDropped = 6032,            // data: the peer's value
  kResetOutOfRace = 6034,
  kResetNow = 6035,
  kGhostBegins = 6036,        // data: the ghost time (ms)
  kGhostEnds = 6037,
  kDamageLevel = 6038,        // data: the damage level (float, 1.0 = wrecked)
  kContactBegins = 6040,      // player word: time; data: the opponent's player number
  kHardestContact = 6041,     // data: the frame's hardest contact (float)
  kRepair = 6042,
  kStuntScores = 7021,
  kOnlineResultsSent = 7022,
};

}  // namespace vv::msg
