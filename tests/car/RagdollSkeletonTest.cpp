/*
 * Checks how a rag-doll definition, written as script text, becomes a RagdollSkeleton.
 * Definition() builds a complete valid text and Parse() runs it in a new script state, then hands
 * that state to ParseRagdollSkeleton. Tests change one thing by appending script statements, so
 * whatever they don't mention keeps its valid value. The last test goes through files on disk
 * instead, where Get and Release share skeletons by reference count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "FatalTrap.h"
#include "car/RagdollSkeleton.h"
#include "script/ScriptState.h"
#include "../support/TempDir.h"

namespace vv {
namespace {

// A definition with every segment a 0.2 x 0.6 x 0.2 m box of 5 kg at x =
// its index, rotated a quarter turn about y, and one hinge; `extra` is run
// after it to change it.
std::string Definition(const std::string& extra = "") {
  std::string t = "Bones = {}\nfor k = 1, 11 do Bones[k] = { ModelToBone = { {1,0,0,0}, {0,1,0,0}, {0,0,1,0}, {0,0,0,1} } } end\n";
  t += "Segments = {}\n";
  // BoneIndex counts from 1 in the text, so segment s names bone s + 1; the parsed boneIndex
  // counts from 0.
  for (int s = 0; s < RagdollSkeleton::kSegments; ++s)
    t += std::string("Segments.") + RagdollSkeleton::kSegmentNames[s] +
         " = { Orientation = { 0, 0.7071068, 0, 0.7071068 }, Position = { " + std::to_string(s) +
         ", 1, 0 }, BoneIndex = " + std::to_string(s + 1) + ", Dimension = { 0.2, 0.6, 0.2 }, Mass = 5 }\n";
  // ParentId and ChildId count from 0, unlike BoneIndex, and the limits are in degrees.
  t += "Constraints = { { ParentId = 1, ChildId = 0, Joint = { Type = 1, Position = { 0, 1.5, 0 }, "
       "MaxForce = { 3, 4, 5 }, Axis1 = { 1, 0, 0 }, Limit1 = { -45, 90 } } } }\n";
  // Appended last, so its assignments override the tables built above.
  return t + extra + "\n";
}

// A pose table that puts every segment at (x, 2, 0).
std::string Pose(float x) {
  std::string t = "{";
  // The comma left after the last entry is legal in a Lua table.
  for (const char* name : RagdollSkeleton::kSegmentNames)
    t += std::string(name) + " = { Orientation = { 0, 0, 0, 1 }, Position = { " + std::to_string(x) + ", 2, 0 } }, ";
  return t + "}";
}

// The new state for each call keeps one definition's globals out of the next. EXPECT_EQ is used
// because the ASSERT macros need a function returning void.
bool Parse(const std::string& text, RagdollSkeleton& out, std::string& error) {
  ScriptState state("unnamed");
  EXPECT_EQ(state.RunBuffer(text.data(), text.size(), "skeleton"), kScriptOk);
  return ParseRagdollSkeleton(state, out, error);
}

TEST(RagdollSkeleton, ReadsSegmentsBoneSlotsShapesAndConstraints) {
  RagdollSkeleton s;
  std::string error;
  ASSERT_TRUE(Parse(Definition(), s, error)) << error;
  EXPECT_EQ(s.rest[3].Translation(), (Vector3{3, 1, 0}));
  // Row 0 of the matrix is where the segment's own x axis points in model space.
  EXPECT_NEAR(s.rest[3].m[0][2], -1.0f, 1e-6f);  // x turned to -z
  EXPECT_EQ(s.boneIndex[10], 10);
  EXPECT_EQ(s.mass[4], 5.0f);
  // The bone slot takes a model point into the segment's rest frame.
  const Vector3 p = s.boneSlots[3].TransformPoint({3, 1.5f, 1});
  // Relative to the segment at (3, 1, 0) the point is (0, 0.5, 1). The segment's x axis is model
  // -z, which gives -1, and its z axis is model +x, which gives 0.
  EXPECT_NEAR((p - Vector3{-1, 0.5f, 0}).Length(), 0.0f, 1e-5f);
  // 0.2 x 0.6 x 0.2: no term is below a tenth of the largest.
  EXPECT_EQ(s.shapes[0].box.halfExtents, (Vector3{0.1f, 0.3f, 0.1f}));
  // For a solid box of unit mass: x is (0.6² + 0.2²) / 12 = 0.03333 and y is (0.2² + 0.2²) / 12 =
  // 0.00667, whose inverse is 150.
  EXPECT_NEAR(s.shapes[0].unitInertia.x, 0.0333333f, 1e-6f);
  EXPECT_NEAR(s.shapes[0].unitInertia.y, 0.0066667f, 1e-6f);
  EXPECT_NEAR(s.shapes[0].unitInertiaInverse.y, 150.0f, 1e-2f);
  ASSERT_EQ(s.constraintCount, 1);
  const RagdollConstraint& c = s.constraints[0];
  EXPECT_EQ(c.type, RagdollConstraint::kHinge);
  EXPECT_EQ(c.parent, 1);
  EXPECT_EQ(c.motorForce, (Vector3{3, 4, 5}));
  // Degrees in the text, radians once parsed: -45 becomes -π/4 and 90 becomes π/2.
  EXPECT_FLOAT_EQ(c.limit1[0], -0.7853982f);
  EXPECT_FLOAT_EQ(c.limit1[1], 1.5707964f);
}

TEST(RagdollSkeleton, ThinSegmentsGetTheInertiaFloor) {
  RagdollSkeleton s;
  std::string error;
  ASSERT_TRUE(Parse(Definition("Segments.head.Dimension = { 1.0, 0.1, 0.1 }"), s, error)) << error;
  // The largest term is (1.0² + 0.1²) / 12 = 0.08417, so the floor is a tenth of it, 0.008417. The
  // long axis alone would give (0.1² + 0.1²) / 12 = 0.001667.
  EXPECT_NEAR(s.shapes[0].unitInertia.x, 0.008417f, 1e-6f);  // raised from 0.001667
  EXPECT_NEAR(s.shapes[0].unitInertia.y, 0.08417f, 1e-5f);
}

TEST(RagdollSkeleton, MissingEjectPosesAreFilledUpToEight) {
  RagdollSkeleton none, two;
  std::string error;
  ASSERT_TRUE(Parse(Definition(), none, error)) << error;
  // With no poses in the text, the rest pose fills each slot.
  for (const auto& pose : none.ejectPoses)
    for (int k = 0; k < RagdollSkeleton::kSegments; ++k) EXPECT_EQ(pose[k], none.rest[k]);
  ASSERT_TRUE(Parse(Definition("EjectPoseSegments = { " + Pose(7) + ", " + Pose(9) + " }"), two, error)) << error;
  EXPECT_EQ(two.ejectPoses[0][4].Translation(), (Vector3{7, 2, 0}));
  EXPECT_EQ(two.ejectPoses[1][4].Translation(), (Vector3{9, 2, 0}));
  // With some poses given, the free slots repeat the first one, not the rest pose or the last one
  // given.
  for (int p = 2; p < RagdollSkeleton::kPoses; ++p) EXPECT_EQ(two.ejectPoses[p][4], two.ejectPoses[0][4]) << p;
}

TEST(RagdollSkeleton, RefusesValuesTheRagdollCannotBuildFrom) {
  // Left without its closing brace, which the table below adds; nine poses are one more than fit.
  std::string nine = "EjectPoseSegments = {";
  for (int i = 0; i < 9; ++i) nine += Pose(float(i)) + ", ";
  const struct {
    std::string extra, reason;
  } cases[] = {
      {"Bones[11] = nil", "Bones does not hold 11 entries"},
      {"Bones[12] = Bones[1]", "Bones does not hold 11 entries"},
      {"Segments.head.BoneIndex = 0", "BoneIndex of head outside 1-11"},
      {"Segments.lower_leg_r.BoneIndex = 12", "BoneIndex of lower_leg_r outside 1-11"},
      {"Segments.upper_arm_l = nil", "segment upper_arm_l is not a table"},
      {"Segments = nil", "segment head is not a table"},
      {"Bones = 5", "Bones does not hold 11 entries"},
      // Reading runs no metamethod of the file's.
      {"Segments.head = nil setmetatable(Segments, { __index = function() error('no') end })",
       "segment head is not a table"},
      {"Segments.head.Mass = 0", "Mass of head not positive"},
      {"Segments.head.Mass = nil", "Mass of head not positive"},
      {"Segments.head.Dimension = { 0.2, 0, 0.2 }", "Dimension of head not positive"},
      {"Segments.head.Position = { 1/0, 0, 0 }", "segment head is not finite"},
      {"Segments.head.Dimension = { 1e-30, 1e-30, 1e-30 }", "segment head too small"},
      {nine + "}", "more than 8 eject poses"},
      {"for i = 2, 11 do Constraints[i] = Constraints[1] end", "more than 10 constraints"},
      {"Constraints[1].ChildId = 11", "ParentId or ChildId outside 0-10"},
      {"Constraints[1].ParentId = -1", "ParentId or ChildId outside 0-10"},
      {"Constraints[1].ChildId = 1", "a constraint joins a segment to itself"},
  };
  // The exact reason is compared, so a definition refused by a different check than the intended
  // one fails here.
  for (const auto& c : cases) {
    RagdollSkeleton s;
    std::string error;
    EXPECT_FALSE(Parse(Definition(c.extra), s, error)) << c.extra;
    EXPECT_EQ(error, c.reason) << c.extra;
  }
  // Ten constraints fit; no "Constraints" at all means no joints.
  RagdollSkeleton s;
  std::string error;
  // The same skeleton is parsed into twice, so the second parse must also bring the count of 10
  // back to 0.
  EXPECT_TRUE(Parse(Definition("for i = 2, 10 do Constraints[i] = Constraints[1] end"), s, error)) << error;
  EXPECT_EQ(s.constraintCount, 10);
  EXPECT_TRUE(Parse(Definition("Constraints = nil"), s, error)) << error;
  EXPECT_EQ(s.constraintCount, 0);
}

TEST(RagdollSkeleton, SharedByNameInAnyCaseAndFatalNamingARefusedFile) {
  test::TempDir dir;
  const std::string path = dir.Write("male.ini", Definition());
  std::string upper = path;
  // Only the file name, the last 8 characters, changes case; the folder part stays as it was.
  upper.replace(upper.size() - 8, 8, "MALE.INI");
  // Counts are compared with this starting value, so skeletons already held elsewhere don't
  // matter.
  const size_t before = RagdollSkeleton::Count();
  RagdollSkeleton* a = RagdollSkeleton::Get(path.c_str());
  RagdollSkeleton* b = RagdollSkeleton::Get(upper.c_str());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->refCount, 2);
  // The first release takes refCount from 2 to 1 and the skeleton stays listed; the second one
  // removes it.
  RagdollSkeleton::Release(a);
  EXPECT_EQ(RagdollSkeleton::Count(), before + 1);
  RagdollSkeleton::Release(b);
  EXPECT_EQ(RagdollSkeleton::Count(), before);

  const std::string bad = dir.Write("bad.ini", Definition("Segments.head.Mass = -1"));
  EXPECT_FATAL(RagdollSkeleton::Get(bad.c_str()), ("Invalid rag-doll skeleton<" + bad + ">: Mass of head not positive").c_str());
  // A refused file must leave no entry behind in the shared list.
  EXPECT_EQ(RagdollSkeleton::Count(), before);
}

}  // namespace
}  // namespace vv
