// The player's garage: the catalogues read from the property database,
// the records the menus change, the tuning of installed upgrades and of an
// upgrade level, and the script object "Garage".

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FatalTrap.h"
#include "HostTestUtil.h"
#include "ScriptCalls.h"
#include "PropertyDbTestUtil.h"
#include "career/CareerGarage.h"
#include "core/PropertyDb.h"
#include "core/PropertyDbFile.h"

namespace vv {
namespace {

// Six cars: A and B can take the RpmLimit group (levels 10, 20, 30), B
// only the weight upgrade, C the two brake upgrades; C and D are bonus
// cars, E a stunt car with its own AI class, F in no class.
constexpr const char* kGarageDb = R"(
Velvane2 = {
  Cars = {
    Car = tableref{"Velvane2.Cars.Beginner.A", "Velvane2.Cars.Amateur.B", "Velvane2.Cars.Bonus.C",
                   "Velvane2.Cars.Bonus.D", "Velvane2.Cars.Stunt.E", "Velvane2.Cars.Other.F"},
    Beginner = { A = { Name = string("Alpha"), Price = int(1000), Upgrades = byte{7} } },
    Amateur = { B = { Name = string("Beta"), Price = int(2000), Upgrades = byte{8} } },
    Bonus = { C = { Price = int(3000), Upgrades = byte{48} }, D = { Price = int(500) } },
    Stunt = { E = { Price = int(700), Class = int(3) } },
    Other = { F = { Price = int(800), Upgrades = byte{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128} } },
  },
  Upgrades = {
    Upgrade = tableref{"Velvane2.Upgrades.R1", "Velvane2.Upgrades.R2", "Velvane2.Upgrades.R3",
                       "Velvane2.Upgrades.W", "Velvane2.Upgrades.B1", "Velvane2.Upgrades.B2", ""},
    R1 = { Group = int(1), Level = int(1), RpmLimit = int(10) },
    R2 = { Group = int(1), Level = int(2), RpmLimit = int(20) },
    R3 = { Group = int(1), Level = int(3), RpmLimit = int(30) },
    W = { Weight = int(-50) },
    B1 = { Brakes = int(10) },
    B2 = { Brakes = int(30), Handling = int(5) },
  },
}
)";

// Gives each test a garage over the small database above. Loading the source comes first, then the
// garage and its catalogue, then the start lists, and last the Reset that unlocks the cars on
// them.
class CareerGarageTest : public test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    test::LoadDbSource(kGarageDb);
    // Built only after the database is loaded, because the constructor already reads the list of
    // cars.
    garage = std::make_unique<CareerGarage>();
    garage->LoadData();
    garage->AddStartCar(1, 0);
    garage->AddStartCar(1, 1);
    // Car 1 is on the lists of both class 1 and class 2, to show that a car listed twice is
    // counted once.
    garage->AddStartCar(2, 1);
    garage->AddStartCar(4, 2);
    // Must follow the AddStartCar calls: it sets the records to their starting state, with cars 0
    // and 1 unlocked. Car 2, on the list of class 4, stays locked.
    garage->Reset();
  }
  void TearDown() override {
    // The garage is released before the database it was read from, the reverse of the order in
    // SetUp.
    garage.reset();
    FreePropertyDb();
    HostTest::TearDown();
  }

  std::unique_ptr<CareerGarage> garage;
};

