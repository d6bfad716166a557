#pragma once

// A car's drivetrain: the engine drives the gearbox through a clutch, the
// gearbox the first differential, and that one either two wheels (rear- or
// front-wheel drive) or two more differentials, one per axle (four-wheel
// drive). Each sub-step Update turns the torques into angular
// accelerations; after the world step PostStep integrates the spins and
// couples or decouples the clutch.

#include "car/CarControls.h"
#include "car/Differential.h"
#include "car/Engine.h"
#include "car/Gearbox.h"

namespace vv {

class CarAudio;
class WheelObject;
struct EngineSound;
struct RigidBody;

class Drivetrain {
 public:
  enum Layout : int { kRearWheelDrive = 1, kFrontWheelDrive = 2, kFourWheelDrive = 3 };

  Drivetrain();
  Drivetrain(const Drivetrain&) = delete;
  Drivetrain& operator=(const Drivetrain&) = delete;

  // The layout the data's traction flags give.
  static int LayoutOf(const BodyParameters& body);
  // Loads the engine, the gearbox and the differentials from the tuned car
  // data, wires the differentials to the wheels (0 front left, 1 front
  // right, 2 rear right, 3 rear left) by the layout, works out the
  // up-shift speeds and the tree's ratios. speedLimit in m/s.
  void Load(const CarParameters& data, float speedLimit, WheelObject* const wheels[4]);

  void Update();
  void PostStep(float dt);
  // Engine at idle, neutral, differentials at rest, clutch closed.
  void Reset();
  // Sets every spin for a car rolling at `speed` m/s, in the automatic's
  // gear for it.
  void MatchSpeed(float speed);
  // Total ratios and reflected inertias of the whole tree.
  void UpdateRatios();
  void PlayGearShift(int gear);

  Engine engine;
  Gearbox gearbox;
  Differential differentials[3];
  int layout = kRearWheelDrive;
  float clutch = 0.0f;  // engagement c, 0..1
  float shapedClutch = 0.0f;
  float clutchTorque = 500.0f;
  float clutchMaxTorque = 0.0f;
  float clutchSlipTorque = 0.0f;  // passed while the clutch slips
  bool coupled = true;

  // What the drivetrain reads of its car; the car points them at its own.
  const CarControls* controls = nullptr;
  const RigidBody* body = nullptr;  // velocity and forward axis
  CarAudio* audio = nullptr;
  EngineSound* engineSound = nullptr;
  float worldStep = 0.01f;  // seconds; copied from the world each sub-step
  WheelObject* wheels[4] = {};

 private:
  // Carries a differential's acceleration up through its parents, to the
  // engine or (while the clutch slips) only to the gearbox.
  void CarryUp(DrivetrainPart& from, bool toEngine);
  float InputSpinDifference() const { return engine.spin - gearbox.spin * gearbox.ratio; }
};

}  // namespace vv
