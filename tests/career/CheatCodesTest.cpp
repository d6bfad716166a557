// The codes typed in the menus: the profile's two, then the bonus cars',
// with the sound a bonus car plays and a garage too small for the car.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CareerTestData.h"
#include "HostTestUtil.h"
#include "career/CheatCodes.h"
#include "career/PlayerProfile.h"
#include "../game/QuietGameSound.h"

namespace vv {
namespace {

// A catalogue of `count` cars, the last six of them bonus cars.
std::string CarsSource(int count) {
  // One pass fills the tableref list and both group tables, so a car's index in the garage is its
  // place in the list. With 45 cars the bonus ones are 39 to 44; with 10 they are 4 to 9.
  std::string list = "Velvane2 = { Cars = { Car = tableref{", beginner, bonus;
  for (int i = 0; i < count; ++i) {
    const bool isBonus = i >= count - 6;
    list += "\"Velvane2.Cars." + std::string(isBonus ? "Bonus" : "Beginner") + ".Car" + std::to_string(i) + "\", ";
    (isBonus ? bonus : beginner) += "Car" + std::to_string(i) + " = { Price = int(1000) }, ";
  }
  return list + "}, Beginner = { " + beginner + "}, Bonus = { " + bonus + "} } }\n" + test::kMissionsSource;
}

class CheatCodesTest : public test::HostTest {
 protected:
  // The game's sound is reached through a global pointer, so the recorder is put there before a
  // code is tried, and its list shows what was played.
  void SetUp() override {
    HostTest::SetUp();
    gameSound = &sounds;
  }
  // The profile goes before the database it was built on. The sound pointer is cleared because the
  // recorder is a member and dies with the fixture.
  void TearDown() override {
    profile.reset();
    FreePropertyDb();
    gameSound = nullptr;
    HostTest::TearDown();
  }
  // The database has to be loaded before the profile is made, since the garage takes its cars from
  // it; the class table is read last, into the finished profile.
  void MakeProfile(int cars) {
    test::LoadDbSource(CarsSource(cars).c_str());
    profile = std::make_unique<PlayerProfile>();
    test::ReadStructure(*profile, "ClassC = { InitialGarage = { 0 } }");
  }

