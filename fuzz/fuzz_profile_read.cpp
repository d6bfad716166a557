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
#include "FuzzCareerProfile.h"
#include "FuzzDataChunk.h"
#include "FuzzTarget.h"
#include "career/PlayerProfile.h"

namespace {

vv::PlayerProfile& Profile() { return vv::fuzz::CareerProfile(); }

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
