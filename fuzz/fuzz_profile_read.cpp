// Hands bytes from a player's disk to the profile's Read, as a save slot's
// payload, on a profile with a small career structure and garage. A read
// must refuse what does not fit the structure and change nothing then; a
// profile that took the bytes writes a save that reads back and writes
// again byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzCareerGarage.h"
#include "FuzzDataChunk.h"
#include "FuzzTarget.h"
#include "career/PlayerProfile.h"
#include "script/ScriptState.h"

namespace {

vv::PlayerProfile& Profile() {
  static std::unique_ptr<vv::PlayerProfile> profile = [] {
    vv::fuzz::UnlockScriptHeap();
    vv::ScriptState state("classes");
    const char kClasses[] =
        "ClassC = { InitialGarage = { 0, 1 }, Cups = { {}, {} }, Events = { {} },\n"
        "  SubClasses = { { Cups = { 1 }, CarUnlock = { 2 } }, { Cups = { 2 }, Events = { 1 } } } }\n"
        "ClassB = { InitialGarage = { 2 }, Cups = { {} } }\n"
        "Finals = { Cups = { {}, {}, {}, {} } }\n";
    state.RunBuffer(kClasses, sizeof kClasses - 1, "classes");
    auto p = std::make_unique<vv::PlayerProfile>();
    p->ReadCareerStructure(state.State());
    return p;
  }();
  return *profile;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::ThrowOnFatal();
  vv::fuzz::LoadCareerGarageDb();
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    vv::PlayerProfile& profile = Profile();
    profile.Reset();
    profile.Garage().SetCarPurchased(1, true);
    profile.Garage().SetCarUpgraded(1, 0, true);
    profile.Career().activeSelection = 2;
    profile.Career().currentClass = 1;
    std::vector<uint8_t> save(profile.SaveBytes());
    profile.Write(save.data(), save.size());
    return std::vector<std::vector<uint8_t>>{save};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::PlayerProfile& profile = Profile();
  profile.Reset();
  std::vector<uint8_t> before(profile.SaveBytes());
  profile.Write(before.data(), before.size());
  // The bytes in a buffer of their own size, so that a read past them is
  // seen.
  std::vector<uint8_t> bytes(data, data + size);
  if (profile.Read(bytes.data(), bytes.size()) == 0) {
    std::vector<uint8_t> after(before.size());
    profile.Write(after.data(), after.size());
    if (after != before) std::abort();
    return 0;
  }
  std::vector<uint8_t> first(profile.SaveBytes()), second(profile.SaveBytes());
  if (profile.Write(first.data(), first.size()) != first.size()) std::abort();
  if (profile.Read(first.data(), first.size()) != first.size()) std::abort();
  profile.Write(second.data(), second.size());
  if (first != second) std::abort();
  (void)profile.Career().ActiveCup();
  return 0;
}
