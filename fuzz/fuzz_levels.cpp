// Runs bytes as the level list "data/scripts/levels.qed" and asks it what
// the track load asks: each level's name and folders, the stage path split
// into its level, stage and variant folders (or refused with its reason),
// and the race settings a level gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzDataFile.h"
#include "game/LevelScriptTable.h"
#include "game/flow/RaceData.h"
#include "game/flow/RaceSetup.h"
#include "script/ScriptState.h"
#include "world/RaceTrack.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(argc, argv, "levels",
                               "Levels = { { Name = 'Demo Loop', Rules = 1, Laps = 2, Weather = 1,\n"
                               "  TrackPath = 'data/tracks/demo/', GfxSetPath = 'data/tracks/demo/',\n"
                               "  StagePath = 'data/tracks/demo/demo1/a/' } }\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!vv::fuzz::PrepareDataFile(vv::LevelScriptTable::kLevelsFile, data, size)) return 0;
  vv::LevelScriptTable levels;
  try {
    for (int level = 0; level <= 3; ++level) {
      (void)levels.GetLevelName(level);
      (void)levels.GetLevelTrackPath(level);
      (void)levels.GetLevelGfxSetPath(level);
      const std::string stage = levels.GetLevelStagePath(level).value_or(std::string());
      std::string names[3], error;
      if (vv::SplitStagePath(stage, names[0], names[1], names[2], error))
        for (const std::string& name : names)
          if (name.size() > 63) std::abort();
    }
  } catch (const vv::fuzz::Fatal&) {
  }
  // The race's settings of each level, every number range-checked: the
  // laps stay within the lap table.
  try {
    vv::ScriptState state("levels");
    if (state.RunFile(vv::LevelScriptTable::kLevelsFile, 0) == 0) {
      for (int level = 0; level <= 3; ++level) {
        vv::RaceData race{};
        vv::ReadLevelSettings(state.State(), level, race);
        if (race.preRace.Laps < 1 || race.preRace.Laps > vv::kMaxLaps) std::abort();
      }
    }
  } catch (const vv::fuzz::Fatal&) {
  }
  return 0;
}
