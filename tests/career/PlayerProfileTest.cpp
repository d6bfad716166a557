// The player's profile: the career structure it reads, its defaults, the
// progress bytes and their queries, money and codes, the bytes of a save
// and what a read refuses, and the script object "PlayerProfile".

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CareerTestData.h"
#include "FatalTrap.h"
#include "HostTestUtil.h"
#include "ScriptCalls.h"
#include "career/PlayerProfile.h"
#include "core/LittleEndian.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "core/PropertyDb.h"

namespace vv {
namespace {

// Class C: two cups in two sub-classes and an event; class B one cup;
// no class A; the finals four cups. 8 progress bytes, 10 cars.
constexpr const char* kClasses = R"(
  ClassC = { Cups = { {}, {} }, Events = { {} }, InitialGarage = { 0 },
             SubClasses = { { Cups = { 1 }, CarUnlock = 3 }, { Cups = { 2 }, Events = { 1 }, MoneyAward = 700 } } }
  ClassB = { Cups = { {} }, InitialGarage = { 5, 0 }, SubClasses = { { Cups = { 1 } } } }
  Finals = { Cups = { {}, {}, {}, {} }, InitialGarage = { 9 } })";

// Gives each test a profile that has already read kClasses. Classes 1 to 4 are C, B, A and the
// finals, so levels 1 to 3 are class C's two cups and its event, level 4 is class B's cup and
// levels 5 to 8 are the finals. Changing kClasses moves these numbers, and with them the byte
// offsets and script ranges expected below.
class PlayerProfileTest : public test::HostTest, test::CareerCars {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The profile is built after the host is set up and released before the host is torn down, so
    // it lives entirely inside the host's lifetime.
    profile = std::make_unique<PlayerProfile>();
    test::ReadStructure(*profile, kClasses);
  }
  void TearDown() override {
    profile.reset();
    HostTest::TearDown();
  }
  // Sizes the buffer by SaveBytes and expects Write to fill exactly that many bytes, so a mismatch
  // between the two shows up in any test that saves.
  std::vector<uint8_t> Save() {
    std::vector<uint8_t> bytes(profile->SaveBytes());
    EXPECT_EQ(profile->Write(bytes.data(), bytes.size()), bytes.size());
    return bytes;
  }

  std::unique_ptr<PlayerProfile> profile;
};

TEST_F(PlayerProfileTest, AFreshProfile) {
  const CareerProgress& c = profile->Career();
  EXPECT_EQ(std::u16string(c.name), u"PLAYER");
  EXPECT_EQ(c.money, 5000);
  EXPECT_EQ(c.autosaveEnabled, 1);
  // One bit per class, counted from class 1 in bit 0: 8 is bit 3, the finals.
  EXPECT_EQ(c.classLocks, 8);
  EXPECT_EQ(profile->NumLevels(), 8);
  // Sub-class 1 of classes 1 to 3 is open; class A has no cups at all.
  const int32_t expected[8] = {254, 255, 255, 254, 255, 255, 255, 255};
  // Both 254 and 255 read as position 255, "no result". What tells them apart is the lock: 255 is
  // locked, 254 is open but not yet played.
  for (int32_t level = 1; level <= 8; ++level) {
    EXPECT_EQ(profile->IsLevelLocked(level), expected[level - 1] == 255) << level;
    EXPECT_EQ(profile->GetLevelPosition(level), 255) << level;
  }
  EXPECT_FALSE(profile->IsSubClassLocked(1, 1));
  EXPECT_TRUE(profile->IsSubClassLocked(1, 2));
  EXPECT_EQ(profile->GetEventSubClass(1, 1), 2);
  // Cars 0 and 5. Class B lists car 0 again, which is not counted twice, and car 9 of the locked
  // finals stays locked.
  EXPECT_EQ(profile->Garage().CarsUnlocked(), 2);
  EXPECT_TRUE(profile->IsCarLocked(9));
  // Reading the structure again changes nothing.
  test::ReadStructure(*profile, "ClassC = { Cups = { {} } }");
  EXPECT_EQ(profile->NumCups(1), 2);
}

