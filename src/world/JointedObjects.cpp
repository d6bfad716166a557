/*
 * Ties an object's body to the world with a hinge or a two-axis joint whose limits, motor and
 * break settings come from a Lua table. LoadSettings runs the base loader first, then fills the
 * joint from its sub-table, then places it at a dummy node or, without one, at a face of the
 * object's box. The joint points at the object's own break limits, and the kBroken flag in them
 * tells Reset whether the body has to be joined again.
 */
#include "world/JointedObjects.h"

#include <strings.h>

#include "core/FatalError.h"
#include "render/SceneNode.h"
#include "script/Lua.h"
#include "world/Wire.h"

namespace vv {

namespace {

constexpr float kDegrees = 0.0174533f;

// The pair at key (missing numbers 0).
void ReadPair(lua_State* L, int table, const char* key, float out[2]) {
  // Both numbers start at 0, so a missing table, a short one or an entry of another type leaves 0
  // in its place.
  out[0] = out[1] = 0.0f;
  lua_getfield(L, table, key);
  if (lua_istable(L, -1)) {
    for (int i = 0; i < 2; ++i) {
      lua_rawgeti(L, -1, i + 1);
      // The strict type test refuses numeric strings, which lua_isnumber would accept.
      if (lua_type(L, -1) == LUA_TNUMBER) out[i] = float(lua_tonumber(L, -1));
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
}

float ReadFloat(lua_State* L, int table, const char* key) {
  float value = 0.0f;
  ReadScriptNumber(L, table, key, value);
  return value;
}

// Pushes the sub-table or ends the program naming the script.
int PushJointTable(lua_State* L, int table, const char* key, const char* message, const char* scriptName) {
  // A relative index becomes absolute: with 5 values on the stack, -1 becomes 5. Pseudo-indices,
  // at or below LUA_REGISTRYINDEX, stay as they are.
  if (table < 0 && table > LUA_REGISTRYINDEX) table = lua_gettop(L) + table + 1;
  lua_getfield(L, table, key);
  if (!lua_istable(L, -1)) FatalError(message, scriptName);
  // The sub-table stays on the stack and its absolute index is returned, so later pushes don't
  // shift it. The caller drops it with lua_settop.
  return lua_gettop(L);
}

}  // namespace

// Assigning flags afresh also clears an earlier kBroken. The limits are stored even when the
// result is false. A force of 500 with a torque of 0 sets kTestForce alone and returns true.
bool SetUpBreakLimits(JointBreakLimits& limits, float breakForce, float breakTorque) {
  limits.forceLimit = breakForce;
  limits.torqueLimit = breakTorque;
  limits.flags = kObjectJointBreakFlags;
  // Written as a negated comparison so that NaN counts as no limit, like 1 or less.
  if (!(breakForce > 1.0f) && !(breakTorque > 1.0f)) return false;
  if (breakForce > 1.0f) limits.flags |= JointBreakLimits::kTestForce;
  if (breakTorque > 1.0f) limits.flags |= JointBreakLimits::kTestTorque;
  return true;
}

// Takes the first match in the order of the nodes. Null entries and nodes of a type other than
// kNodePlain are passed over, so "Dummy_Gate" serves the instance "gate" only as a plain node.
const SceneNode* FindObjectDummy(std::span<SceneNode* const> nodes, const std::string& instanceName) {
  const std::string wanted = "dummy_" + instanceName;
  for (const SceneNode* node : nodes)
    if (node && node->type == kNodePlain && strcasecmp(node->name.c_str(), wanted.c_str()) == 0) return node;
  return nullptr;
}

HingedObject::HingedObject() {
  kind = kHinged;
  // The null second body stands for the world.
  hinge.Attach(&body, nullptr);
  body.flags &= ~uint32_t(kBodyTestStatic);
}

// The hinge is a member and is destroyed before the base class's parts, so the links between it
// and the body are cut here while both still exist.
HingedObject::~HingedObject() {
  hinge.Reset();
  body.ClearJoints();
}

void HingedObject::LoadSettings(const char* scriptName, lua_State* L, int table, const ObjectType* objectType,
                                InstanceItem* instanceItem, const std::string& instanceName, const Matrix4& placement,
                                std::span<SceneNode* const> nodes) {
  DynamicObject::LoadSettings(scriptName, L, table, objectType, instanceItem, instanceName, placement, nodes);
  // Taken after the base loader, so the lua_settop below removes just what the hinge's reading
  // pushed.
  const int top = lua_gettop(L);
  const int t = PushJointTable(L, table, "Hinge", "Cannot find Hinge settings for %s", scriptName);
  float pair[2];
  ReadPair(L, t, "AngleLimits", pair);
  // The script gives degrees and the motor takes radians: 90 becomes about 1.5708. Velocity below
  // is passed on without this conversion.
  hinge.limitMotor.lowStop = pair[0] * kDegrees;
  hinge.limitMotor.highStop = pair[1] * kDegrees;
  ReadPair(L, t, "Restitution", pair);
  hinge.limitMotor.lowBounce = pair[0];
  hinge.limitMotor.highBounce = pair[1];
  hinge.limitMotor.motorSpeed = ReadFloat(L, t, "Velocity");
  hinge.limitMotor.maxForce = ReadFloat(L, t, "MaxForce");
  // Without a limit above 1 the hinge gets a null record. Otherwise it points into this object,
  // which therefore has to stay at its address while the hinge is in use.
  hinge.breakLimits =
      SetUpBreakLimits(breakLimits, ReadFloat(L, t, "BreakForce"), ReadFloat(L, t, "BreakTorque")) ? &breakLimits
                                                                                                   : nullptr;
  lua_settop(L, top);

  Vector3 anchor, axis{0.0f, 1.0f, 0.0f};
  if (const SceneNode* dummy = FindObjectDummy(nodes, instanceName)) {
    anchor = dummy->world.Translation();
    // Row 1 is the dummy's own y axis, so a tilted dummy gives a tilted hinge.
    axis = dummy->world.Row(1);
  } else {
    const BoxShape& box = Shape().box;
    // The point is worked out in the object's space and then placed in the world: a centre x of 0
    // and a half extent of 2 give a local x of -2. The axis keeps the world's y, however the
    // placement is turned.
    anchor = placement.TransformPoint({box.centre.x - box.halfExtents.x, box.centre.y, box.centre.z});
  }
  hinge.SetAnchor(anchor);
  hinge.SetAxis(axis);
  hinge.SetReferenceRotation();
}

// An unbroken joint returns at once and keeps its attachment. Only kBroken is cleared from the
// limits, so the same force and torque tests apply after rejoining and the joint can break again.
void RejoinBrokenJoint(Joint& joint, JointBreakLimits& limits, RigidBody& body) {
  if (!(limits.flags & JointBreakLimits::kBroken)) return;
  limits.flags &= ~JointBreakLimits::kBroken;
  joint.flags |= Joint::kEnabled;
  body.flags &= ~uint32_t(kBodyTestStatic);
  joint.Attach(&body, nullptr);
}

void HingedObject::Reset() {
  // The base reset comes first so that the joint is attached to a body that has already been
  // reset.
  DynamicObject::Reset();
  RejoinBrokenJoint(hinge, breakLimits, body);
}

JointedObject::JointedObject() {
  kind = kJointed;
  joint.Attach(&body, nullptr);
  body.flags &= ~uint32_t(kBodyTestStatic);
  body.impactCallback = &DynamicObject::WakeHandler;
}

JointedObject::~JointedObject() {
  joint.Reset();
  body.ClearJoints();
}

void JointedObject::LoadSettings(const char* scriptName, lua_State* L, int table, const ObjectType* objectType,
                                 InstanceItem* instanceItem, const std::string& instanceName,
                                 const Matrix4& placement, std::span<SceneNode* const> nodes) {
  name = instanceName;
  DynamicObject::LoadSettings(scriptName, L, table, objectType, instanceItem, instanceName, placement, nodes);
  const int top = lua_gettop(L);
  const int t = PushJointTable(L, table, "Joint", "Cannot find Joint settings for %s", scriptName);
  float x[2], z[2], restitution[2];
  ReadPair(L, t, "XAxisLimits", x);
  ReadPair(L, t, "ZAxisLimits", z);
  ReadPair(L, t, "Restitution", restitution);
  const float velocity = ReadFloat(L, t, "Velocity"), maxForce = ReadFloat(L, t, "MaxForce");
  // Index 0 pairs the X limits with the first motor, index 1 the Z limits with the second. The
  // axes set further down follow the same order.
  LimitMotor* motors[2] = {&joint.limitMotor1, &joint.limitMotor2};
  const float* stops[2] = {x, z};
  for (int a = 0; a < 2; ++a) {
    LimitMotor& m = *motors[a];
    m.lowStop = stops[a][0] * kDegrees;
    m.highStop = stops[a][1] * kDegrees;
    // Here Restitution holds one value per axis, used at both stops, whereas the hinge reads it as
    // one value per stop.
    m.lowBounce = m.highBounce = restitution[a];
    m.motorSpeed = velocity;
    m.maxForce = maxForce;
    m.stopErp = 0.5f;
  }
  joint.breakLimits =
      SetUpBreakLimits(breakLimits, ReadFloat(L, t, "BreakForce"), ReadFloat(L, t, "BreakTorque")) ? &breakLimits
                                                                                                   : nullptr;
  lua_settop(L, top);

  Vector3 anchor, axis1, axis2;
  if (const SceneNode* dummy = FindObjectDummy(nodes, instanceName)) {
    anchor = dummy->world.Translation();
    axis1 = dummy->world.Row(0);
    axis2 = dummy->world.Row(2);
  } else {
    const BoxShape& box = Shape().box;
    // The middle of the bottom face: a centre y of 2 with a half extent of 2 gives a local y of 0.
    // The axes come from the placement, so a turned object tips about its own directions.
    anchor = placement.TransformPoint({box.centre.x, box.centre.y - box.halfExtents.y, box.centre.z});
    axis1 = placement.Row(0);
    axis2 = placement.Row(2);
  }
  joint.SetAnchor(anchor);
  joint.SetAxis1(axis1);
  joint.SetAxis2(axis2);
  joint.SetReferenceRotation();
}

void JointedObject::Reset() {
  DynamicObject::Reset();
  RejoinBrokenJoint(joint, breakLimits, body);
}

void JointedObject::OnWake() {
  // An explosion or destroy effect of the object's own takes its place.
  if (wakeEffects_) {
    DynamicObject::OnWake();
    return;
  }
  // Either wire may be null, as both are until something sets them.
  for (Wire* wire : {wireA, wireB})
    if (wire) wire->Activate(4.0f);
}

}  // namespace vv
