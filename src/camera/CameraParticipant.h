#pragma once

// What the cameras read of the race participant a view follows. The game's
// participant is adapted to it when the camera manager binds its views.

namespace vv {

class Car;

class CameraParticipant {
 public:
  virtual ~CameraParticipant() = default;
  // The participant's car, or null while it has none.
  virtual Car* GetCar() const = 0;
};

}  // namespace vv