TEST_F(CareerGarageTest, CatalogueClassesAndStartLists) {
  EXPECT_EQ(garage->GetNumCars(), 6);
  EXPECT_EQ(garage->NumBonusCars(), 2);
  // One row for each car, from A to F. The class follows from the branch of the database the car
  // lies in; only E names a class of its own, and that sets its AI class 3 but leaves its garage
  // class at 100.
  const struct {
    int32_t garageClass, aiClass;
    char letter;
  } expected[] = {{1, 1, 'a'}, {2, 2, 'b'}, {101, 1, 'e'}, {101, 1, 'e'}, {100, 3, 'd'}, {0, 0, 0}};
  for (int32_t car = 0; car < 6; ++car) {
    EXPECT_EQ(garage->GarageClass(car), expected[car].garageClass) << car;
    EXPECT_EQ(garage->AiClass(car), expected[car].aiClass) << car;
    EXPECT_EQ(garage->GetCarClass(car), expected[car].letter) << car;
  }
  // Car 1 is listed twice and the finals' car stays locked.
  EXPECT_EQ(garage->CarsUnlocked(), 2);
  EXPECT_FALSE(garage->IsCarLocked(0));
  EXPECT_FALSE(garage->IsCarLocked(1));
  EXPECT_TRUE(garage->IsCarLocked(2));
  // Unlocks what the start list of class 4 names, car 2, and so raises the count from 2 to 3.
  garage->UnlockCarsOfClass(4);
  EXPECT_EQ(garage->CarsUnlocked(), 3);
  // Turns a number among the bonus cars into a car index: the two bonus cars are cars 2 and 3, and
  // any number outside 0-1 gives -1.
  EXPECT_EQ(garage->BonusCarIndex(0), 2);
  EXPECT_EQ(garage->BonusCarIndex(1), 3);
  EXPECT_EQ(garage->BonusCarIndex(2), -1);
  EXPECT_EQ(garage->BonusCarIndex(-1), -1);
  // Upgrades are bits, eight to a byte with the lowest first. The 128 in the last of 16 bytes is
  // bit 7, so 15 * 8 + 7 = 127.
  EXPECT_TRUE(garage->CanTakeUpgrade(5, 127));
}

TEST_F(CareerGarageTest, InstalledUpgradesMoveTheirCategoriesWithinTheCarsRange) {
  // Level 2 of the group: 20 of the top level's 30, with level 1 or not.
  garage->SetCarUpgraded(0, 1, true);
  EXPECT_FLOAT_EQ(garage->GetCarPerformanceFromProfile(0)[kTuneRpmLimit], 20.0f / 30.0f);
  // A level below the installed one can no longer be chosen, while the level above it stays open.
  EXPECT_TRUE(garage->IsUpgradeDisabled(0, 0));
  EXPECT_FALSE(garage->IsUpgradeDisabled(0, 2));
  garage->SetCarUpgraded(0, 0, true);
  // Levels of a group do not add up: with 10 and 20 installed the higher one counts, giving 20 /
  // 30 and not 30 / 30.
  EXPECT_FLOAT_EQ(garage->GetCarPerformanceFromProfile(0)[kTuneRpmLimit], 20.0f / 30.0f);
  // With false the highest installed level is asked for, with true the highest the car can take. A
  // group in which the car has no upgrade gives -1.
  EXPECT_EQ(garage->GetMaxGroupLevel(0, 1, false), 2);
  EXPECT_EQ(garage->GetMaxGroupLevel(0, 1, true), 3);
  EXPECT_EQ(garage->GetMaxGroupLevel(0, 0, true), -1);
  EXPECT_EQ(garage->GetMaxGroupLevel(1, 1, true), -1);
  garage->SetCarUpgraded(0, 2, true);
  EXPECT_FLOAT_EQ(garage->GetCarPerformanceFromProfile(0)[kTuneRpmLimit], 1.0f);

  // A lowering upgrade: the stock car is at the top of its range.
  EXPECT_FLOAT_EQ(garage->GetCarPerformanceFromProfile(1)[kTuneWeight], 1.0f);
  garage->SetCarUpgraded(1, 3, true);
  EXPECT_FLOAT_EQ(garage->GetCarPerformanceFromProfile(1)[kTuneWeight], 0.0f);
  // An installed bit the car cannot take counts for nothing.
  garage->SetCarUpgraded(1, 4, true);
  // Car 1 takes only upgrade 3, so the brake upgrade just set is stored but leaves the tuning
  // where it was.
  EXPECT_FLOAT_EQ(garage->GetCarPerformanceFromProfile(1)[kTuneBrakes], 0.0f);
  EXPECT_TRUE(garage->IsUpgradeDisabled(0, 6));
}

