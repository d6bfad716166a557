// Progress along the track and the reset to the track: the progress
// tracking's own work joins here with the race progress.

#include "game/race/Player.h"

namespace vv {

void Player::CheckResetRequest() {}

void Player::BeginResetToTrack(const Message&, int32_t reason) { resetReason = reason; }

void Player::ResetToTrack(int32_t) {}

}  // namespace vv
