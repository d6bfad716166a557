/*
 * Looks up the bodies cameras can follow, giving null when there is none, and detaches the views
 * from a participant being destroyed.
 */
#include "camera/CameraParticipant.h"

#include "camera/CameraManager.h"
#include "car/Car.h"

namespace vv {

CameraParticipant::~CameraParticipant() {
  if (CameraManager* manager = CameraManager::Current()) manager->Forget(this);
}

RigidBody* CameraParticipant::CarBody() const {
  Car* car = GetCar();
  return car ? &car->Body() : nullptr;
}

RigidBody* CameraParticipant::RagdollSegment(int i) const {
  Car* car = GetCar();
  // The car is tested first because the driver is reached through it.
  if (!car || !car->driver.InWorld() || i < 0 || i >= car->driver.SegmentCount()) return nullptr;
  return &car->driver.Segment(i);
}

}  // namespace vv
