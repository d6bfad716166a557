// Reads arbitrary text as "data/settings/cars.cfg": every value taken must
// be in range, and the text written back must read as the same values
// without asking for another rewrite.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/flow/SettingsFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::CarCounts counts;
  vv::ReadCarCounts(std::string(reinterpret_cast<const char*>(data), size), &counts);
  if (counts.numPlayers < 1 || counts.numPlayers > 8 || counts.numCars < 1 || counts.numAIProfiles < 1) std::abort();
  vv::CarCounts again;
  if (vv::ReadCarCounts(vv::FormatCarCounts(counts), &again)) std::abort();
  if (again.numPlayers != counts.numPlayers || again.numCars != counts.numCars ||
      again.numAIProfiles != counts.numAIProfiles)
    std::abort();
  return 0;
}