TEST_F(PlayerProfileTest, ProgressBytesReadAsTheirPositions) {
  // 0 and 9 are not finishing positions among the 8 drivers. Such a byte reads as "no result" and
  // counts as open, not as locked.
  profile->SetLevelPosition(1, 0);
  profile->SetLevelPosition(2, 9);
  EXPECT_EQ(profile->GetCupPosition(1, 1), 255);
  EXPECT_EQ(profile->GetCupPosition(1, 2), 255);
  EXPECT_FALSE(profile->IsCupLocked(1, 1));
  EXPECT_FALSE(profile->IsCupLocked(1, 2));
  profile->SetCupPosition(1, 1, 2);
  // Lock and position share one byte, so unlocking a cup that was already won or placed wipes its
  // result: the 2 written just before is gone and level 1 reads 255 again.
  profile->SetCupLocked(1, 1, false);
  EXPECT_EQ(profile->GetLevelPosition(1), 255);
  EXPECT_FALSE(profile->IsLevelLocked(1));
  profile->SetCupPosition(1, 1, 1);
  profile->SetCupLocked(1, 2, true);
  // The worst position is the largest value over the cups. Locked cup 2 reads 255 and so decides
  // the whole class, while sub-class 1 holds just cup 1 and gives 1. Once cup 2 is 3, the class
  // gives 3, and class 3 without cups gives 0.
  EXPECT_EQ(profile->GetWorstCupPosition(1), 255);
  EXPECT_EQ(profile->GetWorstSubClassPosition(1, 1), 1);
  profile->SetCupPosition(1, 2, 3);
  EXPECT_EQ(profile->GetWorstCupPosition(1), 3);
  EXPECT_EQ(profile->GetWorstCupPosition(3), 0);
  // The event follows the class's cups.
  profile->SetEventPosition(1, 1, 4);
  EXPECT_EQ(profile->GetLevelPosition(3), 4);
  // Out of range: nothing changes and "none" comes back.
  profile->SetCupPosition(1, 3, 1);
  profile->SetCupPosition(3, 1, 1);
  profile->SetEventPosition(2, 1, 1);
  profile->SetLevelPosition(9, 1);
  profile->UnlockSubClassCups(1, 3);
  EXPECT_EQ(profile->GetLevelPosition(4), 255);
  // The C++ queries answer a bad index with a neutral value: 255 for a position, false for a lock,
  // 0 for a sub-class or a worst position. The script functions raise an error instead.
  EXPECT_EQ(profile->GetCupPosition(0, 1), 255);
  EXPECT_FALSE(profile->IsEventLocked(5, 1));
  EXPECT_EQ(profile->GetCupSubClass(1, 7), 0);
  EXPECT_EQ(profile->GetWorstSubClassPosition(1, 5), 0);
}

TEST_F(PlayerProfileTest, SelectionMoneyCodesAndStatistics) {
  CareerProgress& c = profile->Career();
  // Cups and events share this one field: event n is stored as n + kFirstEventSelection - 1 and
  // smaller values are cups, so at most one of ActiveCup and ActiveEvent is nonzero.
  c.activeSelection = 1 + kFirstEventSelection - 1;
  EXPECT_EQ(c.ActiveEvent(), 1);
  EXPECT_EQ(c.ActiveCup(), 0);
  c.activeSelection = 5;
  EXPECT_EQ(c.ActiveEvent(), 0);

  // Codes are matched with their case. Each one tried here works once: the second KRENTQUB returns
  // 0 and leaves the money at 7, until Reset makes it usable again.
  EXPECT_EQ(profile->MatchCheatCode(u"krentqub"), 0);
  EXPECT_EQ(profile->MatchCheatCode(u"KRENTQUB"), 1);
  EXPECT_EQ(c.money, 1000000);
  c.money = 7;
  EXPECT_EQ(profile->MatchCheatCode(u"KRENTQUB"), 0);
  EXPECT_EQ(c.money, 7);
  EXPECT_EQ(profile->MatchCheatCode(u"PLOWMIDX"), 1);
  EXPECT_FALSE(profile->IsCarLocked(9));
  EXPECT_EQ(profile->Garage().CarsUnlocked(), 10);
  profile->Reset();
  EXPECT_EQ(profile->MatchCheatCode(u"KRENTQUB"), 1);

  // Money may go negative; sums are held at the int's limits.
  EXPECT_EQ(profile->SubtractMoneyCars(2000000), -1000000);
  EXPECT_EQ(c.moneySpentCars, 2000000);
  c.money = 1;
  // 1 minus INT32_MIN is 2147483649, two more than an int32_t can hold, so the money stops at
  // INT32_MAX. The spent total starts at 0 and can take INT32_MIN exactly.
  EXPECT_EQ(profile->SubtractMoneyUpgrades(INT32_MIN), INT32_MAX);
  EXPECT_EQ(c.moneySpentUpgrades, INT32_MIN);
  EXPECT_EQ(profile->AddMoney(1), INT32_MAX);

  c.positionSum = 7;
  c.racesFinished = 2;
  // 7 / 2 is cut down to 3, not rounded up to 4.
  EXPECT_EQ(profile->AverageRaceRank(), 3);
  // A NaN is dropped. Once added it would turn the total into NaN for good, and Read refuses a
  // save with such a distance.
  profile->AddEjectionDistance(std::nanf(""));
  profile->AddEjectionDistance(12.5f);
  EXPECT_EQ(c.ragdollDistance, 12.5f);

  // 19 letters go in and 15 stay, since the last of the 16 units is kept for the terminator.
  profile->SetName(u"ABCDEFGHIJKLMNOPQRS");
  EXPECT_EQ(std::u16string(c.name), u"ABCDEFGHIJKLMNO");
  EXPECT_EQ(c.name[15], u'\0');
}

