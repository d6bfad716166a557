/*
 * Picks the local player's result out of the finished race and passes it to the presence status,
 * named by session id and random seed. LocalLadderResult decides whether there is a result to
 * report, and ReportLocalRaceResult sends it.
 */
#include "online/RaceResultReport.h"

#include <algorithm>

#include "core/LittleEndian.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"
#include "net/replication/ReplicatedSession.h"
#include "online/OnlineSessionParts.h"

namespace vv {

namespace {
// Both limits fit the result's narrower fields, so the casts to 8 and 16 bits lose nothing.
constexpr int32_t kMaxPosition = 32;
constexpr int32_t kMaxPoints = 1000;
}  // namespace

std::optional<LadderResult> LocalLadderResult(const RaceData& race) {
  if (race.postRace.Result != RESULT_FINISHED) return std::nullopt;
  int slot = -1;
  for (int i = 0; i < kMaxRacePlayers; ++i) {
    const PlayerInfo& player = race.playerInfo[i];
    if (player.Type != PLAYERTYPE_LOCAL) continue;
    // The first local player is only a fallback: with locals in slots 1 and 3 and slot 3 primary,
    // 3 wins; with neither primary, 1 stays.
    if (slot < 0) slot = i;
    if (player.Primary) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return std::nullopt;
  const int32_t position = race.postRace.PlayerPosition[slot];
  if (position < 1 || position > kMaxPosition) return std::nullopt;
  LadderResult result;
  result.position = uint8_t(position);
  // Points are pulled into range, 1250 to 1000 and -20 to 0, whereas a place out of range voids
  // the whole result.
  result.points = uint16_t(std::clamp(race.postRace.RacePoints[slot], 0, kMaxPoints));
  return result;
}

bool ReportLocalRaceResult(OnlinePresenceStatus& presence, const ReplicatedSession& state) {
  GameFlow* game = GameFlow::Instance();
  if (!game) return false;
  const std::optional<LadderResult> result = LocalLadderResult(game->RaceDataOf());
  if (!result) return false;
  return presence.ReportRaceResult(LoadLE32(state.SessionId.Get().data()), state.RandomSeed.Get(), result->position,
                                   result->points);
}

}  // namespace vv
