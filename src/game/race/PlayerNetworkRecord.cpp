/*
 * Packs a simulated car's state into its network record under the record's lock, then flags it as
 * fresh, and looks up a player's replicated counterpart in the session.
 */
#include "game/race/PlayerNetworkRecord.h"

#include <algorithm>
#include <cmath>

#include "core/LittleEndian.h"
#include "game/GameNetworkSession.h"
#include "game/GameReplay.h"
#include "game/race/Player.h"

namespace vv {

// Maps -3..3 onto 0..255, so a rate of 0 gives 127.5 and rounds to 128. NaN and the range are
// dealt with before the cast, which is undefined for values a byte cannot hold.
uint8_t PlayerNetworkRecord::PackSteeringRate(float rate) {
  const float v = std::round((rate + 3.0f) / 6.0f * 255.0f);
  return uint8_t(std::clamp(std::isnan(v) ? 127.0f : v, 0.0f, 255.0f));
}

int8_t PlayerNetworkRecord::PackSteering(float steering) {
  const float v = std::round(steering * 127.0f);
  // The range is symmetric, so -128 is not produced; 0.5 gives 63.5, sent as 64.
  return int8_t(std::clamp(std::isnan(v) ? 0.0f : v, -127.0f, 127.0f));
}

void Player::SendStateToNetwork(Player& player) {
  PlayerNetworkRecord* record = player.networkRecord.get();
  if (!record || !player.car) return;
  {
    PlayerNetworkRecord::Payload& payload = record->Lock();
    if (GameReplay* replay = GameReplay::Instance()) {
      // The alternate look is the ghost of a car just put back.
      const GameReplay::CarStateFlags flags{player.reverse, player.ghost, player.resetting || player.beingReset};
      replay->PackCarState(*player.car, flags, payload.data() + 3);
    }
    payload[54] = PlayerNetworkRecord::PackSteeringRate(player.steeringRate);
    payload[55] = uint8_t(PlayerNetworkRecord::PackSteering(player.steering));
    // Must follow PackCarState, which starts at the same offset: the race time replaces bytes 3 to
    // 6.
    StoreLE32(payload.data() + 3, uint32_t(player.lastRaceTime + player.lastFrameMs));
    payload[2] = uint8_t(player.playerNumber - 1);
    record->Unlock();
  }
  record->MarkFresh();
}

ReplicatedPlayer* Player::FindReplicatedPlayer(Player& player) {
  GameNetworkSession* session = GameNetworkSession::Instance();
  return session ? session->FindReplicatedPlayer(player.networkId) : nullptr;
}

}  // namespace vv
