/*
 * Keeps a viewport's two directors in step: both are bound to the same participant and seated
 * together, while the active flags let just one run.
 */
#include "camera/PlayerView.h"

#include "camera/Camera.h"

namespace vv {

PlayerView::PlayerView()
    : playerDirector(std::make_unique<PlayerCameraDirector>()), autoDirector(std::make_unique<AutoCameraDirector>()) {
  // The player's camera is shown and runs until the race screen chooses.
  SetAutomatic(false);
}

void PlayerView::SetCar(CameraParticipant* p) {
  // Setting the same participant again changes nothing, so the shown node's history is kept.
  if (p == participant) return;
  participant = p;
  playerDirector->Bind(p);
  autoDirector->Bind(p);
  activeDirector->node.ResetViewHistory();
}

void PlayerView::Apply() {
  for (CameraDirector* director : {static_cast<CameraDirector*>(playerDirector.get()),
                                   static_cast<CameraDirector*>(autoDirector.get())}) {
    // Each director writes its context right before its own camera is activated, so neither starts
    // from the other's.
    director->WriteContext();
    director->ActivateCamera();
  }
  playerDirector->Reset();
  autoDirector->Reset();
}

void PlayerView::SetAutomatic(bool automatic) {
  activeDirector = automatic ? static_cast<CameraDirector*>(autoDirector.get()) : playerDirector.get();
  playerDirector->active = !automatic;
  autoDirector->active = automatic;
}

}  // namespace vv