// Every change of the money but a script's SetMoney tells the menus.
TEST_F(PlayerProfileTest, MoneyChangesPostTheMoneyMessage) {
  Acquired<MessageQueue> queue;
  std::vector<int32_t> heard;
  // The lambda captures nothing so that it converts to a plain callback, and the vector travels
  // through the user pointer. The same callback is what RemoveListener finds the listener by.
  const MessageCallback record = [](const Message& m, void* user) {
    static_cast<std::vector<int32_t>*>(user)->push_back(m.id);
  };
  queue->AddListener(record, 0xFFFFFFFFu, &heard);
  profile->AddPrizeMoney(10);
  profile->AddBonusMoney(10);
  profile->AddMoney(10);
  profile->SubtractMoneyCars(10);
  profile->SubtractMoneyUpgrades(10);
  Run("PlayerProfile:SetMoney(1)");
  queue->Process(0);
  // The listener holds a pointer to heard, so it has to go before the vector does.
  queue->RemoveListener(record);
  // Six calls changed the money but five messages arrive, the script's SetMoney being the silent
  // one. The two totals below count prize and bonus money separately, and AddMoney goes into
  // neither.
  EXPECT_EQ(heard, std::vector<int32_t>(5, EVENT_MENU_MONEY_UPDATED));
  EXPECT_EQ(profile->Career().prizeMoneyTotal, 10);
  EXPECT_EQ(profile->Career().bonusMoneyTotal, 10);
}

// Each side mission counts up to the target of "Settings.FunnyMissions",
// which the table holds: a change of the table counts on at once.
TEST_F(PlayerProfileTest, SideMissionsStopAtTheTargetsOfTheirTable) {
  for (int i = 0; i < 5; ++i) {
    profile->CountSlam();
    profile->CountCrashOut();
    profile->CountDerbyWin();
  }
  const CareerProgress& c = profile->Career();
  EXPECT_EQ(c.slams, 3);
  EXPECT_EQ(c.crashOuts, 1);
  EXPECT_EQ(c.derbyWins, 1);
  EXPECT_EQ(c.numFastestLap, 2);
  // The count had stopped at 3. With the target raised to 4, the first CountSlam brings it to 4
  // and the second changes nothing.
  GetPropertyDb()->GetTable("Settings.FunnyMissions")->SetInt("NumSlam", 4);
  profile->CountSlam();
  profile->CountSlam();
  EXPECT_EQ(c.slams, 4);
  GetPropertyDb()->GetTable("Settings.FunnyMissions")->SetInt("NumBestWrecker", 7);
  // Unlike the slam target, numBestWrecker is a copy in the career, which takes the table's new
  // value when the profile is reset.
  profile->Reset();
  EXPECT_EQ(c.numBestWrecker, 7);
  EXPECT_EQ(c.slams, 0);
}

