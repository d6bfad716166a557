// Runs bytes as "data/settings/game.ini" through the reset times' reader:
// every time taken is a number of milliseconds from above 0 to an hour,
// the rest 0 (the race's own).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDataFile.h"
#include "game/flow/SettingsFiles.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(argc, argv, "game-ini",
                               "ResetTimeAir = 4000\nResetTimeJam = 3000\nResetTimeOutOfTrack = 2500\n"
                               "ResetTimeIllegal1 = 1500\nResetTimeIllegal2 = 500\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr const char* kPath = "data/settings/game.ini";
  if (!vv::fuzz::PrepareDataFile(kPath, data, size)) return 0;
  vv::ResetTimes times;
  try {
    times = vv::ReadResetTimes(kPath);
  } catch (const vv::fuzz::Fatal&) {
    return 0;
  }
  for (float t : {times.air, times.jam, times.outOfTrack, times.illegal1, times.illegal2})
    if (!(t == 0.0f || (t > 0.0f && t <= 3600000.0f))) std::abort();
  return 0;
}
