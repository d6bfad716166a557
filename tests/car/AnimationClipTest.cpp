/*
 * Checks how a clip turns a time into keys and poses, and how the cache shares loaded clips. A
 * clip cuts its span into rows of one fixed step and notes for each row the key that each bone
 * uses; sampling picks a row by mode and time, then composes the bones from the root down. The key
 * positions carry the key's time, so expected poses can be worked out by hand. The cache tests
 * compare its count with the one taken at their start, because the cache is shared by the whole
 * program.
 */
#include <gtest/gtest.h>

#include <string>

#include "FatalTrap.h"
#include "car/AnimationClip.h"
#include "car/ClipCache.h"
#include "../support/TempDir.h"

namespace vv {
namespace {

// One bone keyed at 0, 40 and 80 ms and a child keyed at 0 and 20 ms; each
// key's x position is its time, so a sample shows which key it took.
AnimationClipFile Keyed(int32_t start = 0, int32_t end = 100) {
  AnimationClipFile clip;
  clip.start = start;
  clip.end = end;
  clip.timeScale = 1000;
  AnimationBoneTrack root, child;
  for (int t : {0, 40, 80}) root.keys.push_back({t, {float(t), 0, 0}, {0, 0, 0, 1}});
  child.parent = 0;
  for (int t : {0, 20}) child.keys.push_back({t, {float(t), 1, 0}, {0, 0, 0, 1}});
  clip.bones = {root, child};
  return clip;
}

TEST(AnimationClip, IndexTableHoldsTheLastKeyOfEachTimeSlot) {
  // The rows stand for 0, 20, 40, 60, 80 and 100 ms. The root's keys at 0, 40 and 80 therefore
  // last two rows each, while the child stays on its second key from row 1 on.
  AnimationClip clip(Keyed());
  EXPECT_EQ(clip.Step(), 20);
  EXPECT_EQ(clip.Rows(), 100 / 20 + 1);
  const uint8_t root[] = {0, 0, 1, 1, 2, 2}, child[] = {0, 1, 1, 1, 1, 1};
  for (uint32_t r = 0; r < 6; ++r) {
    EXPECT_EQ(clip.KeyAt(r, 0), root[r]) << r;
    EXPECT_EQ(clip.KeyAt(r, 1), child[r]) << r;
  }
}

TEST(AnimationClip, SamplingModesPickTheirRows) {
  AnimationClip clip(Keyed());
  struct Case {
    int mode;
    float t;
    uint32_t row;
  };
  // A fraction is taken of the 100 ms span, while a scaled time is multiplied by the time scale of
  // 1000. Half the span is 50 ms, which falls in row 2 (40 to 59 ms).
  const Case cases[] = {
      {AnimationClip::kFraction, 0.0f, 0},
      {AnimationClip::kFraction, 1.0f, 4},   // floor(99) / 20
      {AnimationClip::kFraction, 1.5f, 4},   // clamped to 1
      {AnimationClip::kFraction, -3.0f, 0},
      {AnimationClip::kFractionLoop, 1.0f, 0},  // time 100 wraps to 0
      {AnimationClip::kFractionLoop, 0.5f, 2},
      {AnimationClip::kScaled, 0.06f, 3},       // 60 ms
      {AnimationClip::kScaled, 0.12f, 0},       // 120 ms: row 6 of 6 wraps
      {AnimationClip::kScaledLoop, 0.145f, 2},  // 145 ms wraps to 45
      {7, 0.5f, 0},                             // unknown mode: time 0
      {AnimationClip::kScaled, 1e30f, 0},       // saturated, never undefined
      {AnimationClip::kFractionLoop, NAN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(clip.RowOf(c.mode, c.t), c.row) << c.mode << " " << c.t;
}

TEST(AnimationClip, SampleComposesFromTheRootsAndAppliesTheInverseBind) {
  AnimationClipFile file = Keyed();
  file.bones[1].inverseBind.SetTranslation({0, 0, -5});
  AnimationClip clip(std::move(file));
  Matrix4 parent;
  parent.SetTranslation({100, 0, 0});
  Matrix4 out[2];
  // The root lands at 100 + 80 = 180 and the child 20 further on, at 200.
  clip.Sample(AnimationClip::kFraction, 1.0f, parent, out);  // row 4: keys 80 and 20
  EXPECT_EQ(out[0].Translation(), (Vector3{180, 0, 0}));
  // The child's key, then its parent's world, then its inverse bind first.
  EXPECT_EQ(out[1].Translation(), (Vector3{200, 1, -5}));
  clip.Sample(AnimationClip::kFraction, 1.5f, parent, out);
  EXPECT_EQ(out[0].Translation(), (Vector3{180, 0, 0}));
}

TEST(AnimationClip, ABoneBeforeItsFirstKeySamplesThatKey) {
  AnimationClipFile file = Keyed();
  // The time is moved first and its new value copied to x, so x still tells which key was taken.
  for (AnimationKey& k : file.bones[1].keys) k.position.x = float(k.time += 50);  // keys at 50 and 70
  AnimationClip clip(std::move(file));
  // The table marks the missing key instead of naming key 0, and sampling has to turn that mark
  // into the first key.
  EXPECT_EQ(clip.KeyAt(0, 1), AnimationClip::kNoKey);
  Matrix4 out[2];
  clip.Sample(AnimationClip::kFraction, 0.0f, Matrix4::Identity(), out);
  EXPECT_EQ(out[1].Translation(), (Vector3{50, 1, 0}));
}

// A clip whose span passes the int range (found by the fuzz target).
TEST(AnimationClip, SpansBeyondTheIntRangeIndexAndSample) {
  // The span is 4,000,000,000, more than a 32-bit signed int can hold, so end minus start has to
  // be worked out in a wider type.
  AnimationClipFile file = Keyed(-2000000000, 2000000000);
  file.bones[0].keys = {{0, {1, 0, 0}, {0, 0, 0, 1}}, {1500000000, {2, 0, 0}, {0, 0, 0, 1}}};
  file.bones[1].keys = {{0, {3, 0, 0}, {0, 0, 0, 1}}};
  std::vector<uint8_t> bytes = WriteAnimationClipFile(file);
  std::string error;
  std::unique_ptr<AnimationClip> clip = AnimationClip::FromBytes(bytes.data(), bytes.size(), error);
  ASSERT_TRUE(clip) << error;
  EXPECT_EQ(clip->Step(), 1500000000);
  // Two whole steps of 1,500,000,000 fit in the span, and the row at the start makes three.
  EXPECT_EQ(clip->Rows(), 3);
  Matrix4 out[2];
  for (int mode = 0; mode < 4; ++mode) {
    EXPECT_LT(clip->RowOf(mode, 1.0f), 3u);
    clip->Sample(mode, 1.0f, Matrix4::Identity(), out);
  }
}

TEST(ClipCache, NamesInAnyCaseShareOneClipUntilTheLastRelease) {
  test::TempDir dir;
  const std::vector<uint8_t> bytes = WriteAnimationClipFile(Keyed());
  const std::string path = dir.Write("hands.qsa", std::string(bytes.begin(), bytes.end()));
  std::string upper = path;
  // The last nine characters are the file name, so the folder keeps its case.
  upper.replace(upper.size() - 9, 9, "HANDS.QSA");
  const size_t before = ClipCache::Count();
  AnimationClip* a = ClipCache::Get(path.c_str());
  AnimationClip* b = ClipCache::Get(upper.c_str());
  EXPECT_EQ(a, b);
  EXPECT_EQ(ClipCache::Count(), before + 1);
  // The second Get still holds the clip, so the first Release must not drop it.
  ClipCache::Release(a);
  EXPECT_EQ(ClipCache::Count(), before + 1);
  ClipCache::Release(b);
  EXPECT_EQ(ClipCache::Count(), before);
  ClipCache::Release(nullptr);
}

TEST(ClipCache, ARefusedClipIsFatalNamingTheFile) {
  test::TempDir dir;
  AnimationClipFile file = Keyed();
  // The child becomes its own parent, the shortest loop there is.
  file.bones[1].parent = 1;
  const std::vector<uint8_t> bytes = WriteAnimationClipFile(file);
  const std::string path = dir.Write("loop.qsa", std::string(bytes.begin(), bytes.end()));
  const size_t before = ClipCache::Count();
  EXPECT_FATAL(ClipCache::Get(path.c_str()), ("Invalid animation clip<" + path + ">: bone parents form a loop").c_str());
  // A refused clip must leave no entry behind, or a later Get could find it.
  EXPECT_EQ(ClipCache::Count(), before);
}

}  // namespace
}  // namespace vv