TEST_F(PlayerProfileTest, WriteLaysOutTheSaveByHand) {
  const std::vector<uint8_t> bytes = Save();
  // 600 fixed bytes, one progress byte for each of the 8 levels, 32 bytes for each of the 10 cars,
  // and 12 closing bytes. The variable part starts at 600, so the cars start at 608.
  ASSERT_EQ(bytes.size(), 600u + 8 + 32 * 10 + 12);
  std::vector<uint8_t> expected(bytes.size(), 0);
  expected[0] = 24;
  const char name[] = "PLAYER";
  // Names are stored as 16-bit units, low byte first, from offset 4, so the letters fall on every
  // second byte with zeros between them.
  for (int i = 0; i < 6; ++i) expected[size_t(4 + 2 * i)] = uint8_t(name[i]);
  // 0x1388, low byte first, is the starting money of 5000.
  const uint8_t money[] = {0x88, 0x13, 0, 0};
  std::memcpy(&expected[40], money, 4);
  expected[44] = 8;
  expected[172] = 1;
  expected[240] = 8;
  expected[242] = 10;
  const uint8_t progress[8] = {254, 255, 255, 254, 255, 255, 255, 255};
  std::memcpy(&expected[600], progress, 8);
  for (size_t car = 0; car < 10; ++car) {
    uint8_t* record = &expected[608 + 32 * car];
    // The first byte of a car's record is its lock, which is clear for the start cars 0 and 5.
    record[0] = car == 0 || car == 5 ? 0 : 1;
    record[8] = 1;
  }
  expected[expected.size() - 4] = 2;  // cars unlocked
  EXPECT_EQ(bytes, expected);

  // A profile in play goes out and back unchanged.
  CareerProgress& c = profile->Career();
  c.money = -250;
  c.activeSelection = 2;
  c.currentClass = 1;
  // The stored car counts from 1, with 0 for none, so 10 is car 9, the last of the garage. The
  // next test shows 11 being refused.
  c.selectedCar = 10;
  c.cup.positions[7][11] = 3;
  c.ragdollDistance = 81.25f;
  // Bits in two different bytes, so that a wrong byte order would show at offset 244.
  c.stuntMedals = 0x2005;
  c.charType = 1;
  c.slams = 300;
  profile->SetEventPosition(1, 1, 2);
  profile->Garage().SetCarUpgraded(9, 127, true);
  const std::vector<uint8_t> played = Save();
  EXPECT_EQ(LoadLE32(&played[244]), 0x2005u);
  EXPECT_EQ(played[248], 1);
  // Emptied first, so that the equal bytes below can come from Read alone and not from values left
  // in the profile.
  profile->Reset();
  ASSERT_EQ(profile->Read(played.data(), played.size()), played.size());
  EXPECT_EQ(Save(), played);
  EXPECT_EQ(profile->Career().money, -250);
  EXPECT_TRUE(profile->Garage().IsCarUpgraded(9, 127));
}

// Each corrupted save is refused whole: the profile stays as it was.
TEST_F(PlayerProfileTest, ReadRefusesBytesThatDoNotFitTheCareer) {
  const std::vector<uint8_t> good = Save();
  const struct {
    const char* what;
    size_t offset;
    uint8_t value;
  } cases[] = {
      {"version", 0, 23},          {"progress count", 240, 9},  {"car count", 242, 11},
      {"active car", 46, 11},      {"class", 47, 5},            {"cup of class 0", 48, 1},
      {"cup race", 49, 13},        {"flight distance", 239, 0x7F},
  };
  // Differs from the 5000 in the good save, so even a partly applied read would change the bytes
  // compared with before.
  profile->Career().money = 42;
  const std::vector<uint8_t> before = Save();
  for (const auto& c : cases) {
    std::vector<uint8_t> bad = good;
    bad[c.offset] = c.value;
    // The float lies at 236 to 239, low byte first. 0x7F alone in the top byte gives a large but
    // finite number; with 0xC0 below it the value is 0x7FC00000, a NaN.
    if (c.offset == 239) bad[238] = 0xC0;  // a NaN
    EXPECT_EQ(profile->Read(bad.data(), bad.size()), 0u) << c.what;
    EXPECT_EQ(Save(), before) << c.what;
  }
  std::vector<uint8_t> name = good;
  // Fills all 16 units of the name, which leaves no terminator.
  for (size_t i = 4; i < 36; i += 2) name[i] = 'A';
  EXPECT_EQ(profile->Read(name.data(), name.size()), 0u);
  std::vector<uint8_t> selection = good;
  selection[47] = 1;
  // With class C chosen, 3 is one past its two cups, and 129 is neither one of those cups nor its
  // single event.
  for (const uint8_t choice : {uint8_t(3), uint8_t(129)}) {
    selection[48] = choice;
    EXPECT_EQ(profile->Read(selection.data(), selection.size()), 0u) << int(choice);
  }
  EXPECT_EQ(profile->Read(good.data(), good.size() - 1), 0u);
  // The layout without the sizes (both 0) is read.
  std::vector<uint8_t> plain = good;
  plain[240] = plain[242] = 0;
  EXPECT_EQ(profile->Read(plain.data(), plain.size()), good.size());
  // 5000 instead of 42 shows that the bytes were really taken over.
  EXPECT_EQ(profile->Career().money, 5000);
}

