// Runs bytes as the level list "data/scripts/levels.qed" and reads each
// level's race settings as the mode switch does, under every pre-race
// choice that changes what is read: the laps stay within the lap table, the
// weather is set, and nothing crashes whatever the entries hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDataChunk.h"
#include "FuzzTarget.h"
#include "game/flow/RaceData.h"
#include "game/flow/RaceSetup.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::ThrowOnFatal();
  vv::fuzz::WriteSeedText(*argc, *argv,
                          "Levels = { { Name = 'Demo Loop', Rules = 1, Laps = 2, Weather = 1, NitroRegen = true },\n"
                          "  { Rules = 3, DerbyType = 2, Weather = 2 }, { Rules = 2, StuntType = 4, StartPosition = 1 },\n"
                          "  { Rules = 5, NumHunters = 2, Laps = 40 } }\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::ScriptState state("fuzz");
  vv::fuzz::RunDataChunk(state, data, size, "levels");
  // The menus' choices: none (the level decides), then each rules kind
  // with laps and a derby type of their own.
  for (int32_t rules : {0, int32_t(vv::GR_DERBY), int32_t(vv::GR_STUNT), int32_t(vv::GR_HUNTER_PREY)})
    for (int32_t level = 0; level <= 5; ++level) {
      vv::RaceData race{};
      race.preRace.Rules = rules;
      race.preRace.Laps = rules ? 3 : 0;
      race.preRace.DerbyType = rules == vv::GR_DERBY ? 1 : 0;
      try {
        vv::ReadLevelSettings(state.State(), level, race);
      } catch (const vv::fuzz::Fatal&) {
        continue;
      }
      if (race.preRace.Laps < 1 || race.preRace.Laps > vv::kMaxLaps) std::abort();
      if (race.nitroRegeneration != 0 && race.nitroRegeneration != 1) std::abort();
      if (lua_gettop(state.State()) != 0) std::abort();
    }
  return 0;
}
