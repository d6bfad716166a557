#pragma once

// A race participant as the cameras see it, with its car's camera set. The
// participant owns it (the camera manager fills it when the car is made),
// so the cameras go with the participant's race objects.

#include "camera/Camera.h"
#include "camera/CameraParticipant.h"
#include "game/race/Player.h"

namespace vv {

class PlayerCameras : public OwnedRaceObject, public CameraParticipant {
 public:
  explicit PlayerCameras(Player& player) : player_(player) {}

  // The participant's own, made empty when it has none yet.
  static PlayerCameras& Of(Player& player);

  Car* GetCar() const override { return player_.car; }
  int32_t PlayerNumber() const override { return player_.playerNumber; }
  bool IsLookingBack() const override { return player_.lookBack; }
  bool LookBackChanged() const override { return player_.lookBackChanged; }
  bool IsWrecked() const override { return player_.wrecked; }
  bool GoalView() const override { return player_.goalView; }
  Vector3 StoredHeading() const override { return player_.storedHeading; }
  CameraList* CarCameras() override { return &cameras; }

  CameraList cameras;

 private:
  Player& player_;
};

}  // namespace vv