TEST_F(PlayerProfileTest, AStructureBeyondTheSaveLayoutIsRefused) {
  const struct {
    const char* classes;
    const char* message;
  } cases[] = {
      {"ClassB = { SubClasses = { {}, {}, {}, {}, {} } }", "ClassB: 5 sub-classes, but a profile holds at most 4"},
      {"ClassC = { SubClasses = { { CarUnlock = { 1, 2, 3, 4, 5, 6, 7, 8, 9 } } } }",
       "ClassC sub-class 1: 9 cars to unlock, but a sub-class holds at most 8"},
      {"ClassA = { SubClasses = { { CarUnlock = 10 } } }",
       "ClassA sub-class 1: car 10 to unlock is not in the garage's 10 cars"},
      {"Finals = { InitialGarage = { -1 } }", "Career class 4: start car -1 is not in the garage's 10 cars"},
      {"ClassC = { Cups = { {} }, SubClasses = { { Cups = { 2 } } } }", "ClassC sub-class 1: cup 2 is not one of its 1 cups"},
      {"ClassC = { Cups = {}, Events = {} } for i = 1, 11200 do ClassC.Cups[i] = i end",
       "The career's 11200 cups and events and 10 cars need 16292 bytes of a player save, which holds 16288"},
  };
  // Each case needs its own profile, because a profile that has read one structure ignores the
  // next. In the last case 600 + 11200 + 320 + 12 bytes and the record table of 80 * 52 make
  // 16292, 4 more than the 16288 left after the 96-byte header of a 16384-byte file.
  for (const auto& c : cases) {
    PlayerProfile fresh;
    EXPECT_FATAL(test::ReadStructure(fresh, c.classes), c.message);
  }
  // Missing class tables are empty classes.
  PlayerProfile empty;
  // A value that is not a table, such as this 7, counts as a missing class too.
  test::ReadStructure(empty, "ClassB = 7");
  EXPECT_EQ(empty.NumLevels(), 0);
  EXPECT_EQ(empty.NumSubClasses(2), 0);
}

