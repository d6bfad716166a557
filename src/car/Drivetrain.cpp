#include "car/Drivetrain.h"

#include <algorithm>
#include <cmath>

#include "car/CarAudio.h"
#include "car/WheelObject.h"
#include "core/FatalError.h"
#include "physics/RigidBody.h"

namespace vv {
namespace {

// Total ratio and reflected inertia of a part and everything below it.
void ComputeRatios(DrivetrainPart& part) {
  float reflectedChildren = 0.0f;
  for (DrivetrainPart* child : part.children) {
    if (!child) continue;
    ComputeRatios(*child);
    reflectedChildren += child->reflectedInertia;
  }
  part.totalRatio = part.ratio * (part.children[0] ? part.children[0]->totalRatio : 1.0f);
  part.reflectedInertia = part.totalRatio * part.totalRatio * part.inertia + reflectedChildren;
}

}  // namespace

Drivetrain::Drivetrain() {
  engine.owner = this;
  gearbox.owner = this;
  for (Differential& d : differentials) d.owner = this;
  engine.SetChild(0, gearbox);
  gearbox.SetChild(0, differentials[0]);
}

int Drivetrain::LayoutOf(const BodyParameters& body) {
  if (body.frontTraction && body.rearTraction) return kFourWheelDrive;
  return body.frontTraction ? kFrontWheelDrive : kRearWheelDrive;
}

void Drivetrain::Load(const CarParameters& data, float speedLimit, WheelObject* const wheelList[4]) {
  // The spins divide by these: a row without them would fill the
  // simulation with infinities.
  bool sound = data.engine.inertiaEngine > 0 && data.gearbox.endRatio > 0 && data.gearbox.clutchEngageTime > 0 &&
               data.gearbox.clutchReleaseTime > 0 && data.frontDifferential.inertia > 0 &&
               data.rearDifferential.inertia > 0;
  for (const AxleTires& t : data.tires.axle) sound = sound && t.radius > 0 && t.mass > 0 && t.momentOfInertia > 0;
  for (int g = 0; g <= std::clamp(data.gearbox.numGears, 0, Gearbox::kMaxGears); ++g)
    sound = sound && data.gearbox.gear[g].a != 0 && data.gearbox.gear[g].b > 0;
  if (!sound)
    FatalError("Car data %s: the tires' Radius, Mass and MomentOfInertia, InertiaEngine, EndRatio, the clutch times, "
               "the differentials' Inertia and the gears' inertias must be positive and no gear ratio 0",
               data.path.c_str());
  engine.Load(data.engine, speedLimit);
  gearbox.Load(data);
  clutchTorque = data.gearbox.clutchTorque;
  layout = LayoutOf(data.body);
  const float endRatio = data.gearbox.endRatio;

  // Rewire from scratch: a reload may change the layout.
  for (int i = 0; i < 4; ++i) {
    wheels[i] = wheelList[i];
    wheels[i]->owner = this;
    static_cast<DrivetrainPart*>(wheels[i])->parent = nullptr;
  }
  for (Differential& d : differentials) d.UnlinkWheels();
  gearbox.SetChild(0, differentials[0]);
  switch (layout) {
    case kFrontWheelDrive:
      differentials[0].Load(data.frontDifferential, endRatio);
      differentials[0].SetWheels(*wheels[0], *wheels[1]);
      break;
    case kFourWheelDrive:
      differentials[0].Load(data.rearDifferential, endRatio);
      differentials[1].Load(data.frontDifferential, 1.0f);
      differentials[2].Load(data.rearDifferential, 1.0f);
      differentials[0].SetChild(0, differentials[1]);
      differentials[0].SetChild(1, differentials[2]);
      differentials[1].SetWheels(*wheels[0], *wheels[1]);
      differentials[2].SetWheels(*wheels[2], *wheels[3]);
      break;
    default:
      differentials[0].Load(data.rearDifferential, endRatio);
      differentials[0].SetWheels(*wheels[2], *wheels[3]);
      break;
  }
  gearbox.drivenRadius = data.tires.axle[layout == kFrontWheelDrive ? kFrontAxle : kRearAxle].radius;
  gearbox.ComputeShiftSpeeds();
  UpdateRatios();
}

void Drivetrain::UpdateRatios() { ComputeRatios(engine); }

void Drivetrain::PlayGearShift(int gear) {
  if (audio && engineSound) audio->PlayGearShift(*engineSound, gear);
}

void Drivetrain::CarryUp(DrivetrainPart& from, bool toEngine) {
  DrivetrainPart* stop = toEngine ? static_cast<DrivetrainPart*>(&engine) : &gearbox;
  for (DrivetrainPart* p = &from; p != stop && p->parent; p = p->parent)
    p->parent->acceleration = p->acceleration * p->ratio;
}

void Drivetrain::Update() {
  const float throttle = controls ? controls->throttle : 0.0f;
  // Near stalling the clutch opens, fully at the engine's minimum speed.
  float e1 = 1.0f, e2 = 1.0f;
  if (engine.rpm < engine.idleRpm) {
    const float r = std::max(0.0f, (engine.rpm - engine.minimumRpm) / (engine.idleRpm - engine.minimumRpm));
    e2 = r;
    if (throttle <= 0.001f) e1 = r;
  }
  // The clutch follows the shift and the anti-stall; in neutral it passes
  // nothing.
  clutch = std::min(e1, gearbox.ShiftFactor());
  shapedClutch = 0.3f * clutch + 0.7f * clutch * clutch * clutch;
  clutchMaxTorque = shapedClutch * clutchTorque;
  if (gearbox.currentGear == Gearbox::kNeutral) {
    coupled = false;
    clutchMaxTorque = 0.0f;
    clutch = 0.0f;
  }
  // The wheels' reaction and friction torques up the tree.
  engine.GatherTorques();
  // Through a locked clutch the engine's torque as engaged; through a
  // slipping one its most, towards the slower side. Seen at the wheels.
  float input;
  if (coupled) {
    input = clutch * engine.torque;
  } else {
    const bool engineFaster = engine.spin > gearbox.spin * gearbox.ratio;
    clutchSlipTorque = engineFaster ? clutchMaxTorque : -clutchMaxTorque;
    input = clutchSlipTorque;
  }
  input *= engine.totalRatio;
  // Four-wheel drive splits the torque evenly between the axles.
  if (layout == kFourWheelDrive) {
    input *= 0.5f;
    differentials[1].Solve(input, engine.reflectedInertia, worldStep);
    differentials[2].Solve(input, engine.reflectedInertia, worldStep);
    differentials[0].acceleration = 0.5f * (differentials[1].acceleration + differentials[2].acceleration);
  } else {
    const float inertia = coupled ? engine.reflectedInertia : differentials[0].reflectedInertia;
    differentials[0].Solve(input, inertia, worldStep);
  }
  CarryUp(differentials[0], coupled);
  // A slipping clutch leaves the engine to its own torque less the clutch's.
  if (!coupled) engine.acceleration = (engine.torque - e2 * clutchSlipTorque) * engine.inverseInertia;
}

void Drivetrain::PostStep(float dt) {
  // A locked clutch whose sides drift apart slips.
  const float before = InputSpinDifference();
  if (coupled && std::fabs(before) > 2.0f) coupled = false;
  engine.Integrate(dt);
  gearbox.Integrate(dt);
  if (layout == kFourWheelDrive) {
    differentials[1].Integrate(dt);
    differentials[2].Integrate(dt);
  }
  differentials[0].Integrate(dt);
  gearbox.spin = differentials[0].spin * differentials[0].ratio;
  // The clutch locks once the two sides meet or cross; in neutral there is
  // nothing to lock to. (Locked there, the engine took the wheels' speed
  // each step, and from a standstill it never left it: full throttle held
  // the engine at its minimum and the automatic never found first gear.)
  if (!coupled && gearbox.currentGear != Gearbox::kNeutral) {
    const float after = InputSpinDifference();
    if (std::fabs(after) < 0.001f || (after > 0.0f) != (before > 0.0f)) {
      coupled = true;
      engine.spin = gearbox.spin * gearbox.ratio;
    }
  }
}

void Drivetrain::Reset() {
  engine.Reset();
  gearbox.Reset();
  for (Differential& d : differentials) d.Reset();
  UpdateRatios();
  coupled = true;
  clutch = 0.0f;
  clutchMaxTorque = 0.0f;
  clutchSlipTorque = 0.0f;
}

void Drivetrain::MatchSpeed(float speed) {
  for (WheelObject* w : wheels) w->spin = speed * w->inverseRadius;
  if (layout == kFourWheelDrive) {
    differentials[1].spin = differentials[1].children[0]->spin;
    differentials[2].spin = differentials[2].children[0]->spin;
    differentials[0].spin = 0.5f * (differentials[1].spin + differentials[2].spin);
  } else {
    differentials[0].spin = differentials[0].children[0]->spin;
  }
  const int gear = gearbox.ChooseGear();
  gearbox.requestedGear = gear;
  gearbox.SetGear(gear);
  engine.acceleration = 0.0f;
  gearbox.spin = differentials[0].spin * differentials[0].ratio;
  engine.spin = gearbox.spin * gearbox.ratio;
  engine.Integrate(0.0f);
}

}  // namespace vv
