#pragma once

// Track objects fixed to the world by a joint of the physics engine: a
// hinged object (a gate) swings about one axis, a jointed object (a pole)
// tips about two axes at its foot, and wires hang between jointed objects.
// Each reads its joint from the sub-table `Hinge` or `Joint` of its script
// table and can break loose when the joint's force or torque passes a
// limit; the next reset joins it again in its start pose.

#include <string>

#include "physics/HingeJoint.h"
#include "physics/Joint.h"
#include "physics/UniversalJoint.h"
#include "world/DynamicObject.h"

namespace vv {

class Wire;

// The break limits every track joint starts with: a broken joint leaves
// the body's list and the body collides with the ground again.
inline constexpr uint32_t kObjectJointBreakFlags = JointBreakLimits::kDetach | JointBreakLimits::kMarkBodies;

// Fills the limits from `BreakForce` and `BreakTorque`: a limit above 1
// is tested; true when either is (the joint then takes the record).
bool SetUpBreakLimits(JointBreakLimits& limits, float breakForce, float breakTorque);

// A joint that broke joins `body` to the world again, enabled, the body
// kept off the ground again.
void RejoinBrokenJoint(Joint& joint, JointBreakLimits& limits, RigidBody& body);

// The node named "dummy_<instance>" (of any case) among the track's nodes,
// or none.
const SceneNode* FindObjectDummy(std::span<SceneNode* const> nodes, const std::string& instanceName);

class HingedObject : public DynamicObject {
 public:
  HingedObject();
  ~HingedObject() override;

  // The base settings, then the hinge: its limits, motor, break limits and
  // its anchor and axis from the object's dummy, or the left face of its
  // box about the world's y axis. No `Hinge` table is fatal.
  void LoadSettings(const char* scriptName, lua_State* L, int table, const ObjectType* type, InstanceItem* item,
                    const std::string& instanceName, const Matrix4& placement,
                    std::span<SceneNode* const> nodes) override;
  // The base reset; a broken hinge is joined again.
  void Reset() override;

  bool Broken() const { return (breakLimits.flags & JointBreakLimits::kBroken) != 0; }

  HingeJoint hinge;
  JointBreakLimits breakLimits;
};

class JointedObject : public DynamicObject {
 public:
  JointedObject();
  ~JointedObject() override;

  // The base settings, then the joint: both axes' limits and motors, the
  // break limits, and its anchor and axes from the object's dummy, or the
  // middle of its box's bottom face about its own x and z axes. No `Joint`
  // table is fatal.
  void LoadSettings(const char* scriptName, lua_State* L, int table, const ObjectType* type, InstanceItem* item,
                    const std::string& instanceName, const Matrix4& placement,
                    std::span<SceneNode* const> nodes) override;
  void Reset() override;
  // The wires hanging from the object shake for 4 seconds.
  void OnWake() override;

  bool Broken() const { return (breakLimits.flags & JointBreakLimits::kBroken) != 0; }

  UniversalJoint joint;
  JointBreakLimits breakLimits;
  Wire* wireA = nullptr;
  Wire* wireB = nullptr;
  std::string name;
};

}  // namespace vv
