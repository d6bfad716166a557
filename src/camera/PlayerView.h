#pragma once

// The view of one viewport: the participant it follows and its two
// directors, of which the active one is shown.

#include <memory>

#include "camera/CameraDirector.h"

namespace vv {

class PlayerView {
 public:
  PlayerView();

  // Follows another participant: both directors are bound to it and the
  // shown node's history starts again.
  void SetCar(CameraParticipant* participant);
  // Seats both directors' running cameras on their targets, then lets each
  // build a fresh camera at its next update.
  void Apply();
  // Shows the automatic director or the player's; only the shown one's
  // camera advances.
  void SetAutomatic(bool automatic);

  CameraParticipant* participant = nullptr;
  CameraDirector* activeDirector = nullptr;
  std::unique_ptr<PlayerCameraDirector> playerDirector;
  std::unique_ptr<AutoCameraDirector> autoDirector;
};

}  // namespace vv
