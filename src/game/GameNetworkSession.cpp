/*
 * Makes the race session for a new race: the installed network session chooses it, and both its
 * default and the fallback without one are a local race with no remote participants.
 */
#include "game/GameNetworkSession.h"

#include "game/race/LocalRaceSession.h"
#include "game/race/Player.h"

namespace vv {

std::unique_ptr<RaceSession> GameNetworkSession::CreateRaceSession(int32_t, int32_t) {
  return std::make_unique<LocalRaceSession>();
}

std::unique_ptr<Player> GameNetworkSession::CreateRemoteParticipant(int32_t, RaceSession&) { return nullptr; }

std::unique_ptr<RaceSession> GameNetworkSession::MakeRaceSession(int32_t gameMode, int32_t rulesKind) {
  if (GameNetworkSession* session = Instance()) return session->CreateRaceSession(gameMode, rulesKind);
  return std::make_unique<LocalRaceSession>();
}

}  // namespace vv
