#pragma once

// A level table whose every level is the demo loop of the demo archive.

#include <optional>
#include <string>

#include "world/LevelTable.h"

namespace vv::test {

class DemoLoopLevel : public LevelTable {
 public:
  std::optional<std::string> GetLevelName(int) override { return "Demo Loop"; }
  std::optional<std::string> GetLevelTrackPath(int) override { return "data/tracks/demo/demo1/"; }
  std::optional<std::string> GetLevelGfxSetPath(int) override { return "data/tracks/demo/"; }
  std::optional<std::string> GetLevelStagePath(int) override { return "data/tracks/demo/demo1/a/"; }
};

}  // namespace vv::test
