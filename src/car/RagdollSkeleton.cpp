/*
 * Turns a Lua rag-doll definition into a checked skeleton and shares it by file name with a
 * reference count. Get looks for a loaded definition first; otherwise it runs the script, and
 * ParseRagdollSkeleton reads bones, segments, eject poses and constraints in that order, since
 * later parts use earlier ones. Each reader stops at the first bad value with a message, which Get
 * passes to FatalError. What remains after parsing is plain data, so the script state is closed
 * before the skeleton is filed.
 */
#include "car/RagdollSkeleton.h"

#include <strings.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/FatalError.h"
#include "script/RawTableReader.h"
#include "script/ScriptState.h"

namespace vv {

// The order is a contract: a name's position is the segment index in the rest, mass, shape and
// pose arrays, and the number that ParentId and ChildId refer to.
const char* const RagdollSkeleton::kSegmentNames[kSegments] = {
    "head",        "upper_torso", "lower_torso", "upper_arm_l", "lower_arm_l", "upper_arm_r",
    "lower_arm_r", "upper_leg_l", "lower_leg_l", "upper_leg_r", "lower_leg_r"};

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// Holds pointers and not skeletons, so a skeleton's address stays valid for its holders while the
// list grows or others are erased.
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

// Script numbers may be NaN or infinite, and either would spread through the physics, so vectors
// and transforms pass through here before use.
template <size_t N>
bool Finite(const std::array<float, N>& values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

Vector3 ToVector(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

// A transform from a table's "Orientation" quaternion and "Position".
bool ReadTransform(const RawTableReader& raw, int table, Matrix4& out) {
  // Both parts are read and checked before out is written, so a failed read leaves the caller's
  // matrix as it was.
  const std::array<float, 4> q = raw.Floats<4>(table, "Orientation");
  const std::array<float, 3> p = raw.Floats<3>(table, "Position");
  if (!Finite(q) || !Finite(p)) return false;
  out = Matrix4::Identity();
  Matrix4::FromQuaternion(out, Quaternion{q[0], q[1], q[2], q[3]});
  out.SetTranslation(ToVector(p));
  return true;
}

struct Reader {
  RawTableReader raw;
  std::string& error;

  // Returns false so that a reader can record the reason and leave in one statement.
  bool Fail(const std::string& why) {
    error = why;
    return false;
  }

  bool Bones(RagdollSkeleton& out) {
    StackGuard guard(raw.L);
    const int bones = raw.Global("Bones");
    if (raw.Length(bones) != size_t(RagdollSkeleton::kSegments)) return Fail("Bones does not hold 11 entries");
    for (int k = 0; k < RagdollSkeleton::kSegments; ++k) {
      // Lua arrays count from 1, hence the + 1 here and on the rows below.
      const int rows = raw.Field(raw.Index(bones, k + 1), "ModelToBone");
      Matrix4& slot = out.boneSlots[k];
      for (int r = 0; r < 4; ++r) {
        const int row = raw.Index(rows, r + 1);
        const std::array<float, 4> v = raw.Floats<4>(row);
        if (!Finite(v)) return Fail("a ModelToBone value is not finite");
        for (int c = 0; c < 4; ++c) slot.m[r][c] = v[size_t(c)];
      }
      // Drops what this bone left on the stack but keeps the Bones table, so that the stack does
      // not grow with each pass. The other readers do the same in their loops.
      lua_settop(raw.L, bones);
    }
    return true;
  }

  bool Segments(RagdollSkeleton& out) {
    StackGuard guard(raw.L);
    const int segments = raw.Global("Segments");
    for (int s = 0; s < RagdollSkeleton::kSegments; ++s) {
      const char* name = RagdollSkeleton::kSegmentNames[s];
      const int segment = raw.Field(segments, name);
      if (!raw.IsTable(segment)) return Fail(std::string("segment ") + name + " is not a table");
      if (!ReadTransform(raw, segment, out.rest[s])) return Fail(std::string("segment ") + name + " is not finite");
      const int bone = raw.Int(segment, "BoneIndex");
      if (bone < 1 || bone > RagdollSkeleton::kSegments) return Fail(std::string("BoneIndex of ") + name + " outside 1-11");
      // The file counts bones from 1 and the code from 0, so BoneIndex 11 becomes slot 10.
      out.boneIndex[s] = bone - 1;
      const std::array<float, 3> d = raw.Floats<3>(segment, "Dimension");
      // The reciprocals of the mass and the inertia are taken.
      if (!(d[0] > 0 && d[1] > 0 && d[2] > 0) || !Finite(d))
        return Fail(std::string("Dimension of ") + name + " not positive");
      out.dimension[s] = ToVector(d);
      out.mass[s] = raw.Number(segment, "Mass");
      if (!(out.mass[s] > 0) || !std::isfinite(out.mass[s])) return Fail(std::string("Mass of ") + name + " not positive");
      // The bone slot maps a model point into the segment's rest frame.
      Matrix4& slot = out.boneSlots[out.boneIndex[s]];
      Matrix4 frame;
      Matrix4::MultiplyAffine(frame, out.rest[s], slot);
      // Rewrites in place the ModelToBone matrix that Bones stored, so Bones must have run before.
      // The slot is both input and output, hence the copy.
      Matrix4::MultiplyInverseRigid(slot, Matrix4(slot), frame);
      lua_settop(raw.L, segments);
    }
    return true;
  }

  bool Poses(RagdollSkeleton& out) {
    StackGuard guard(raw.L);
    const int poses = raw.Global("EjectPoseSegments");
    const size_t n = raw.Length(poses);
    // Fewer than eight poses are accepted and filled up below; more would run past the array.
    if (n > size_t(RagdollSkeleton::kPoses)) return Fail("more than 8 eject poses");
    for (size_t p = 0; p < n; ++p) {
      const int pose = raw.Index(poses, int(p) + 1);
      for (int s = 0; s < RagdollSkeleton::kSegments; ++s) {
        const int segment = raw.Field(pose, RagdollSkeleton::kSegmentNames[s]);
        if (!ReadTransform(raw, segment, out.ejectPoses[p][s])) return Fail("an eject pose is not finite");
        lua_settop(raw.L, pose);
      }
      lua_settop(raw.L, poses);
    }
    // The eject draw picks any of the eight slots, so none may stay empty. With three poses in the
    // file, slots 3 to 7 repeat the first one, which then comes up for six of the eight draws;
    // with none, all use the rest pose read by Segments.
    for (size_t p = n; p < size_t(RagdollSkeleton::kPoses); ++p)
      for (int s = 0; s < RagdollSkeleton::kSegments; ++s)
        out.ejectPoses[p][s] = n == 0 ? out.rest[s] : out.ejectPoses[0][s];
    return true;
  }

  bool Constraints(RagdollSkeleton& out) {
    StackGuard guard(raw.L);
    const int constraints = raw.Global("Constraints");
    const size_t n = raw.Length(constraints);
    if (n > size_t(RagdollSkeleton::kMaxConstraints)) return Fail("more than 10 constraints");
    out.constraintCount = int(n);
    for (size_t i = 0; i < n; ++i) {
      RagdollConstraint& c = out.constraints[i];
      const int entry = raw.Index(constraints, int(i) + 1);
      c.parent = raw.Int(entry, "ParentId");
      c.child = raw.Int(entry, "ChildId");
      // These ids count from 0, unlike BoneIndex. They index the segment array when the joints are
      // built, so a value outside it must stop here.
      for (int id : {c.parent, c.child})
        if (id < 0 || id >= RagdollSkeleton::kSegments) return Fail("ParentId or ChildId outside 0-10");
      if (c.parent == c.child) return Fail("a constraint joins a segment to itself");
      const int joint = raw.Field(entry, "Joint");
      c.type = raw.Int(joint, "Type");
      const std::array<float, 3> anchor = raw.Floats<3>(joint, "Position"), force = raw.Floats<3>(joint, "MaxForce"),
                                 axis1 = raw.Floats<3>(joint, "Axis1");
      const std::array<float, 2> limit1 = raw.Floats<2>(joint, "Limit1");
      if (!Finite(anchor) || !Finite(force) || !Finite(axis1) || !Finite(limit1)) return Fail("a constraint is not finite");
      c.anchor = ToVector(anchor);
      c.motorForce = ToVector(force);
      c.axis1 = ToVector(axis1);
      // The file gives limits in degrees and the joint stops take radians: 90 becomes about 1.571.
      c.limit1[0] = limit1[0] * kDegreesToRadians;
      c.limit1[1] = limit1[1] * kDegreesToRadians;
      // A hinge turns about one axis, so Axis2 and Limit2 are read for ball joints alone and a
      // hinge entry may leave them out.
      if (c.type == RagdollConstraint::kBall) {
        const std::array<float, 3> axis2 = raw.Floats<3>(joint, "Axis2");
        const std::array<float, 2> limit2 = raw.Floats<2>(joint, "Limit2");
        if (!Finite(axis2) || !Finite(limit2)) return Fail("a constraint is not finite");
        c.axis2 = ToVector(axis2);
        c.limit2[0] = limit2[0] * kDegreesToRadians;
        c.limit2[1] = limit2[1] * kDegreesToRadians;
      }
      lua_settop(raw.L, constraints);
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
  // For a limb of 0.1 by 0.1 by 1.0 the terms are 0.0842, 0.0842 and 0.0017; the floor is 0.0084,
  // so just the last one, about the long axis, is raised.
  const float floor = 0.1f * std::fmax(inertia.x, std::fmax(inertia.y, inertia.z));
  for (int i = 0; i < 3; ++i)
    if (inertia[i] < floor) inertia[i] = floor;
  shape.SetUnitInertia(inertia);
}

}  // namespace

// On failure out may be partly filled and must not be used; error then says why.
bool ParseRagdollSkeleton(ScriptState& state, RagdollSkeleton& out, std::string& error) {
  Reader r{RawTableReader{state.State()}, error};
  if (!r.Bones(out) || !r.Segments(out) || !r.Poses(out) || !r.Constraints(out)) return false;
  for (int s = 0; s < RagdollSkeleton::kSegments; ++s) {
    SetShape(out.dimension[s], out.shapes[s]);
    // The step divides by the mass and the inertia.
    const Vector3& i = out.shapes[s].unitInertiaInverse;
    // A value can be positive and still too small to invert: a mass of 1e-39 passes the earlier
    // check, but its reciprocal overflows a float to infinity.
    if (!std::isfinite(1.0f / out.mass[s]) || !std::isfinite(i.x) || !std::isfinite(i.y) || !std::isfinite(i.z))
      return r.Fail(std::string("segment ") + RagdollSkeleton::kSegmentNames[s] + " too small");
  }
  return true;
}

// Names match without regard to case. Each call must be paired with one Release: a hit adds a
// reference here, while a new skeleton starts with the count it was built with.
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

// A null or unknown pointer matches no entry and changes nothing. The last release destroys the
// skeleton with its shapes, so no body may still point at them.
void RagdollSkeleton::Release(RagdollSkeleton* skeleton) {
  auto& definitions = Definitions();
  for (auto it = definitions.begin(); it != definitions.end(); ++it) {
    if (it->get() != skeleton || !skeleton) continue;
    // Erasing invalidates the iterator, so the loop must end right after it.
    if (--skeleton->refCount <= 0) definitions.erase(it);
    return;
  }
}

size_t RagdollSkeleton::Count() { return Definitions().size(); }

}  // namespace vv
