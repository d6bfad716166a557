// Runs bytes as the career classes "data/scripts/classes.qed" under an
// instruction limit and reads them into a player profile as its career
// structure; then every question the menus and the cup manager ask of a
// class, its cups, events, sub-classes, levels and cars, in and beyond the
// counts the file gave, and a save of the profile read back. A structure
// beyond what a save holds may stop with a fatal message; nothing may read
// or write outside the profile's progress or its cars.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzCareerGarage.h"
#include "FuzzDataChunk.h"
#include "FuzzTarget.h"
#include "career/PlayerProfile.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::ThrowOnFatal();
  vv::fuzz::LoadCareerGarageDb();
  vv::fuzz::WriteSeedText(*argc, *argv,
                          "ClassC = { InitialGarage = { 0, 3 }, SubClasses = {\n"
                          "  { Cups = { 1, 2 }, MoneyAward = 2500, CarUnlock = { 0, 5 } },\n"
                          "  { Cups = { 3 }, Events = { 1 }, MoneyAward = 100, CarUnlock = { 7 } } },\n"
                          "  Cups = { {}, {}, {} }, Events = { {} } }\n"
                          "ClassB = { Cups = { {} }, SubClasses = { { Cups = { 1 } } } }\n"
                          "Finals = { Cups = { {}, {}, {}, {} }, InitialGarage = { 6 } }\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::ScriptState state("classes");
  vv::fuzz::RunDataChunk(state, data, size, "classes");
  vv::PlayerProfile profile;
  try {
    profile.ReadCareerStructure(state.State());
  } catch (const vv::fuzz::Fatal&) {
    return 0;
  }
  for (int32_t cls = 0; cls <= 5; ++cls) {
    const int32_t cups = profile.NumCups(cls), events = profile.NumEvents(cls);
    for (int32_t cup = -1; cup <= cups + 1 && cup < 64; ++cup) {
      profile.SetCupPosition(cls, cup, cup % 9);
      (void)profile.GetCupPosition(cls, cup);
      (void)profile.GetCupSubClass(cls, cup);
      profile.SetCupLocked(cls, cup, cup % 2 == 0);
      (void)profile.IsCupLocked(cls, cup);
    }
    for (int32_t event = -1; event <= events + 1 && event < 64; ++event) {
      profile.SetEventPosition(cls, event, 1);
      (void)profile.GetEventPosition(cls, event);
      (void)profile.GetEventSubClass(cls, event);
      (void)profile.IsEventLocked(cls, event);
    }
    for (int32_t sub = -1; sub <= profile.NumSubClasses(cls) + 1; ++sub) {
      (void)profile.SubClassMoneyAward(cls, sub);
      (void)profile.SubClassCarUnlocks(cls, sub);
      (void)profile.GetWorstSubClassPosition(cls, sub);
      (void)profile.IsSubClassLocked(cls, sub);
      profile.UnlockSubClassCups(cls, sub);
    }
    (void)profile.GetWorstCupPosition(cls);
    profile.UnlockCarsOfClass(cls);
  }
  for (int32_t level = -1; level <= profile.NumLevels() + 1 && level < 300; ++level) {
    profile.SetLevelPosition(level, level);
    (void)profile.IsLevelLocked(level);
  }
  for (int32_t car = -1; car <= vv::CareerGarage::kMaxCars; ++car) {
    (void)profile.GarageCarClass(car);
    profile.UnlockCar(car);
  }
  std::vector<uint8_t> save(profile.SaveBytes());
  if (profile.Write(save.data(), save.size()) != save.size() || profile.Read(save.data(), save.size()) != save.size())
    std::abort();
  profile.Reset();
  return 0;
}
