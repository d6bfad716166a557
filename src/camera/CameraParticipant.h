#pragma once

// What the cameras read of the race participant a view follows. The game's
// participant is adapted to it when the camera manager binds its views.

namespace vv {

class Car;
struct RigidBody;

class CameraParticipant {
 public:
  virtual ~CameraParticipant() = default;
  // The participant's car, or null while it has none.
  virtual Car* GetCar() const = 0;
  // The player holds the look-back control; the flag of the update in which
  // that changed (the view jumps, so its history restarts).
  virtual bool IsLookingBack() const { return false; }
  virtual bool LookBackChanged() const { return false; }
  // The driver's rag-doll while it is in the physics world (thrown out),
  // else null; its first segment is what the cameras follow.
  virtual RigidBody* DriverRagdollSegment() const { return nullptr; }
};

}  // namespace vv
