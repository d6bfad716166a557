// Crash bonuses, nitro and the driver's flight: the bonus records and the
// flight's own work join here with the crash bonuses.

#include "game/race/Player.h"

namespace vv {

void Player::ClearBonusRecords() {
  noContactMs = 0;
  flipState = 1;
  flipIndex = ragdollIndex = wreckIndex = -1;
}

void Player::CheckBonusesAndInput(int32_t) {}
void Player::AwardWreckBonus() {}
void Player::AwardRagdollBonus() {}
void Player::UpdateLaunchMeter(int32_t, bool) {}
void Player::UpdateFlight(int32_t) {}
void Player::LaunchInput(int32_t) {}
void Player::DriverThrownOut(const Message&) {}
void Player::InitHeadings() {}
void Player::TrackContacts() {}

}  // namespace vv
