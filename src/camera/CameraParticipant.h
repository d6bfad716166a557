#pragma once

// What the cameras read of the race participant a view follows. The game's
// participant is adapted to it by the cameras it owns (PlayerCameras);
// tests give participants of their own.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Vector3.h"

namespace vv {

class Camera;
class Car;
struct RigidBody;

using CameraList = std::vector<std::unique_ptr<Camera>>;

class CameraParticipant {
 public:
  // A participant that goes while the race's views follow it leaves them
  // following nobody.
  virtual ~CameraParticipant();
  // The participant's car, or null while it has none.
  virtual Car* GetCar() const = 0;
  // The body the car cameras follow: the car's.
  virtual RigidBody* CarBody() const;
  virtual int32_t PlayerNumber() const { return 0; }
  // The player holds the look-back control; the flag of the update in which
  // that changed (the view jumps, so its history restarts).
  virtual bool IsLookingBack() const { return false; }
  virtual bool LookBackChanged() const { return false; }
  // Segment i of the driver's rag-doll while it is in the physics world
  // (thrown out), else null.
  virtual RigidBody* RagdollSegment(int i) const;
  RigidBody* DriverRagdollSegment() const { return RagdollSegment(0); }
  virtual bool IsWrecked() const { return false; }
  // The stunt rules show the landing area.
  virtual bool GoalView() const { return false; }
  // The horizontal heading the stunt camera keeps behind the flying driver.
  virtual Vector3 StoredHeading() const { return {0.0f, 0.0f, 1.0f}; }
  // The car's camera set (none: no car cameras).
  virtual CameraList* CarCameras() { return nullptr; }
};

}  // namespace vv
