/*
 * Makes a participant's camera set on first use; the downcast needs carCameras to hold a
 * PlayerCameras.
 */
#include "camera/PlayerCameras.h"

namespace vv {

PlayerCameras& PlayerCameras::Of(Player& player) {
  if (!player.carCameras) player.carCameras = std::make_unique<PlayerCameras>(player);
  return static_cast<PlayerCameras&>(*player.carCameras);
}

}  // namespace vv
