// Runs bytes as the props' script "data/global/dynamics/dynamic_objects.qed"
// and reads its bonus tables as the track's load does: every factor and
// price stays a number from 0 to the most a bonus may be worth, since the
// prices feed every player's nitro.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDataFile.h"
#include "script/ScriptState.h"
#include "world/BonusTables.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(argc, argv, "bonus-tables",
                               "BonusTypeMayhem = { 1, 1.5, 2, 0.5, 1, 1, 3, 1, 1 }\n"
                               "BonusTypePrice = { 0.01, 0.02, 0.05, 0.01, 0, 0.1, 0.2, 0.01, 0.5 }\n"
                               "Crate = { Type = 1, Mass = 20, BonusType = 2 }\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr const char* kPath = "data/global/dynamics/dynamic_objects.qed";
  if (!vv::fuzz::PrepareDataFile(kPath, data, size)) return 0;
  vv::ResetBonusTables();
  try {
    vv::ScriptState script("unnamed");
    script.RunFile(kPath, 0);
    vv::ReadBonusTables(script.State(), kPath);
  } catch (const vv::fuzz::Fatal&) {
    return 0;
  }
  for (int i = 0; i < vv::kBonusTypeCount; ++i)
    for (float v : {vv::bonusTables.mayhem[i], vv::bonusTables.price[i]})
      if (!(v >= 0.0f && v <= vv::kMaxBonusValue)) std::abort();
  return 0;
}
