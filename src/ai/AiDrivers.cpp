#include "ai/AiDrivers.h"

#include "ai/trackdata/AiTrackData.h"
#include "game/race/Player.h"

namespace vv {

std::unique_ptr<Player> AiDrivers::CreateAiPlayer(int32_t, int32_t, int32_t) { return nullptr; }

void AiDrivers::LoadTrackData(RaceTrack& track) {
  if (AiTrackData* data = AiTrackData::Instance()) data->Load(track);
}

void AiDrivers::UnloadTrackData() {
  if (AiTrackData* data = AiTrackData::Instance()) data->Unload();
}

void AiDrivers::ClearSectorFlags() {
  if (AiTrackData* data = AiTrackData::Instance()) data->ClearSectorFlags();
}

}  // namespace vv
