/*
 * Installs a script-backed level table, then checks a fixed set of demo levels for name, stage
 * folder and the parts that folder splits into, and checks that numbers outside the list give no
 * path. The working directory and the installed table type are both process-wide, so they are set
 * before the table is acquired and put back after its handle is gone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/RefCounted.h"
#include "game/LevelScriptTable.h"
#include "world/RaceTrack.h"

namespace vv {
namespace {

// The demo game's level list, read from its archive sources as the game
// reads it from the archive.
TEST(LevelScriptTable, DemoLevelsNameTheirStageFolders) {
  const char* root = std::getenv("VELVANE_SOURCE_DIR");
  // Stops here on an unset variable, before a null pointer reaches std::string and before any
  // shared state has changed.
  ASSERT_TRUE(root);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::string(root) + "/demo/archive");
  LevelTable::Install<LevelScriptTable>();
  {
    // The inner block ends this handle's life before the table type is uninstalled and the
    // directory restored.
    Acquired<LevelTable> levels;
    // Several levels may share one stage: 1, 6 and 7 all name demo1. For
    // "data/tracks/stunt/curling/a/" the expected level folder is "stunt".
    struct Case {
      int level;
      const char *name, *stage, *levelFolder;
    } cases[] = {{1, "Demo Loop", "data/tracks/demo/demo1/a/", "demo"},
                 {2, "Demo Arena", "data/tracks/arena/arena1/a/", "arena"},
                 {3, "Stunt High Jump", "data/tracks/stunt/stunt1/a/", "stunt"},
                 {4, "Stunt Bowling", "data/tracks/stunt/stunt2/a/", "stunt"},
                 {5, "Arena Survival", "data/tracks/arena/arena1/a/", "arena"},
                 {6, "Demo Loop Hunter Prey", "data/tracks/demo/demo1/a/", "demo"},
                 {7, "Demo Test Drive", "data/tracks/demo/demo1/a/", "demo"},
                 {8, "Arena Frag", "data/tracks/arena/arena1/a/", "arena"},
                 {9, "Stunt Curling", "data/tracks/stunt/curling/a/", "stunt"},
                 {15, "Stunt Royal Flush", "data/tracks/stunt/royalflush/a/", "stunt"},
                 {20, "Stunt Soccer", "data/tracks/stunt/soccer/a/", "stunt"},
                 {21, "Demo Hills", "data/tracks/hills/hills1/a/", "hills"},
                 {22, "Demo Hills Hunter Prey", "data/tracks/hills/hills1/a/", "hills"},
                 {23, "Demo Sprint", "data/tracks/demo/sprint1/a/", "demo"}};
    for (const Case& c : cases) {
      EXPECT_EQ(levels->GetLevelName(c.level), c.name);
      EXPECT_EQ(levels->GetLevelStagePath(c.level), c.stage);
      std::string level, stage, variant, error;
      EXPECT_TRUE(SplitStagePath(*levels->GetLevelStagePath(c.level), level, stage, variant, error)) << error;
      EXPECT_EQ(level, c.levelFolder);
      // Only the presence of these two paths is checked, not their text.
      EXPECT_TRUE(levels->GetLevelTrackPath(c.level).has_value());
      EXPECT_TRUE(levels->GetLevelGfxSetPath(c.level).has_value());
    }
    // 24 lies just past the highest level in the cases, 23.
    EXPECT_EQ(levels->GetLevelStagePath(24), std::nullopt);
    EXPECT_EQ(levels->GetLevelStagePath(0), std::nullopt);
    EXPECT_EQ(levels->GetLevelStagePath(-1), std::nullopt);
  }
  LevelTable::Install(nullptr);
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace vv