TEST_F(PlayerProfileTest, ScriptObjectAnswersEveryFunction) {
  // Each row is a function, its expected result and its arguments. The rows run in order and build
  // on each other: the money goes from 100 to 150, back to 100 and then to 90, which is why 90 is
  // enough and 91 is not. Names cross as raw 16-bit units including the terminator.
  Run(R"(
    PlayerProfile:SetName("A\0B\0\0\0")
    PlayerProfile:SetGender(1) PlayerProfile:SetHelmet(2) PlayerProfile:SetSuit(3) PlayerProfile:SetDifficulty(4)
    PlayerProfile:SetMoney(100)
    PlayerProfile:SetLevelPosition(1, 2)
    PlayerProfile:SetCupLocked(2, 1, true)
    PlayerProfile:SetEventPosition(1, 1, 5)
    PlayerProfile:SetClassLocked(3, 1)
    PlayerProfile:SetActiveCar(4)
    PlayerProfile:SetActiveClass(1)
    PlayerProfile:SetActiveEvent(1)
    PlayerProfile:SetAutosaveEnabled(false)
    PlayerProfile:SetAutosaveSlot(6)
    PlayerProfile:SetCareerWelcome2Displayed(1)
    local calls = {
      {"GetGender", 1}, {"GetHelmet", 2}, {"GetSuit", 3}, {"GetDifficulty", 4}, {"GetMoney", 100},
      {"AddMoney", 150, 50}, {"SubtractMoneyCars", 100, 50}, {"SubtractMoneyUpgrades", 90, 10},
      {"EnoughMoney", true, 90}, {"EnoughMoney", false, 91}, {"CanBuyCarFromClass", false, 1},
      {"GetLevelPosition", 2, 1}, {"IsLevelLocked", true, 2}, {"IsClassLocked", true, 3}, {"IsClassLocked", false, 1},
      {"IsSubClassLocked", true, 2, 1}, {"GetCupPosition", 2, 1, 1}, {"IsCupLocked", true, 2, 1},
      {"GetEventPosition", 5, 1, 1}, {"IsEventLocked", false, 1, 1}, {"GetCupSubClass", 2, 1, 2},
      {"GetEventSubClass", 2, 1, 1}, {"GetWorstSubClassPosition", 2, 1, 1},
      {"GetNumDrivers", 8}, {"GetNumClasses", 4}, {"GetNumCups", 2, 1}, {"GetNumEvents", 1, 1},
      {"GetNumTotalCups", 7}, {"GetNumTotalEvents", 1}, {"GetNumTotalLevels", 8},
      {"IsCarSelected", true}, {"GetActiveCar", 4}, {"GetActiveClass", 1}, {"GetActiveCup", 0}, {"GetActiveEvent", 1},
      {"GetPreviousRaceClass", 0}, {"GetPreviousRaceIndex", 0}, {"GetPreviousRaceCup", 0},
      {"GetPreviousRaceEvent", 0}, {"GetPreviousRaceSubClass", 0},
      {"IsAutosaveEnabled", false}, {"GetAutosaveSlot", 6},
      {"GetMoneySpentCars", 50}, {"GetMoneySpentUpgrades", 10}, {"GetNumGoldPosition", 0},
      {"GetNumSilverPosition", 0}, {"GetNumBronzePosition", 0}, {"GetNumCupRestart", 0}, {"GetNumRagdolled", 0},
      {"GetAverageRaceRank", 0}, {"GetTotalRagDollFlyDistance", 0},
      {"IsCareerWelcome1Displayed", false}, {"IsCareerWelcome2Displayed", true}, {"IsCareerWelcome3Displayed", false},
    }
  )" + test::RunCallTable("PlayerProfile") + R"(
    name = PlayerProfile:GetName() == "A\0B\0\0\0"
    PlayerProfile:SetCareerWelcome1Displayed(true) PlayerProfile:SetCareerWelcome3Displayed(true)
    PlayerProfile:SetActiveCup(2)
    cup = PlayerProfile:GetActiveCup()
    PlayerProfile:SetEventLocked(1, 1, true)
    PlayerProfile:SetCupPosition(1, 2, 1)
    PlayerProfile:SetLevelLocked(8, false)
    PlayerProfile:ResetActiveCup()
    restarts = PlayerProfile:GetNumCupRestart()
    PlayerProfile:UnlockClassLevels(4)
    PlayerProfile:StartCareer()
    PlayerProfile:Defaults()
    money = PlayerProfile:GetMoney()
    garage = Garage:GetNumCars()
  )");
  // An empty failures string means that every row matched. Money is read after Defaults, so it is
  // back at 5000 whatever the calls before it spent.
  Expect({{"failures", ""}, {"name", "true"}, {"cup", "2"}, {"restarts", "1"}, {"money", "5000"}, {"garage", "10"}});
}

TEST_F(PlayerProfileTest, ScriptIndicesOutOfRangeRaiseErrorsNamingFunctionAndValue) {
  // The limits come from the structure that was read: class C gives cups 1-2 and sub-classes 1-2,
  // and class B has no event to name a range for. Cars count from 0 here, with -1 for none. 0/0 is
  // a NaN, which compares false with both limits and so has to be caught as well.
  const test::ScriptErrorCase cases[] = {
      {"PlayerProfile:IsClassLocked(5)", "PlayerProfile:IsClassLocked: class 5 is outside 1-4"},
      {"PlayerProfile:GetCupPosition(1, 3)", "PlayerProfile:GetCupPosition: cup 3 is outside 1-2"},
      {"PlayerProfile:SetEventLocked(2, 1, true)", "PlayerProfile:SetEventLocked: event 1 is out of range (there is none)"},
      {"PlayerProfile:GetLevelPosition(0)", "PlayerProfile:GetLevelPosition: level 0 is outside 1-8"},
      {"PlayerProfile:SetCupPosition(1, 1, 256)", "PlayerProfile:SetCupPosition: position 256 is outside 0-255"},
      {"PlayerProfile:IsSubClassLocked(1, 3)", "PlayerProfile:IsSubClassLocked: sub-class 3 is outside 1-2"},
      {"PlayerProfile:SetActiveCar(10)", "PlayerProfile:SetActiveCar: car 10 is outside -1-9"},
      {"PlayerProfile:SetGender(-1)", "PlayerProfile:SetGender: value -1 is outside 0-255"},
      {"PlayerProfile:GetNumCups(0/0)", "PlayerProfile:GetNumCups: class nan is outside 1-4"},
  };
  test::ExpectScriptErrors(cases);
  // The refused SetGender(-1) stored nothing, not even a value cut down to a byte.
  EXPECT_EQ(profile->Career().gender, 0);
}

}  // namespace
}  // namespace vv
