// Runs bytes as "data/scripts/handicap.qed" and reads each of its first
// levels as the race's load does; the catch-up's sums then run over gaps
// ahead and behind. A missing level leaves the catch-up neutral; nothing
// may fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDataFile.h"
#include "game/race/HandicapSettings.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(
      argc, argv, "handicap",
      "Levels = { { AirborneDelayMs = 500, HandicapLimitDistance = 900,\n"
      "  Racing = { ThrottleMax = {1, 0.9, 0.8}, ThrottleRange = {10, 50, 100},\n"
      "    TurnRange = {0, 1}, TurboRangeAhead = {20, 80}, TurboRangeBehind = {20, 80},\n"
      "    ThrottleReduction = 0.1, TurnScale = 1, TurboAdjustAhead = 0.5, TurboAdjustBehind = 1 },\n"
      "  Extra = { LoPosLimit = 5, HiPosLimit = 2, AIExtraTurboRange = {100, 500},\n"
      "    AIExtraTurbo = {1, 2}, SpeedLimit = 80 } } }\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!vv::fuzz::PrepareDataFile(vv::HandicapSettings::kPath, data, size)) return 0;
  try {
    for (int level = 0; level < 3; ++level) {
      vv::HandicapSettings settings;
      if (!settings.Load(vv::HandicapSettings::kPath, level)) continue;
      for (const vv::HandicapBlock& block : settings.blocks)
        for (float gap : {-1000.0f, -90.0f, -30.0f, 0.0f, 30.0f, 90.0f, 1000.0f}) {
          (void)vv::CatchUpTurbo(settings, block, gap, 1.0f, 1.0f);
          (void)vv::CatchUpThrottleLimit(block, gap, 1.0f, 1.0f);
          (void)vv::WrapLapGap(gap, settings.HandicapLimitDistance);
        }
    }
  } catch (const vv::fuzz::Fatal&) {
  }
  return 0;
}
