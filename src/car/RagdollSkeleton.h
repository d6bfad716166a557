#pragma once

// The driver's body for the rag-doll, read from its Lua data file: eleven
// boxes with mass, the skin bone each of them drives, up to eight poses in
// which the driver leaves the car, and up to ten joints between the boxes.
// Definitions are shared by file name (any letter case) and never change
// after loading. Main thread only.

#include <cstdint>
#include <string>

#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "physics/BodyShape.h"

namespace vv {

class ScriptState;

enum RagdollSegment : int {
  kSegmentHead = 0,
  kSegmentUpperTorso,
  kSegmentLowerTorso,
  kSegmentUpperArmL,
  kSegmentLowerArmL,
  kSegmentUpperArmR,
  kSegmentLowerArmR,
  kSegmentUpperLegL,
  kSegmentLowerLegL,
  kSegmentUpperLegR,
  kSegmentLowerLegR,
};

struct RagdollConstraint {
  static constexpr int32_t kBall = 0;
  static constexpr int32_t kHinge = 1;

  int32_t type = kBall;
  int32_t parent = 0, child = 0;  // segments
  Vector3 anchor;                 // in the rest pose's space
  Vector3 motorForce;             // per limited axis
  Vector3 axis1, axis2;
  float limit1[2] = {}, limit2[2] = {};  // low and high stop, radians
};

class RagdollSkeleton {
 public:
  static constexpr int kSegments = 11;
  static constexpr int kPoses = 8;
  static constexpr int kMaxConstraints = 10;
  static const char* const kSegmentNames[kSegments];

  // The definition of the file, read on the first request; each call is one
  // more holder. A missing file fails in the script host; a refused one is
  // fatal naming the file.
  static RagdollSkeleton* Get(const char* fileName);
  // One holder less; the last frees the definition. Null is ignored.
  static void Release(RagdollSkeleton* skeleton);
  static size_t Count();

  std::string name;
  int refCount = 1;
  int segmentCount = kSegments;
  int constraintCount = 0;
  Matrix4 rest[kSegments];
  // Per bone: a model point into the rest frame of its segment.
  Matrix4 boneSlots[kSegments];
  Matrix4 ejectPoses[kPoses][kSegments];
  BodyShape shapes[kSegments];
  Vector3 dimension[kSegments];
  float mass[kSegments] = {};
  int32_t boneIndex[kSegments] = {};  // 0-based
  RagdollConstraint constraints[kMaxConstraints];
};

// Reads the definition from the globals of a state that ran its file, with
// raw reads only (no metamethod runs, nothing raises a script error): false
// with the reason when "Bones" does not hold 11 entries, a segment is not a
// table, a "BoneIndex" is outside 1-11, a "Mass" or a "Dimension" is not
// positive, there are over 8 poses or 10 constraints, a "ParentId" or
// "ChildId" is outside 0-10 or joins a segment to itself, a number is not
// finite, or a segment is so small or light that its inverse mass or
// inertia is not finite. A missing number otherwise reads as 0.
bool ParseRagdollSkeleton(ScriptState& state, RagdollSkeleton& out, std::string& error);

}  // namespace vv
