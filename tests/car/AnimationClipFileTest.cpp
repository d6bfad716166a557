/*
 * Checks the byte layout of an animation clip and the reasons for which its parser refuses one. A
 * helper builds a small valid clip of two bones, the writer turns it into bytes, and the parser
 * reads those bytes back. The refusal test spoils one thing in a new copy of that clip per case
 * and then looks for the reason in the error text. The tests share no state beyond the helper, so
 * a change to its numbers shifts the offsets and limits expected in both.
 */
#include <gtest/gtest.h>

#include "car/AnimationClipFile.h"
#include "core/LittleEndian.h"

namespace vv {
namespace {

// The root's parent is left at its default, which the layout test reads back as -1.
AnimationClipFile TwoBones() {
  // Keys at 0, 40 and 80 ms on one bone and 0, 20 ms on the other.
  AnimationClipFile clip;
  clip.lead = 7;
  clip.start = 0;
  clip.end = 100;
  clip.timeScale = 1000;
  AnimationBoneTrack root, child;
  for (int t : {0, 40, 80}) root.keys.push_back({t, {1, 2, 3}, {0, 0, 0, 1}});
  child.parent = 0;
  child.inverseBind.SetTranslation({0, -1, 0});
  for (int t : {0, 20}) child.keys.push_back({t, {0, 1, 0}, {0, 0.7071068f, 0, 0.7071068f}});
  clip.bones = {root, child};
  return clip;
}

TEST(AnimationClipFile, WritesTheFieldsInFileOrder) {
  const std::vector<uint8_t> bytes = WriteAnimationClipFile(TwoBones());
  // A header of five 32-bit words, then per bone a key count, a parent and a 64-byte matrix, and
  // 32 bytes per key (time, three position floats, four rotation floats): 20 + 144 + 160 = 324.
  ASSERT_EQ(bytes.size(), 20u + 2 * (8 + 64) + 5 * 32);
  EXPECT_EQ(LoadLE32(&bytes[0]), 7u);    // leading word
  EXPECT_EQ(LoadLE32(&bytes[4]), 2u);    // bones
  EXPECT_EQ(LoadLE32(&bytes[8]), 0u);    // start
  EXPECT_EQ(LoadLE32(&bytes[12]), 100u);  // end
  EXPECT_EQ(LoadLE32(&bytes[16]), 1000u);  // time scale
  EXPECT_EQ(LoadLE32(&bytes[20]), 3u);   // first bone: keys, parent -1
  EXPECT_EQ(LoadLE32(&bytes[24]), 0xFFFFFFFFu);
  // Skips the header, the first bone's counts and matrix and its first key, so offset 124 holds
  // the second key's time.
  const size_t secondKey = 20 + 8 + 64 + 32;
  EXPECT_EQ(LoadLE32(&bytes[secondKey]), 40u);

  AnimationClipFile back;
  std::string error;
  ASSERT_TRUE(ParseAnimationClipFile(bytes.data(), bytes.size(), back, error)) << error;
  // Comparing the rewritten bytes covers the fields that are not checked one by one.
  EXPECT_EQ(WriteAnimationClipFile(back), bytes);
  EXPECT_EQ(back.bones[1].parent, 0);
  EXPECT_EQ(back.bones[1].inverseBind, TwoBones().bones[1].inverseBind);
  // The keys lie at 0, 20, 40 and 80 ms, so a step of 20 ms lands on all of them.
  EXPECT_EQ(ClipIndexStep(back), 20);
}

TEST(AnimationClipFile, RefusesClipsTheSamplerCannotIndex) {
  struct Case {
    const char* what;  // the reason given
    void (*spoil)(AnimationClipFile&);
  };
  // For "too large", the step of 20 ms gives kMaxClipRows + 1 rows, one over the limit.
  const Case cases[] = {
      {"bad bone count", [](AnimationClipFile& c) { c.bones.clear(); }},
      {"bad bone count", [](AnimationClipFile& c) { c.bones.resize(kMaxClipBones + 1, c.bones[0]); }},
      {"bad key count", [](AnimationClipFile& c) { c.bones[1].keys.clear(); }},
      {"bad key count", [](AnimationClipFile& c) { c.bones[0].keys.resize(kMaxClipKeys + 1); }},
      {"do not increase", [](AnimationClipFile& c) { c.bones[0].keys[2].time = 40; }},
      {"do not increase", [](AnimationClipFile& c) { c.bones[0].keys[0].time = -5; }},
      {"parent out of range", [](AnimationClipFile& c) { c.bones[1].parent = 2; }},
      {"loop", [](AnimationClipFile& c) { c.bones[0].parent = 1; }},
      {"loop", [](AnimationClipFile& c) { c.bones[1].parent = 1; }},
      {"ends before", [](AnimationClipFile& c) { c.end = c.start; }},
      {"no time step",
       [](AnimationClipFile& c) {
         // With one key per bone there is no gap between keys to take a step from.
         c.bones[0].keys.resize(1);
         c.bones[1].keys.resize(1);
       }},
      {"too large", [](AnimationClipFile& c) { c.end = 20 * kMaxClipRows; }},
      {"not finite", [](AnimationClipFile& c) { c.bones[1].keys[1].rotation.w = INFINITY; }},
  };
  for (const Case& c : cases) {
    AnimationClipFile clip = TwoBones();
    c.spoil(clip);
    // The writer must pass a spoiled clip through unchecked, or the parser would never get to
    // refuse it.
    const std::vector<uint8_t> bytes = WriteAnimationClipFile(clip);
    AnimationClipFile back;
    std::string error;
    EXPECT_FALSE(ParseAnimationClipFile(bytes.data(), bytes.size(), back, error)) << c.what;
    EXPECT_NE(error.find(c.what), std::string::npos) << c.what << ": " << error;
  }
  const std::vector<uint8_t> bytes = WriteAnimationClipFile(TwoBones());
  AnimationClipFile back;
  std::string error;
  // The size must match exactly: one byte less fails, and so does one byte more.
  EXPECT_FALSE(ParseAnimationClipFile(bytes.data(), bytes.size() - 1, back, error));
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(ParseAnimationClipFile(longer.data(), longer.size(), back, error));
  EXPECT_EQ(error, "bytes after the last bone");
}

}  // namespace
}  // namespace vv
