#pragma once

// One of a car's four wheels: the wheel's frame in the car's scene tree
// (with the tire model hung under it), a leaf of the drivetrain, and a
// rigid body that is simulated only once the wheel has come off. While
// attached the wheel is no body: its suspension is found by the car after
// each world step (Car::UpdateSuspension).

#include <cstdint>

#include "car/DrivetrainPart.h"
#include "car/VisualLink.h"
#include "core/Vector3.h"
#include "physics/BodyShape.h"
#include "physics/RigidBody.h"
#include "render/SceneNode.h"

namespace vv {

class Car;
class MeshNode;
class PhysicsWorld;
struct TireSurfaceRecord;

// The tire model's state of one wheel.
struct TireState {
  float lateralRelaxation = 0.0f;       // 1 / (pi r)
  float longitudinalRelaxation = 0.0f;  // 10 / (pi r)
  float slipRatio = 0.0f;               // relaxed
  float lateralSlip = 0.0f;             // relaxed tangent of the slip angle
  float slipAngle = 0.0f;
  float lateralSpeed = 0.0f;
  float slipSpeed = 0.0f;
  float combinedSlip = 0.0f;  // of the normalised slips, for the tire effects
  float relaxationFraction = 1.0f;
  float longitudinalForceNormalised = 0.0f;
  float lateralForceNormalised = 0.0f;
  float longitudinalForce = 0.0f;
  float lateralForce = 0.0f;
  float spinDrag = 0.0f;
  float rollingResistanceForce = 0.0f;
};

class WheelObject : public SceneNode, public DrivetrainPart {
 public:
  static constexpr uint32_t kLooseCategory = 24;     // categories 8 and 16
  static constexpr uint32_t kLooseCollideMask = 28;  // categories 4, 8 and 16
  static constexpr float kMaxLooseSpin = 10.0f;      // rad/s
  static constexpr float kMinRestSpin = 0.0001f;     // rad/s

  WheelObject();
  ~WheelObject() override;

  // Its car and place (0 front left, 1 front right, 2 rear right, 3 rear
  // left).
  void Init(Car& car, int index);
  // Mass, spin inertia and radius of the axle's tire; also the loose body.
  void SetUp(float mass, float inertia, float radius);

  // Drivetrain slots: the reset clears the spin and the tire state; the
  // pre-step is the tire model; the integration advances the spin; a wheel
  // gathers nothing (the tire model sets its torques).
  void Reset() override { ResetSpin(); }
  void PreStep() override { ComputeTireForces(); }
  void Integrate(float dt) override { IntegrateSpin(dt); }
  void GatherTorques() override {}

  void ResetSpin();
  void IntegrateSpin(float dt);
  // The tire's longitudinal and lateral forces on the car body at the
  // contact point, and the reaction and friction torques on the spin
  // (TireDynamics.cpp).
  void ComputeTireForces();
  // The tire model turns with the spin and a damaged wheel leans.
  void UpdateVisual();
  // Once a frame after the sub-steps: keeps the spin, lean and frame a
  // wheel that comes off later leaves from, as the scene update would place
  // the tire from them; `carFrame` is the car's scene root in the world,
  // null when the tire does not hang from this frame under it.
  void KeepFrame(const Matrix4* carFrame);
  // The wheel comes off: the tire model is shown at a loose body of the
  // car's physics world that leaves with the wheel's motion. Nothing when
  // already off.
  void Detach();
  // Back on after a repair. Nothing when attached.
  void Reattach();
  // Hangs the tire model under the wheel's frame.
  void AttachNode(MeshNode& tireNode);

  // The loose body's callbacks; `wheel` is the WheelObject.
  static void ApplyLooseGravity(float dt, void* wheel);
  static void SyncLooseNode(float dt, void* wheel);

  int Index() const { return index_; }
  int Axle() const { return index_ / 2; }
  int Side() const { return index_ % 2; }
  bool Detached() const { return detached_ != 0; }
  RigidBody& LooseBody() { return looseBody_; }
  const RigidBody& LooseBody() const { return looseBody_; }
  const BodyShape& LooseShape() const { return looseShape_; }
  MeshNode* TireNode() const { return tireNode_; }

  Vector3 hub;  // body frame, from the centre of mass
  float radius = 0.0f, inverseRadius = 0.0f;
  float mass = 0.0f;
  float brakeTorque = 0.0f;
  float spinAngle = 0.0f;  // 0..2 pi
  int contact = 0;
  float health = 1.0f;
  float normalLoad = 0.0f;
  Vector3 contactNormal{0, 1, 0};
  const TireSurfaceRecord* surface = nullptr;
  TireState tire;
  VisualLink visualLink;  // the tire's while the wheel is off

 private:
  // The tire's world frame from the kept state.
  Matrix4 KeptTireWorld() const;

  struct KeptFrame {
    float spinAngle = 0.0f, health = 1.0f;
    Matrix4 local, car;
    bool valid = false;
  };
  KeptFrame kept_;
  RigidBody looseBody_;
  BodyShape looseShape_;
  int detached_ = 0;
  Car* car_ = nullptr;
  int index_ = 0;
  MeshNode* tireNode_ = nullptr;
  PhysicsWorld* looseWorld_ = nullptr;  // where the loose body went
};

}  // namespace vv
