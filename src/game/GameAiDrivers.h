#pragma once

// What the race needs of the computer drivers: a driver made for a
// participant slot, and their track data loaded with the level, told of
// the race's cars every frame and cleared at the race start. The AI
// subsystem implements it; start-up installs it.

#include <cstdint>
#include <memory>
#include <span>

#include "core/RefCounted.h"

namespace vv {

class Player;
class RaceTrack;

class GameAiDrivers : public RefCounted<GameAiDrivers> {
 public:
  virtual ~GameAiDrivers() = default;
  // The computer driver of player number `playerNumber` with its profile
  // (1-based) and car class (0-based); null when none can be made.
  virtual std::unique_ptr<Player> CreateAiPlayer(int32_t playerNumber, int32_t profile, int32_t classIndex) = 0;
  virtual void LoadTrackData(RaceTrack& track) = 0;
  virtual void UnloadTrackData() = 0;
  // What the drivers read of the race, set every frame before the
  // participants run.
  struct RaceState {
    int32_t clock = 0;       // the race clock at the frame's start
    bool running = false;
    int32_t rulesTime = 0;   // the rules' race time
    Player* reference = nullptr;  // the focus, else the first with a view
    Player* first = nullptr;      // the first participant
    float slideFrictionScale = 1.0f, brakeFrictionScale = 1.0f;
    int32_t laps = 0;
  };
  virtual void SetRaceState(const RaceState& state) = 0;
  // The participants of this frame (only the focused one in single-focus
  // mode); the span stays valid until the next call.
  virtual void RefreshCars(std::span<Player* const> participants) = 0;
  // Every sector's visited flag cleared (race start).
  virtual void ClearSectorFlags() = 0;
};

}  // namespace vv