  test::MenuSounds sounds;
  std::unique_ptr<PlayerProfile> profile;
};

// The garage has all 45 cars, so QUOMB would succeed if the match were looser: ignoring case,
// trimming spaces, or taking a prefix or a longer word.
TEST_F(CheatCodesTest, OnlyWholeCodesInCapitalsTakeEffect) {
  MakeProfile(45);
  // The explicit length 6 keeps the NUL inside the string, so a comparison that stopped at the NUL
  // would wrongly take it for QUOMB.
  const std::u16string codes[] = {u"", u"quomb", u" QUOMB", u"QUOMB ", u"QUOM", u"QUOMBX",
                                  std::u16string(u"QUOMB\0", 6), u"plowmidx"};
  for (size_t i = 0; i < std::size(codes); ++i) EXPECT_FALSE(CheckCheatCode(codes[i], *profile)) << i;
  EXPECT_TRUE(sounds.played.empty());
  EXPECT_EQ(profile->Career().money, PlayerProfile::kStartMoney);
}

// Car 41 is unlocked first and its code typed again, then the other five follow. A repeat still
// answers true and plays the sound, but the count of unlocked cars stays.
TEST_F(CheatCodesTest, ABonusCarCodeUnlocksItsCarEveryTimeAndCountsItOnce) {
  MakeProfile(45);
  // A reference, not a copy: the checks below read the garage as each code leaves it.
  const CareerGarage& garage = profile->Garage();
  const int32_t unlocked = garage.CarsUnlocked();
  ASSERT_TRUE(garage.IsCarLocked(41));
  EXPECT_TRUE(CheckCheatCode(u"GLIMVORT", *profile));
  EXPECT_FALSE(garage.IsCarLocked(41));
  EXPECT_EQ(garage.CarsUnlocked(), unlocked + 1);
  EXPECT_TRUE(CheckCheatCode(u"GLIMVORT", *profile));
  EXPECT_EQ(garage.CarsUnlocked(), unlocked + 1);
  // Two entries for two calls: the sound comes with the repeat as well.
  EXPECT_EQ(sounds.played, (std::vector<int>{1, 1}));
  // Every entry of the table, the last one included.
  const int32_t cars[] = {39, 40, 42, 43, 44};
  const char16_t* codes[] = {u"QUOMB", u"FENTRAX", u"PRASKOLEND", u"TIBBLEMORN", u"ZERKANOV"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(CheckCheatCode(codes[i], *profile));
    EXPECT_FALSE(garage.IsCarLocked(cars[i]));
  }
  // One car from the first code and five from the loop make six; the repeated code added none.
  EXPECT_EQ(garage.CarsUnlocked(), unlocked + 6);
}

// PLOWMIDX sets the money and opens all 45 cars. Each profile code is then refused until Reset,
// which makes it usable again, and neither plays a sound.
TEST_F(CheatCodesTest, TheProfileCodesWorkOncePerCareerWithoutASound) {
  MakeProfile(45);
  EXPECT_TRUE(CheckCheatCode(u"PLOWMIDX", *profile));
  EXPECT_EQ(profile->Career().money, 1000000);
  EXPECT_EQ(profile->Garage().CarsUnlocked(), 45);
  EXPECT_FALSE(CheckCheatCode(u"PLOWMIDX", *profile));
  EXPECT_TRUE(CheckCheatCode(u"KRENTQUB", *profile));
  // The odd amount shows that a refused code leaves the money alone; without it a second payment
  // of the same sum would go unseen.
  profile->Career().money = 12;
  EXPECT_FALSE(CheckCheatCode(u"KRENTQUB", *profile));
  EXPECT_EQ(profile->Career().money, 12);
  EXPECT_TRUE(sounds.played.empty());
  // A bonus car already unlocked still answers, and counts nothing more.
  EXPECT_TRUE(CheckCheatCode(u"ZERKANOV", *profile));
  EXPECT_EQ(profile->Garage().CarsUnlocked(), 45);
  profile->Reset();
  EXPECT_TRUE(CheckCheatCode(u"KRENTQUB", *profile));
}

// With ten cars the indices end at 9, while GLIMVORT names car 41 and QUOMB car 39. A code that is
// in the table but has no car must fail without a sound or a count.
TEST_F(CheatCodesTest, ABonusCarTheGarageDoesNotHaveChangesNothing) {
  MakeProfile(10);
  const int32_t unlocked = profile->Garage().CarsUnlocked();
  EXPECT_FALSE(CheckCheatCode(u"GLIMVORT", *profile));
  EXPECT_EQ(UnlockBonusCar(u"QUOMB", profile->Garage()), 0);
  EXPECT_EQ(profile->Garage().CarsUnlocked(), unlocked);
  EXPECT_TRUE(sounds.played.empty());
}

TEST_F(CheatCodesTest, TheScriptMethodReadsAWideCodeAndAnswersABoolean) {
  test::LoadDbSource(CarsSource(45).c_str());
  // The function is registered as a global and then put into a GUI table, so that it is called
  // with a colon as in the menus: GUI is the first argument and the code the second.
  lua_register(L, "CheckCheatCode", ScriptCheckCheatCode);
  Run("GUI = { CheckCheatCode = CheckCheatCode }");
  // Without a profile nothing takes effect.
  Run("before = GUI:CheckCheatCode(ConvertToWString('KRENTQUB'))");
  GameProfile::Install<PlayerProfile>();
  auto& player = static_cast<PlayerProfile&>(*GameProfile::Acquire());
  // The literals join into one chunk without separators, which Lua accepts between statements. The
  // table argument goes through pcall, so that its error becomes a message to check instead of
  // ending the chunk.
  Run("first = GUI:CheckCheatCode(ConvertToWString('KRENTQUB'))"
      "second = GUI:CheckCheatCode(ConvertToWString('KRENTQUB'))"
      "odd = GUI:CheckCheatCode('KRENTQUB')"   // bytes, not a wide string
      "ok, message = pcall(GUI.CheckCheatCode, GUI, {})");
  Expect({{"before", "false"}, {"first", "true"}, {"second", "false"}, {"odd", "false"}, {"ok", "false"}});
  EXPECT_NE(Global("message").find("string expected"), std::string::npos) << Global("message");
  EXPECT_EQ(player.Career().money, 1000000);
  // The profile is given back and uninstalled here, before TearDown frees the property database,
  // and the next test starts with none installed.
  GameProfile::Release();
  GameProfile::Install(nullptr);
}

}  // namespace
}  // namespace vv
