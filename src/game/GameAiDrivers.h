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
  // The participants still racing this frame (only the focused one in
  // single-focus mode).
  virtual void RefreshCars(std::span<Player* const> participants) = 0;
  // Every sector's visited flag cleared (race start).
  virtual void ClearSectorFlags() = 0;
};

}  // namespace vv
