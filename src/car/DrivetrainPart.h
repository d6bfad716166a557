#pragma once

// One rotating part of a car's drivetrain: the engine, the gearbox, a
// differential or a wheel. The parts form a tree from the engine down to
// the driven wheels; each has its own spin inertia and a speed ratio to the
// part that drives it (the parent spins at this part's spin x ratio).

namespace vv {

class Drivetrain;

class DrivetrainPart {
 public:
  DrivetrainPart() = default;
  DrivetrainPart(const DrivetrainPart&) = delete;
  DrivetrainPart& operator=(const DrivetrainPart&) = delete;

  virtual ~DrivetrainPart() = default;
  // Clears the spin and the angular acceleration.
  virtual void Reset();
  // Before the sub-step's drivetrain update.
  virtual void PreStep() {}
  // After the world step.
  virtual void Integrate(float /*dt*/) {}
  // Collects the children's reaction and friction torques (their own
  // gathered first), seen through this part's ratio.
  virtual void GatherTorques();

  void SetInertia(float value);
  void SetRatio(float value);
  // Makes `child` this part's output `side` (0 first, 1 second).
  void SetChild(int side, DrivetrainPart& child);
  // Cuts the part from its parent and its children.
  void Unlink();

  DrivetrainPart* parent = nullptr;
  DrivetrainPart* children[2] = {};
  Drivetrain* owner = nullptr;
  float inertia = 0.001f;
  float inverseInertia = 1000.0f;
  float ratio = 1.0f;
  float inverseRatio = 1.0f;
  float totalRatio = 0.0f;        // ratio x the first child's total ratio
  float reflectedInertia = 0.0f;  // totalRatio^2 x inertia + the children's
  float spin = 0.0f;              // rad/s
  float acceleration = 0.0f;      // rad/s^2
  float torque = 0.0f;            // the engine's output torque
  float reactionTorque = 0.0f;
  float frictionTorque = 0.0f;
};

}  // namespace vv
