#include "car/RagdollSkeleton.h"

#include <strings.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/FatalError.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

const char* const RagdollSkeleton::kSegmentNames[kSegments] = {
    "head",        "upper_torso", "lower_torso", "upper_arm_l", "lower_arm_l", "upper_arm_r",
    "lower_arm_r", "upper_leg_l", "lower_leg_l", "upper_leg_r", "lower_leg_r"};

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

std::vector<std::unique_ptr<RagdollSkeleton>>& Definitions() {
  static std::vector<std::unique_ptr<RagdollSkeleton>> definitions;
  return definitions;
}

// Puts the stack back as it was, whichever way the reader leaves.
class StackGuard {
 public:
  explicit StackGuard(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
  ~StackGuard() { lua_settop(L_, top_); }

 private:
  lua_State* L_;
  int top_;
};

template <size_t N>
bool Finite(const std::array<float, N>& values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

Vector3 ToVector(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

// A transform from a table's "Orientation" quaternion and "Position".
bool ReadTransform(const ScriptValue& table, Matrix4& out) {
  const std::array<float, 4> q = table.GetVector4("Orientation");
  const std::array<float, 3> p = table.GetVector3("Position");
  if (!Finite(q) || !Finite(p)) return false;
  out = Matrix4::Identity();
  Matrix4::FromQuaternion(out, Quaternion{q[0], q[1], q[2], q[3]});
  out.SetTranslation(ToVector(p));
  return true;
}

struct Reader {
  lua_State* L;
  std::string& error;

  bool Fail(const std::string& why) {
    error = why;
    return false;
  }
  size_t Length(const ScriptValue& v) const { return lua_istable(L, v.Index()) ? lua_objlen(L, v.Index()) : 0; }

  bool Bones(ScriptState& state, RagdollSkeleton& out) {
    StackGuard guard(L);
    ScriptValue bones = state.GetGlobal("Bones");
    if (Length(bones) != size_t(RagdollSkeleton::kSegments)) return Fail("Bones does not hold 11 entries");
    for (int k = 0; k < RagdollSkeleton::kSegments; ++k) {
      ScriptValue rows = bones.GetIndex(k + 1).GetField("ModelToBone");
      Matrix4& slot = out.boneSlots[k];
      for (int r = 0; r < 4; ++r) {
        const std::array<float, 4> row = rows.GetIndex(r + 1).ToVector4();
        if (!Finite(row)) return Fail("a ModelToBone value is not finite");
        for (int c = 0; c < 4; ++c) slot.m[r][c] = row[size_t(c)];
      }
      bones.RestoreTop();
    }
    return true;
  }

  bool Segments(ScriptState& state, RagdollSkeleton& out) {
    StackGuard guard(L);
    ScriptValue segments = state.GetGlobal("Segments");
    for (int s = 0; s < RagdollSkeleton::kSegments; ++s) {
      const char* name = RagdollSkeleton::kSegmentNames[s];
      ScriptValue segment = segments.GetField(name);
      if (!lua_istable(L, segment.Index())) return Fail(std::string("segment ") + name + " is not a table");
      if (!ReadTransform(segment, out.rest[s])) return Fail(std::string("segment ") + name + " is not finite");
      const int bone = segment.GetInt("BoneIndex");
      if (bone < 1 || bone > RagdollSkeleton::kSegments) return Fail(std::string("BoneIndex of ") + name + " outside 1-11");
      out.boneIndex[s] = bone - 1;
      const std::array<float, 3> d = segment.GetVector3("Dimension");
      // The reciprocals of the mass and the inertia are taken.
      if (!(d[0] > 0 && d[1] > 0 && d[2] > 0) || !Finite(d))
        return Fail(std::string("Dimension of ") + name + " not positive");
      out.dimension[s] = ToVector(d);
      out.mass[s] = segment.GetFloat("Mass");
      if (!(out.mass[s] > 0) || !std::isfinite(out.mass[s])) return Fail(std::string("Mass of ") + name + " not positive");
      // The bone slot maps a model point into the segment's rest frame.
      Matrix4& slot = out.boneSlots[out.boneIndex[s]];
      Matrix4 frame;
      Matrix4::MultiplyAffine(frame, out.rest[s], slot);
      Matrix4::MultiplyInverseRigid(slot, Matrix4(slot), frame);
      segments.RestoreTop();
    }
    return true;
  }

  bool Poses(ScriptState& state, RagdollSkeleton& out) {
    StackGuard guard(L);
    ScriptValue poses = state.GetGlobal("EjectPoseSegments");
    const size_t n = Length(poses);
    if (n > size_t(RagdollSkeleton::kPoses)) return Fail("more than 8 eject poses");
    for (size_t p = 0; p < n; ++p) {
      ScriptValue pose = poses.GetIndex(int(p) + 1);
      for (int s = 0; s < RagdollSkeleton::kSegments; ++s) {
        ScriptValue segment = pose.GetField(RagdollSkeleton::kSegmentNames[s]);
        if (!ReadTransform(segment, out.ejectPoses[p][s])) return Fail("an eject pose is not finite");
        pose.RestoreTop();
      }
      poses.RestoreTop();
    }
    for (size_t p = n; p < size_t(RagdollSkeleton::kPoses); ++p)
      for (int s = 0; s < RagdollSkeleton::kSegments; ++s)
        out.ejectPoses[p][s] = n == 0 ? out.rest[s] : out.ejectPoses[0][s];
    return true;
  }

  bool Constraints(ScriptState& state, RagdollSkeleton& out) {
    StackGuard guard(L);
    ScriptValue constraints = state.GetGlobal("Constraints");
    const size_t n = Length(constraints);
    if (n > size_t(RagdollSkeleton::kMaxConstraints)) return Fail("more than 10 constraints");
    out.constraintCount = int(n);
    for (size_t i = 0; i < n; ++i) {
      RagdollConstraint& c = out.constraints[i];
      ScriptValue entry = constraints.GetIndex(int(i) + 1);
      c.parent = entry.GetInt("ParentId");
      c.child = entry.GetInt("ChildId");
      for (int id : {c.parent, c.child})
        if (id < 0 || id >= RagdollSkeleton::kSegments) return Fail("ParentId or ChildId outside 0-10");
      if (c.parent == c.child) return Fail("a constraint joins a segment to itself");
      ScriptValue joint = entry.GetField("Joint");
      c.type = joint.GetInt("Type");
      const std::array<float, 3> anchor = joint.GetVector3("Position"), force = joint.GetVector3("MaxForce"),
                                 axis1 = joint.GetVector3("Axis1");
      const std::array<float, 2> limit1 = joint.GetVector2("Limit1");
      if (!Finite(anchor) || !Finite(force) || !Finite(axis1) || !Finite(limit1)) return Fail("a constraint is not finite");
      c.anchor = ToVector(anchor);
      c.motorForce = ToVector(force);
      c.axis1 = ToVector(axis1);
      c.limit1[0] = limit1[0] * kDegreesToRadians;
      c.limit1[1] = limit1[1] * kDegreesToRadians;
      if (c.type == RagdollConstraint::kBall) {
        const std::array<float, 3> axis2 = joint.GetVector3("Axis2");
        const std::array<float, 2> limit2 = joint.GetVector2("Limit2");
        if (!Finite(axis2) || !Finite(limit2)) return Fail("a constraint is not finite");
        c.axis2 = ToVector(axis2);
        c.limit2[0] = limit2[0] * kDegreesToRadians;
        c.limit2[1] = limit2[1] * kDegreesToRadians;
      }
      constraints.RestoreTop();
    }
    return true;
  }
};

// Half extents, and a unit inertia whose smallest terms are raised to a
// tenth of the largest so that a thin segment does not spin wildly.
void SetShape(const Vector3& d, BodyShape& shape) {
  shape.box.centre = {};
  shape.box.halfExtents = d * 0.5f;
  Vector3 inertia{(d.y * d.y + d.z * d.z) / 12.0f, (d.x * d.x + d.z * d.z) / 12.0f, (d.x * d.x + d.y * d.y) / 12.0f};
  const float floor = 0.1f * std::fmax(inertia.x, std::fmax(inertia.y, inertia.z));
  for (int i = 0; i < 3; ++i)
    if (inertia[i] < floor) inertia[i] = floor;
  shape.SetUnitInertia(inertia);
}

}  // namespace

bool ParseRagdollSkeleton(ScriptState& state, RagdollSkeleton& out, std::string& error) {
  Reader r{state.State(), error};
  if (!r.Bones(state, out) || !r.Segments(state, out) || !r.Poses(state, out) || !r.Constraints(state, out))
    return false;
  for (int s = 0; s < RagdollSkeleton::kSegments; ++s) {
    SetShape(out.dimension[s], out.shapes[s]);
    // The step divides by the mass and the inertia.
    const Vector3& i = out.shapes[s].unitInertiaInverse;
    if (!std::isfinite(1.0f / out.mass[s]) || !std::isfinite(i.x) || !std::isfinite(i.y) || !std::isfinite(i.z))
      return r.Fail(std::string("segment ") + RagdollSkeleton::kSegmentNames[s] + " too small");
  }
  return true;
}

RagdollSkeleton* RagdollSkeleton::Get(const char* fileName) {
  for (const auto& d : Definitions())
    if (strcasecmp(d->name.c_str(), fileName) == 0) return ++d->refCount, d.get();
  auto skeleton = std::make_unique<RagdollSkeleton>();
  skeleton->name = fileName;
  {
    ScriptState state("unnamed");
    state.RunFile(fileName, 0);
    std::string error;
    if (!ParseRagdollSkeleton(state, *skeleton, error))
      FatalError("Invalid rag-doll skeleton<%s>: %s", fileName, error.c_str());
  }
  Definitions().push_back(std::move(skeleton));
  return Definitions().back().get();
}

void RagdollSkeleton::Release(RagdollSkeleton* skeleton) {
  auto& definitions = Definitions();
  for (auto it = definitions.begin(); it != definitions.end(); ++it) {
    if (it->get() != skeleton || !skeleton) continue;
    if (--skeleton->refCount <= 0) definitions.erase(it);
    return;
  }
}

size_t RagdollSkeleton::Count() { return Definitions().size(); }

}  // namespace vv
