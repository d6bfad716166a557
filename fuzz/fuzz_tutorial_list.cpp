// Reads text as the property database's source and, when it compiles, reads
// the stunt tutorials' file names from its "Data.Stunt" rows as the game
// flow does at start: any table, row count or field type gives each stunt
// kind a name or none, and nothing crashes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzDataFile.h"
#include "core/PropertyDb.h"
#include "game/flow/RaceData.h"
#include "game/flow/RaceSetup.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::ThrowOnFatal();
  vv::fuzz::WriteSeedText(*argc, *argv,
                          "Data = {\n"
                          "  Stunt = {\n"
                          "    Stunt = tableref{\"Data.Stunt.Stunt00\", \"Data.Stunt.Stunt01\", \"Data.Stunt.Stunt02\"},\n"
                          "    Stunt00 = { TutorialFile = string(\"LongJump\") },\n"
                          "    Stunt01 = { TutorialFile = int(3) },\n"
                          "    Stunt02 = { TutorialFile = string(\"HighJump\") },\n"
                          "  },\n"
                          "}\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::fuzz::ReadFuzzedDatabase(data, size, [] {
    std::string names[vv::kNumStuntKinds];
    vv::ReadTutorialFileNames(vv::GetPropertyDb(), names);
  });
  return 0;
}
