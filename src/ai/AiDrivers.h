#pragma once

// The computer drivers as the race sees them: made for their slots, their
// track data loaded with the level (with the track's start and split
// points) and unloaded with it, its sectors cleared at every start, and
// told of the race and its cars every frame.

#include <vector>

#include "ai/trackdata/AiTrackData.h"
#include "game/GameAiDrivers.h"

namespace vv {

class AiDrivers : public GameAiDrivers {
 public:
  std::unique_ptr<Player> CreateAiPlayer(int32_t playerNumber, int32_t profile, int32_t classIndex) override;
  void LoadTrackData(RaceTrack& track) override;
  void UnloadTrackData() override;
  void SetRaceState(const RaceState& state) override;
  // The drivers' traffic, and the routes' car counts from the cars still
  // in the race.
  void RefreshCars(std::span<Player* const> participants) override;
  void ClearSectorFlags() override;

 private:
  // At most the eight participants of a race: no allocation after the
  // first frame.
  std::vector<AiParticipant> records_;
};

}  // namespace vv
