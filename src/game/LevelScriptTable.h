#pragma once

// Stand-in: the GameFlow script table's level accessors over the host's `Levels`.
// Reads the level list "data/scripts/levels.qed" into a state of its own on
// first use and answers from its `Levels` table (level numbers from 1).

#include <memory>

#include "world/LevelTable.h"

namespace vv {

class ScriptState;

class LevelScriptTable : public LevelTable {
 public:
  static constexpr const char* kLevelsFile = "data/scripts/levels.qed";

  LevelScriptTable();
  ~LevelScriptTable() override;

  std::optional<std::string> GetLevelName(int level) override { return Field(level, "Name"); }
  std::optional<std::string> GetLevelTrackPath(int level) override { return Field(level, "TrackPath"); }
  std::optional<std::string> GetLevelGfxSetPath(int level) override { return Field(level, "GfxSetPath"); }
  std::optional<std::string> GetLevelStagePath(int level) override { return Field(level, "StagePath"); }

 private:
  std::optional<std::string> Field(int level, const char* name);

  std::unique_ptr<ScriptState> state_;
};

}  // namespace vv
