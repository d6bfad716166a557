#pragma once

// The game's level table (installed by main.cpp; the track load, the race
// screen and the network results ask it): runs the level list
// "data/scripts/levels.qed" in a state of its own for each question (the
// script heap may be wiped between races, so no state is kept) and answers
// from its `Levels` table (level numbers from 1). The mode switch reads the
// same list's race settings through ReadLevelSettings (game/flow/RaceSetup.h).

#include "world/LevelTable.h"

namespace vv {

class LevelScriptTable : public LevelTable {
 public:
  static constexpr const char* kLevelsFile = "data/scripts/levels.qed";

  std::optional<std::string> GetLevelName(int level) override { return Field(level, "Name"); }
  std::optional<std::string> GetLevelTrackPath(int level) override { return Field(level, "TrackPath"); }
  std::optional<std::string> GetLevelGfxSetPath(int level) override { return Field(level, "GfxSetPath"); }
  std::optional<std::string> GetLevelStagePath(int level) override { return Field(level, "StagePath"); }

 private:
  std::optional<std::string> Field(int level, const char* name);
};

}  // namespace vv