TEST_F(CareerGarageTest, AnUpgradeLevelIsAFractionOfEveryCategoryTheCarCanMove) {
  // Asks for a level without installing anything. Car 2 can move brakes and handling only, so at
  // one half both stand at 0.5 and the other categories at 0.
  const CarTuning half = garage->GetCarPerformanceAtUpgradeLevel(2, 0.5f);
  for (int v = 0; v < kTuningCategoryCount; ++v) {
    const bool moved = v == kTuneBrakes || v == kTuneHandling;
    EXPECT_FLOAT_EQ(half.factor[v], moved ? 0.5f : 0.0f) << v;
  }
  // Only the top level of a group spans the range; the weight runs down.
  EXPECT_FLOAT_EQ(garage->GetCarPerformanceAtUpgradeLevel(0, 0.5f)[kTuneRpmLimit], 0.5f);
  EXPECT_FLOAT_EQ(garage->GetCarPerformanceAtUpgradeLevel(1, 0.0f)[kTuneWeight], 1.0f);
  EXPECT_FLOAT_EQ(garage->GetCarPerformanceAtUpgradeLevel(1, 1.0f)[kTuneWeight], 0.0f);
  // A level that is no fraction is held to one.
  EXPECT_FLOAT_EQ(garage->GetCarPerformanceAtUpgradeLevel(2, std::nanf(""))[kTuneBrakes], 0.0f);
  EXPECT_FLOAT_EQ(garage->GetCarPerformanceAtUpgradeLevel(2, 7.0f)[kTuneBrakes], 1.0f);
  // Out of the catalogue: a stock car.
  EXPECT_FLOAT_EQ(garage->GetCarPerformanceAtUpgradeLevel(6, 1.0f)[kTuneBrakes], 0.0f);
  EXPECT_FLOAT_EQ(garage->GetCarPerformanceFromProfile(-1)[kTuneBrakes], 0.0f);
}

TEST_F(CareerGarageTest, SellingClearsUpgradesAndBuyingBackCountsAgain) {
  garage->SetCarPurchased(2, true);
  // Buying a car that is already owned must not count a second time.
  garage->SetCarPurchased(2, true);
  EXPECT_EQ(garage->CarsOwned(), 1);
  garage->SetCarUpgraded(2, 4, true);
  garage->SetUpgradesValue(2, 900);
  // A sale also drops the installed upgrades and their value, so a car bought back starts as a
  // stock car.
  garage->SetCarPurchased(2, false);
  EXPECT_FALSE(garage->IsCarUpgraded(2, 4));
  EXPECT_EQ(garage->UpgradesValue(2), 0);
  garage->SetCarPurchased(2, true);
  // CarsOwned counts purchases and does not go down on a sale: bought, sold and bought again makes
  // 2. NumCarsPurchased counts the cars held now, which is 1.
  EXPECT_EQ(garage->CarsOwned(), 2);
  EXPECT_EQ(garage->NumCarsPurchased(), 1);
  EXPECT_TRUE(garage->HasCarFromClass(101));
  EXPECT_FALSE(garage->HasCarFromClass(1));
  // Calls outside the catalogue change nothing.
  garage->SetCarPurchased(6, true);
  garage->SetCarUpgraded(0, 128, true);
  garage->SetCarLocked(-1, false);
  EXPECT_EQ(garage->CarsOwned(), 2);
  // Still the two cars from the start lists, as buying car 2 did not unlock it.
  EXPECT_EQ(garage->CarsUnlocked(), 2);
  // A car outside the catalogue reads as locked, so it can never appear available.
  EXPECT_TRUE(garage->IsCarLocked(64));
  // The sale left the value at 0, so the first call just reaches the limit and the second must
  // stay there instead of wrapping round.
  EXPECT_EQ(garage->AddUpgradesValue(2, INT32_MAX), INT32_MAX);
  EXPECT_EQ(garage->AddUpgradesValue(2, 1), INT32_MAX);
}

