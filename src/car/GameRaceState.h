#pragma once

// What the car step reads of the game object during a race, and the game's
// hooks it calls each sub-step: the reset watchdog's times (from
// "data/settings/game.ini"), the pre-race value, the hold flag, the game
// and rules kinds, the rules' per-step hook of a participant and the stunt
// rules' object recorder. The game implements it and start-up installs
// it; while none is installed the car uses the defaults below.

#include <cstdint>

#include "core/RefCounted.h"

namespace vv {

class TrackServices;
struct Participant;

class GameRaceState : public RefCounted<GameRaceState> {
 public:
  static constexpr int32_t kRulesStunt = 2;
  static constexpr int32_t kRulesDerby = 3;
  static constexpr int32_t kGameOnlineMultiplayer = 6;

  // Seconds before the watchdog asks for a reset, by reason.
  struct ResetTimes {
    float air = 5.0f;          // "ResetTimeAir"
    float jam = 1.0f;          // "ResetTimeJam"
    float outOfTrack = 2.0f;   // "ResetTimeOutOfTrack"
    float illegal = 2.0f;      // "ResetTimeIllegal1"
  };

  virtual ~GameRaceState() = default;
  virtual ResetTimes GetResetTimes() const = 0;
  // One or two while the race has not started (no airborne resets then).
  virtual int32_t PreRace() const = 0;
  // While set, nitro use is not reported to the peers.
  virtual bool Holding() const = 0;
  // Either of the game's two hold flags (the first is Holding()): while
  // set, the steering wheel's forces stay stopped.
  virtual bool HoldingAny() const { return Holding(); }
  virtual int32_t GameKind() const = 0;
  virtual int32_t RulesKind() const = 0;
  // The stunt event under way (STUNT_ values; 0 none), for the cameras
  // that show its landing area.
  virtual int32_t StuntKind() const { return 0; }
  // The rules' record of the participant (by its player number), if any,
  // is told of its car's sub-step.
  virtual void StepRules(Participant& participant, TrackServices& track, int32_t clockMs, int32_t stepMs) = 0;
  // The stunt rules' recorder of the track's objects.
  virtual void StepObjectRecorder(int32_t clockMs) = 0;

  // What the damage and the thrown driver read of the race (the values of
  // a plain race while the game has not set them): the crash-eject mode (1
  // throws drivers out whatever the setting, 2 never), the race set-up kind
  // (1: the setting decides) and the pre-race damage multiplier.
  virtual int32_t CrashEjectMode() const { return 0; }
  virtual int32_t SetUpKind() const { return 0; }
  virtual float DamageMultiplier() const { return 1.0f; }
};

}  // namespace vv
