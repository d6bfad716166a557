#pragma once

#include <cstdint>

#include "game/GameInGameFlow.h"

namespace vv {

struct Message;

// Shows no menu: leaving the race (2026) is answered at once with 1014,
// the end of the exit transition, and the race's end (2013) is followed by
// the leave for the results (2016) ten seconds later, or at once when the
// start button is pressed, while the HUDs show the results. Until then R
// (or a pad's Y) asks for the replay (2003) and holds the results back; the
// game fades and plays it (2002), and Enter (or START) leaves it for the
// results. A stunt
// attempt's result (3010) is left three seconds later as the player would
// leave its display: normal speed (1011) and the stunt rules' end of the
// turn, which brings the next try or the results. The text effects only
// remember their last start and fade per participant.
// The game installs InGameFlow; this one stays for the race harnesses and
// the tutorial recorder, which run races to their end without a player.
// Stand-in: the in-race menus, overlays, HUDs, text effects and crash particles.
class StandInInGameFlow : public GameInGameFlow {
 public:
  static constexpr int32_t kResultsDelayMs = 3000;
  // How long the results stay when the player does not leave them.
  static constexpr int32_t kRaceResultsMs = 10000;
  static constexpr int kPlayers = 8;

  ~StandInInGameFlow() override;
  void Load() override;
  void Unload() override;
  void Update(int32_t ms) override;
  std::unique_ptr<GameHud> CreateHud(Player& participant) override;
  bool HasTextEffects() const override { return loaded_; }
  void RestartTextEffect(int32_t playerNumber, int32_t mode, int32_t style, float seconds) override;
  void FadeTextEffect(int32_t playerNumber, int32_t mode, float seconds) override;

  struct TextEffect {
    int32_t restarts = 0, fades = 0;
    int32_t mode = 0, style = 0;
    float seconds = 0.0f;
  };
  // The participant's effect (player numbers 1..8), or null.
  const TextEffect* Effect(int32_t playerNumber) const;

 private:
  static void OnMessage(const Message& message, void* user);
  static void OnResultsTimer(const Message& message, void* user);
  static void OnAttemptTimer(const Message& message, void* user);
  bool loaded_ = false;
  bool raceOver_ = false, replayAsked_ = false;
  int32_t resultsTimer_ = 0;
  int32_t attemptTimer_ = 0;
  TextEffect effects_[kPlayers];
};

}  // namespace vv