TEST_F(CareerGarageTest, RecordsGoIntoTheirBytesAndBack) {
  garage->SetCarPurchased(1, true);
  garage->SetCarUpgraded(1, 3, true);
  // The last possible upgrade, so that the end of the record's upgrade bits is tested as well as
  // the start.
  garage->SetCarUpgraded(1, 127, true);
  garage->SetCarSkin(1, 4);
  garage->SetUpgradesValue(1, 1234);
  garage->AddDistance(250.0f);
  std::vector<uint8_t> bytes(garage->RecordBytes());
  // 32 bytes for each of the six cars, followed by 12 bytes of counters for the whole garage: 204
  // in all.
  ASSERT_EQ(bytes.size(), 6u * 32 + 12);
  garage->WriteRecords(bytes.data());
  // Numbers are stored with the low byte first: the upgrades value 1234 is 0x04D2 and appears as
  // D2, 4. This is the save's layout, so a changed offset or byte order would make existing
  // records unreadable.
  const uint8_t car1[32] = {0, 0, 0, 0, 1, 0, 0, 0, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0,
                            0xD2, 4, 0, 0};
  // Car 1 is the second record, so its bytes run from 32 up to 64.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 32, bytes.begin() + 64), std::vector<uint8_t>(car1, car1 + 32));
  // The distance 250 as a float, then one car owned and two unlocked, each in four bytes.
  const uint8_t counters[12] = {0, 0, 0x7A, 0x43, 1, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 12, bytes.end()), std::vector<uint8_t>(counters, counters + 12));
  // Clears the garage first, so that equal bytes afterwards can only come from the records read
  // back.
  garage->Reset();
  garage->ReadRecords(bytes.data());
  std::vector<uint8_t> again(bytes.size());
  garage->WriteRecords(again.data());
  EXPECT_EQ(again, bytes);
}

TEST_F(CareerGarageTest, DataBeyondTheSaveLayoutIsRefused) {
  // With six cars the highest index is 5. A start list naming a missing car stops the game, unlike
  // the setters, which ignore such an index.
  EXPECT_FATAL(garage->AddStartCar(1, 6), "Career class 1: start car 6 is not in the garage's 6 cars");
  // The fixture's database has to go before another source is loaded in its place.
  FreePropertyDb();
  test::LoadDbSource(R"(Velvane2 = { Cars = { Car = tableref{"Velvane2.Cars.Beginner.A"},
                          Beginner = { A = { Upgrades = byte{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17} } } } })");
  CareerGarage wide;
  // 17 bytes would be 136 upgrade bits, more than the 16 bytes a car's record has room for.
  EXPECT_FATAL(wide.LoadData(),
               "Velvane2.Cars.Beginner.A.Upgrades: 17 bytes, but a car takes at most 128 upgrades (16 bytes)");
  FreePropertyDb();
  std::string many = "Velvane2 = { Cars = { Car = tableref{";
  // The same car is listed 65 times, one more than the limit, as only the length of the list
  // matters.
  for (int i = 0; i < 65; ++i) many += "\"Velvane2.Cars.Beginner.A\", ";
  many += "}, Beginner = { A = {} } } }";
  test::LoadDbSource(many.c_str());
  // Here the constructor itself refuses, before any call to LoadData.
  EXPECT_FATAL(CareerGarage(), "Velvane2.Cars: 65 cars, but a garage and its saves hold at most 64");
}

