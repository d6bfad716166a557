#pragma once

// What the race screen needs of the in-game flow: the in-race menus and
// overlays, the participants' race HUDs, the list of text effects the
// crash-bonus texts run on, the HUD's crash particles, and the state of
// the in-race menus the game object's pause action asks. The race screen
// loads it with the level and unloads it with the level; the HUD subsystem
// implements it and start-up installs it.

#include <cstdint>
#include <memory>

#include "core/RefCounted.h"

namespace vv {

class GameHud;
class Player;

class GameInGameFlow : public RefCounted<GameInGameFlow> {
 public:
  virtual ~GameInGameFlow() = default;
  virtual void Load() = 0;
  virtual void Unload() = 0;
  // Once a frame, before the race session's update.
  virtual void Update(int32_t ms) = 0;
  // The race HUD of a local human's view (null: the participant has none).
  virtual std::unique_ptr<GameHud> CreateHud(Player& participant) = 0;

  // The minimap's centre between the split-screen views.
  virtual void DrawSplitScreenCenter() {}

  // The crash-bonus texts' effects, one per participant. Without a list
  // the texts are not shown.
  virtual bool HasTextEffects() const { return false; }
  // The participant's effect starts again: mode, style and length (s).
  virtual void RestartTextEffect(int32_t /*playerNumber*/, int32_t /*mode*/, int32_t /*style*/, float /*seconds*/) {}
  // Its fade: mode and length (s).
  virtual void FadeTextEffect(int32_t /*playerNumber*/, int32_t /*mode*/, float /*seconds*/) {}

  // The HUD's crash particles: acquired (with their sprites) when the race
  // loads, advanced by the main loop with the race time, drawn right after
  // the race screen, released at the race's teardown.
  virtual void AcquireCrashParticles() {}
  virtual void UpdateCrashParticles(int32_t /*raceTime*/) {}
  virtual void RenderCrashParticles() {}
  virtual void ReleaseCrashParticles() {}

  // What the game object asks of the in-race menus: whether the in-game
  // menu is up, whether its active page refuses to close, and the start
  // mode (1 and 2 are the online start modes).
  virtual bool IsInGameMenuShown() const { return false; }
  virtual bool IsActivePageLocked() const { return false; }
  // Moves the shown menu's selection to its last item, the way out (a
  // finished race's menu ends with its quit).
  virtual void SelectLastMenuItem() {}
  virtual int32_t StartMode() const { return 0; }
  // An online stunt's watcher waits for the performer's stream (the race
  // clock holds): the HUD shows its waiting indicator meanwhile.
  virtual void SetBuffering(bool) {}
};

}  // namespace vv
