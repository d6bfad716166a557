/*
 * Checks the global current-track pointers, a new track's default state, the splitting of a stage
 * path and the fatal end of a load whose path is too short. The current track outlives a single
 * test: the default-state test expects it to be null on entry, so a test that left one set would
 * break it when both run in one process. The load test reaches through the level table the same
 * folder rule that the path cases check directly.
 */
#include <gtest/gtest.h>

#include "FatalTrap.h"
#include "WorldTestSupport.h"
#include "world/RaceTrack.h"

namespace vv {
namespace {

TEST(Track, CurrentTrackIsClearedWhenItsTrackIsDestroyed) {
  auto menu = std::make_unique<Track>();
  auto other = std::make_unique<Track>();
  SetCurrentTrack(menu.get());
  EXPECT_EQ(currentTrackServices, menu.get());
  other.reset();  // not the current one: nothing changes
  EXPECT_EQ(currentTrack, menu.get());
  menu.reset();
  EXPECT_EQ(currentTrack, nullptr);
  EXPECT_EQ(currentTrackServices, nullptr);
}

TEST(Track, StartsWithTheDefaultLightingAndNothingLoaded) {
  Track track;
  EXPECT_EQ(currentTrack, nullptr);  // construction alone does not make it current
  EXPECT_FLOAT_EQ(track.ambientSH[0][0], 0.4694f);
  EXPECT_FLOAT_EQ(track.ambientSH[1][3], -0.178375f);
  EXPECT_FLOAT_EQ(track.ambientSH[2][1], 0.691124f);
  EXPECT_EQ(track.sunLight.type, kNodeLight);
  EXPECT_EQ(track.sunLight.color[3], 1.0f);
  EXPECT_EQ(track.sunIntensity, 1.0f);
  EXPECT_EQ(track.bloomIntensity, 1.0f);
  EXPECT_TRUE(track.colorBloom);
  EXPECT_EQ(track.sunFrame, Matrix4::Identity());
  EXPECT_EQ(track.ambientColour, (std::array<float, 4>{}));
  EXPECT_FALSE(track.HasWaterPlane());
  EXPECT_EQ(track.GetCollisionMesh(), nullptr);
  EXPECT_EQ(track.GetPhysicsWorld(), nullptr);
}

TEST(Track, StagePathNamesLevelStageAndVariant) {
  // Names of 63 characters pass and 64 fail, which pins the longest accepted name. These strings
  // must outlive the table, since a case keeps long63.c_str().
  const std::string long63(63, 'n'), long64(64, 'n');
  struct Case {
    std::string path;
    bool ok;
    const char *level, *stage, *variant;
  } cases[] = {
      {"data/Tracks/Forest/Forest1/A/", true, "Forest", "Forest1", "A"},
      {"data\\tracks\\demo/demo1\\a\\", true, "demo", "demo1", "a"},
      {"data/tracks/demo/demo1/a/extra/", true, "demo", "demo1", "a"},
      {"data/tracks/" + long63 + "/s/v/", true, long63.c_str(), "s", "v"},
      {"data/tracks/demo/demo1/a", false, "", "", ""},  // the variant ends at no separator
      {"data/tracks/demo/", false, "", "", ""},
      {"", false, "", "", ""},
      {"data/tracks/" + long64 + "/s/v/", false, "", "", ""},
      {"data/tracks/l/s/" + long64 + "/", false, "", "", ""},
  };
  // A folder counts once a separator closes it: data/tracks/demo/demo1/a closes four, while a
  // trailing slash makes five. Folders after the fifth are ignored.
  for (const Case& c : cases) {
    std::string level, stage, variant, error;
    EXPECT_EQ(SplitStagePath(c.path, level, stage, variant, error), c.ok) << c.path;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(stage, c.stage);
    EXPECT_EQ(variant, c.variant);
  }
}

TEST(Track, LoadOfALevelWithABadStagePathIsFatalNamingTheLevel) {
  test::FakeLevelsInstalled levels;
  // Three closed folders, two short of the five needed. Entry 5 is left unset, so its message
  // shows an empty name and path.
  test::FakeLevels::Entries()[2] = {"Short", "data/tracks/short/"};
  EXPECT_FATAL(Track::Load(2, 1, 0, nullptr),
               "Level 2 (Short): the stage path 'data/tracks/short/' has fewer than five folders");
  // The track that was being built is gone, and with it the current track.
  EXPECT_EQ(currentTrack, nullptr);
  EXPECT_FATAL(Track::Load(5, 1, 0, nullptr), "Level 5 (): the stage path '' has fewer than five folders");
}

}  // namespace
}  // namespace vv