// Every function of the script object, through a table of calls.
TEST_F(CareerGarageTest, ScriptObjectAnswersEveryFunction) {
  garage->RegisterScriptObject(L);
  // The calls before the table set the state it checks. Each row holds the function, the expected
  // result and then the arguments, so the order of rows matters: AddCarUpgradesValue turns 400
  // into 450 only after 400 has been read.
  Run(R"(
    Garage:SetCarPurchased(1, true)
    Garage:SetCarUpgraded(0, 1, 1)
    Garage:SetCarSkinIndex(1, 3)
    Garage:SetCarUpgradesValue(1, 400)
    Garage:SetCarLocked(2, false)
    local calls = {
      {"GetNumCars", 6}, {"GetNumFunnyCars", 2}, {"GetNumUpgrades", 128},
      {"GetCarClass", 100, 4}, {"GetCarAIClass", 3, 4}, {"GetFunnyCarCarIndex", 3, 1}, {"GetFunnyCarCarIndex", -1, 2},
      {"IsCarLocked", true, 3}, {"IsCarLocked", false, 2}, {"IsCarPurchased", true, 1},
      {"GetCarSkinIndex", 3, 1}, {"IsCarUpgraded", true, 0, 1}, {"IsCarUpgradeAvailable", false, 1, 0},
      {"IsCarUpgradeDisabled", true, 0, 0}, {"GetCarValue", 2000, 1}, {"GetCarUpgradesValue", 400, 1},
      {"AddCarUpgradesValue", 450, 1, 50}, {"HasCarFromClass", true, 2}, {"GetNumCarsPurchased", 1},
      {"GetMaxUpgradeGroupLevel", 2, 0, 1, false}, {"GetMaxUpgradeGroupLevel", 3, 0, 1, true},
      {"GetDistanceTravelled", 0}, {"GetCarOwned", 1}, {"GetCarUnlocked", 3},
    }
  )" + test::RunCallTable("Garage") + R"(
    local t = Garage:GetCarPerformanceLevel(0, 0.5)
    keys = ""
    for _, k in ipairs({"topspeed", "acceleration", "handling", "strength", "weight", "nitro"}) do
      keys = keys .. type(t[k]) .. " "
    end
    Garage:GetCarPerformanceLevelFromProfile(0)
    Garage:GetCarPerformanceLevelFromProfileWithUpgrade(0, 2)
    restored = Garage:IsCarUpgraded(0, 2)
    Garage:SetCarPurchased(1, 0)
    sold = Garage:GetCarUpgradesValue(1)
    Garage:Defaults()
    defaults = Garage:GetCarUnlocked()
  )");
  // The query with an extra upgrade must leave that upgrade uninstalled. In Lua 0 counts as true,
  // so the sale by SetCarPurchased(1, 0) shows that the object reads the number 0 as false.
  // Defaults goes back to the two start cars.
  Expect({{"failures", ""},
          {"keys", "number number number number number number "},
          {"restored", "false"},
          {"sold", "0"},
          {"defaults", "2"}});
}

TEST_F(CareerGarageTest, ScriptIndicesOutOfRangeRaiseErrorsNamingFunctionAndValue) {
  garage->RegisterScriptObject(L);
  // The script object names the function, the value and the allowed range, since a script's author
  // sees only the message. The last index still allowed is one below the value tried in the cases
  // with 6, 128 and 256; NaN and infinity are refused too.
  const test::ScriptErrorCase cases[] = {
      {"Garage:IsCarLocked(6)", "Garage:IsCarLocked: car 6 is outside 0-5"},
      {"Garage:GetCarClass(-1)", "Garage:GetCarClass: car -1 is outside 0-5"},
      {"Garage:SetCarUpgraded(0, 128, true)", "Garage:SetCarUpgraded: upgrade 128 is outside 0-127"},
      {"Garage:IsCarUpgradeAvailable(0, 0/0)", "Garage:IsCarUpgradeAvailable: upgrade nan is outside 0-127"},
      {"Garage:SetCarSkinIndex(0, 256)", "Garage:SetCarSkinIndex: skin 256 is outside 0-255"},
      {"Garage:GetCarPerformanceLevel(0, 1/0)", "Garage:GetCarPerformanceLevel: the level is no number"},
  };
  test::ExpectScriptErrors(cases);
}

}  // namespace
}  // namespace vv
