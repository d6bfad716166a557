#pragma once

// The computer drivers as the race sees them: their track data loaded with
// the level (with the track's start and split points) and unloaded with
// it, its sectors cleared at every start.

#include "game/GameAiDrivers.h"

namespace vv {

class AiDrivers : public GameAiDrivers {
 public:
  // Stand-in: the computer driver (AiPlayer); none is made yet.
  std::unique_ptr<Player> CreateAiPlayer(int32_t playerNumber, int32_t profile, int32_t classIndex) override;
  void LoadTrackData(RaceTrack& track) override;
  void UnloadTrackData() override;
  // The track data's list of the race's cars waits for the computer driver.
  void RefreshCars(std::span<Player* const>) override {}
  void ClearSectorFlags() override;
};

}  // namespace vv
