#pragma once

// A level table whose every level is the demo arena of the demo archive:
// a round floor with a pool of water, no split points.

#include <optional>
#include <string>

#include "world/LevelTable.h"

namespace vv::test {

class DemoArenaLevel : public LevelTable {
 public:
  std::optional<std::string> GetLevelName(int) override { return "Demo Arena"; }
  std::optional<std::string> GetLevelTrackPath(int) override { return "data/tracks/arena/"; }
  std::optional<std::string> GetLevelGfxSetPath(int) override { return "data/tracks/arena/"; }
  std::optional<std::string> GetLevelStagePath(int) override { return "data/tracks/arena/arena1/a/"; }
};

}  // namespace vv::test
