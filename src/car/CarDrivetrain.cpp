/*
 * Sets up a car's wheels and drivetrain: the wheels are made first, the drivetrain is linked to
 * them and to the controls, body and sound, then loaded from the participant's tuned car and
 * finally reset.
 */
#include "car/Car.h"
#include "car/CarParameters.h"
#include "car/Participant.h"
#include "render/SceneNode.h"

namespace vv {

void Car::InitRunningGear() {
  // The wheels' frames hang on the car's node, in wheel order.
  for (int i = 3; i >= 0; --i) {
    wheels_[i].Init(*this, i);
    wheels_[i].AttachTo(*rootNode_);
  }
  drivetrain_.controls = &controls;
  drivetrain_.body = &body_;
  drivetrain_.audio = services_.audio;
  drivetrain_.engineSound = &engineSound;
  LoadDrivetrain();
  drivetrain_.Reset();
  body_.collisionCallback = &Car::GenerateBodyContacts;
}

void Car::LoadDrivetrain() {
  CarParameters p;
  p.Load(participant_->carIndex);
  p.ApplyTuning(participant_->tuning);
  WheelObject* const wheels[4] = {&wheels_[0], &wheels_[1], &wheels_[2], &wheels_[3]};
  // The speed limit comes from physics_ and not from p, so physics_ must be filled beforehand.
  drivetrain_.Load(p, physics_.speedLimit, wheels);
}

}  // namespace vv
