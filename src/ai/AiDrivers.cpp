/*
 * Hands the race's state and cars to the computer drivers through two program-wide objects: the
 * race record in AiPlayer that they share, and the track data instance. While that instance does
 * not exist, loading, unloading and clearing do nothing.
 */
#include "ai/AiDrivers.h"

#include "ai/driver/AiPlayer.h"
#include "ai/trackdata/AiTrackData.h"
#include "game/race/Player.h"

namespace vv {

std::unique_ptr<Player> AiDrivers::CreateAiPlayer(int32_t playerNumber, int32_t profile, int32_t classIndex) {
  return std::make_unique<AiPlayer>(playerNumber, profile, classIndex);
}

// Copies into the one shared record, so a single call reaches every driver. The participants are
// not part of it: RefreshCars sets those.
void AiDrivers::SetRaceState(const RaceState& state) {
  AiRace& race = AiPlayer::aiRace;
  race.clock = state.clock;
  race.running = state.running;
  race.rulesTime = state.rulesTime;
  race.reference = state.reference;
  race.first = state.first;
  race.slideFrictionScale = state.slideFrictionScale;
  race.brakeFrictionScale = state.brakeFrictionScale;
  race.laps = state.laps;
}

void AiDrivers::RefreshCars(std::span<Player* const> participants) {
  // Done before the track data check, because the avoidance lanes read this list too and need it
  // current either way.
  AiPlayer::aiRace.SetParticipants(participants);
  AiTrackData* data = AiTrackData::Instance();
  if (!data) return;
  std::vector<AiParticipant>& records = records_;
  records.clear();
  for (size_t i = 0; i < participants.size(); ++i) {
    const Player& p = *participants[i];
    AiParticipant r;
    // The slot is the place in the list, not the player's number: the third participant gets 2.
    r.slot = int(i);
    r.outOfRace = p.outOfRace;
    r.computerDriver = p.kind == Player::kAi;
    // The participants' sector handles are the track data's sectors.
    r.currentSector = const_cast<AiSector*>(static_cast<const AiSector*>(p.GetCurrentSector()));
    records.push_back(r);
  }
  data->RefreshCars(records);
}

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
