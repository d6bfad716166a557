// What a career race earns: money, positions, unlocks and award cars, on
// the career's profile and cup manager; the cup in progress kept in the
// profile and resumed from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CareerTestData.h"
#include "career/CupManager.h"
#include "career/PlayerProfile.h"
#include "game/flow/CareerAwards.h"
#include "game/flow/RaceData.h"
#include "script/ScriptState.h"

namespace vv {
namespace {

// Checks what a finished or aborted race leaves in the awards, the profile and the cup manager, by
// filling race records by hand and calling the career functions on them. The CareerAwards tests go
// through UpdateCareerAfterRace on a small made-up career, so that each reward rule can be met
// with one or a few finished cups. The CupScript tests run this table in a script state and follow
// it into the race's rewards, a cup manager and the progress saved in the profile. The last test
// does the same with the demo's own classes script, where rewards must be read before the career
// is updated.
constexpr const char* kCupScript = R"(
  ClassC = {
    CarAward = 9,
    Cups = {
      { Races = { { Level = 1, Laps = 2 } } },
      { CarUnlock = 5,
        Races = { { Level = 1, Laps = 3 }, { Level = 2, Laps = 1, AIHandicapLevel = 4 }, { Level = 1 } },
        RaceWinnings = { 1000, 700, 500 },
        CupWinnings = { 3000, 2000, 1000, 500 },
        CrashBonuses = { SuperFlip = 100, Whammo = 50, BigAir = 20 },
        TopDrivers = { BestWrecker = 400, BlastMaster = 300, FastestLap = 200, DareDevil = 100 } },
    },
    Events = { {}, {} },
  }
)";

// Copies only the first NumUnlockCar entries, since the slots after the count hold filler such as
// -1 and would spoil a comparison of the whole array.
std::vector<int32_t> Listed(const Awards& awards) {
  return std::vector<int32_t>(awards.UnlockCar, awards.UnlockCar + awards.NumUnlockCar);
}

// Class 1 with two cups in sub-class 1 and one in sub-class 2, two events;
// the finals with four cups.
class CareerAwards : public ::testing::Test, test::CareerCars {
 protected:
  // Some tests call this again in mid-body to start another case. It resets the race and reads the
  // structure again but leaves the cup manager alone, so a case that needs a certain cup must set
  // it up itself.
  void SetUp() override {
    // The sub-class's money and cars come from this structure in the profile, whereas the class's
    // award car and the cup's car reach the update through race.awards. That is why neither of
    // those two stands in this table.
    test::ReadStructure(profile, R"(
      ClassC = { Cups = { {}, {}, {} }, Events = { {}, {} }, InitialGarage = { 1 },
                 SubClasses = { { Cups = { 1, 2 }, MoneyAward = 1500, CarUnlock = { 6, 7 } }, { Cups = { 3 } } } }
      Finals = { Cups = { {}, {}, {}, {} } })");
    profile.Career().currentClass = 1;
    race.Reset();
    race.preRace.Mode = GM_CAREER;
    race.preRace.Cup = 1;
    race.rulesKind = GR_RACE;
    race.postRace.Result = RESULT_FINISHED;
    // Slot 0 is the local player, and places count from 1.
    race.postRace.PlayerPosition[0] = 1;
    // Place n pays 100 * (9 - n): 800 for first, 700 for second, 600 for third, down to 100 for
    // eighth. Different sums let a test tell from the money which place was paid.
    for (int i = 0; i < 8; ++i) race.awards.CupWinnings[i] = 100 * (8 - i);
  }

  // Finishes the cup at place `place` (the drivers ahead have points),
  // with the rewards the race load reads: the class's award car and the
  // cup's car (-1: none).
  void FinishCupAt(int32_t cls, int32_t cup, int32_t place) {
    // The update writes its outcome over these same fields, for example AwardCar becomes -1 when
    // no car is won, so the inputs have to be filled again before each cup.
    race.awards.AwardCar = awardCar;
    std::fill(std::begin(race.awards.UnlockCar), std::end(race.awards.UnlockCar), -1);
    race.awards.UnlockCar[0] = cupCar;
    race.awards.NumUnlockCar = cupCar >= 0 ? 1 : 0;
    cups.ClearCup();
    // Driver ids count from 0 here and the player is 0, without points. For place 3 drivers 1 and
    // 2 get 10 points each and stand ahead of him; for place 1 the loop does not run and he leads
    // on a tie.
    for (int id = 1; id < place; ++id) cups.SetDriverPoints(id, 10);
    profile.Career().currentClass = cls;
    race.preRace.Cup = cup;
    UpdateCareerAfterRace(race, nullptr, profile, cups);
  }

  PlayerProfile profile;
  CupManager cups;
  RaceData race{};
  // The defaults that FinishCupAt hands over; a test sets one to -1 to leave that car out of the
  // rewards.
  int32_t awardCar = 9, cupCar = 5;
};

// The prizes are set to sums that a finished race would pay, 1000 for first place and 3 * 50 for
// the crashes, so unchanged money shows that the result alone decides.
TEST_F(CareerAwards, AnAbortedCareerRacePaysNothingAndKeepsPositions) {
  race.postRace.Result = RESULT_ABORTED;
  race.awards.RaceWinnings[0] = 1000;
  race.awards.NumWhammo = 3;
  race.awards.Whammo = 50;
  const int32_t money = profile.Career().money;
  UpdateCareerAfterRace(race, nullptr, profile, cups);
  EXPECT_EQ(profile.Career().money, money);
  EXPECT_EQ(race.awards.TotalCashAwarded, 0);
  EXPECT_EQ(profile.GetCupPosition(1, 1), kNoPosition);
  EXPECT_EQ(race.awards.AwardCar, -1);
  EXPECT_EQ(race.awards.NumUnlockCar, 0);
}

// The same second place is paid under three rule kinds. Under GR_RACE the sum is 700 + 150 + 40 +
// 400 + 200 = 1490; under the other two the crash counts and top driver prizes are present but
// ignored, leaving 700.
TEST_F(CareerAwards, StuntAndDerbyRacesPayThePositionPrizeOnly) {
  struct Case {
    int32_t rules;
    int32_t paid;
  } cases[] = {{GR_STUNT, 700}, {GR_DERBY, 700}, {GR_RACE, 700 + 3 * 50 + 2 * 20 + 400 + 200}};
  for (const Case& c : cases) {
    SetUp();
    race.rulesKind = c.rules;
    // Second place reads the second entry of RaceWinnings, index 1.
    race.postRace.PlayerPosition[0] = 2;
    race.awards.RaceWinnings[1] = 700;
    race.awards.Whammo = 50;
    race.awards.NumWhammo = 3;
    race.awards.BigAir = 20;
    race.awards.NumBigAir = 2;
    race.awards.BestWrecker = 400;
    race.awards.FastestLap = 200;
    race.awards.DareDevil = 100;
    race.postRace.BestWreckerId = 1;
    race.postRace.FastestLapId = 1;
    // The top driver ids count from 1, so the player is 1. Id 3 is another driver, and the 100 for
    // DareDevil is missing from the expected sum for that reason.
    race.postRace.DareDevilId = 3;
    // A cup still under way pays no cup money.
    std::string table = "ClassC = { Cups = { { Races = { {}, {} } } } }";
    ScriptState state("cup");
    ASSERT_EQ(state.RunBuffer(table.data(), table.size(), "cup"), 0);
    lua_getglobal(state.State(), "ClassC");
    lua_getfield(state.State(), -1, "Cups");
    lua_rawgeti(state.State(), -1, 1);
    // PrepareFromScript reads the cup table on top of the stack, which the three calls before it
    // put there.
    cups.PrepareFromScript(state.State());
    cups.SetDriverCount(8);
    // Scores one of the cup's two races, so the cup stays unfinished and the update must not pay
    // from CupWinnings.
    cups.AwardRacePoints(race.postRace);
    ASSERT_FALSE(cups.IsCupFinished());
    const int32_t money = profile.Career().money;
    UpdateCareerAfterRace(race, nullptr, profile, cups);
    // Compared as a difference, so that the expected sum does not depend on the money the profile
    // holds when the case starts.
    EXPECT_EQ(profile.Career().money - money, c.paid) << c.rules;
    EXPECT_EQ(race.awards.TotalCashAwarded, c.paid) << c.rules;
    // The crash share alone is 3 * 50 + 2 * 20 = 190, without the prizes for the top drivers.
    EXPECT_EQ(race.awards.CrashWinnings, c.rules == GR_RACE ? 190 : 0) << c.rules;
  }
}

TEST_F(CareerAwards, AFirstPodiumOpensTheEventOfTheSameNumberOnce) {
  ASSERT_TRUE(profile.IsEventLocked(1, 2));
  FinishCupAt(1, 2, 3);
  // UnlockEvent names the event just opened, and 0 means none. Cup 2 opens event 2 and leaves
  // event 1 locked.
  EXPECT_EQ(race.awards.UnlockEvent, 2);
  EXPECT_FALSE(profile.IsEventLocked(1, 2));
  EXPECT_TRUE(profile.IsEventLocked(1, 1));
  EXPECT_EQ(profile.GetCupPosition(1, 2), 3);
  // Better than before, but not the first podium.
  FinishCupAt(1, 2, 1);
  EXPECT_EQ(race.awards.UnlockEvent, 0);
  EXPECT_EQ(profile.GetCupPosition(1, 2), 1);
  // Cup 3 has no event 3.
  FinishCupAt(1, 3, 2);
  EXPECT_EQ(race.awards.UnlockEvent, 0);
  // Fourth place is no podium and a worse place is not kept.
  FinishCupAt(1, 1, 4);
  EXPECT_EQ(race.awards.UnlockEvent, 0);
  EXPECT_EQ(profile.GetCupPosition(1, 1), 4);
  // A lower number is the better place: 6 after 4 leaves 4 in the profile.
  FinishCupAt(1, 1, 6);
  EXPECT_EQ(profile.GetCupPosition(1, 1), 4);
}

// Class 4 is the finals. Podiums in its first three cups open the fourth, and only a podium in the
// fourth sets the flag for the completed game.
TEST_F(CareerAwards, FinalsPodiumsCompleteTheGameAndOpenTheLastFinal) {
  for (int32_t cup = 1; cup <= 3; ++cup) {
    FinishCupAt(4, cup, 2);
    EXPECT_EQ(race.awards.FinalCompleted, cup);
    // UnlockFinals carries the number of the final that opens: nothing after cups 1 and 2, then 4
    // once the third podium is in.
    EXPECT_EQ(race.awards.UnlockFinals, cup == 3 ? 4 : 0);
    EXPECT_EQ(race.awards.OMGGameCompletedGratzDING, 0);
  }
  EXPECT_FALSE(profile.IsCupLocked(4, 4));
  EXPECT_EQ(race.awards.UnlockClass, 4);
  EXPECT_FALSE(profile.Career().IsClassLocked(4));
  // Third place is enough, as a podium counts and not a win.
  FinishCupAt(4, 4, 3);
  EXPECT_EQ(race.awards.FinalCompleted, 4);
  EXPECT_EQ(race.awards.OMGGameCompletedGratzDING, 1);
}

// The final opened has the class's own number, so class 1 opens cup 1 of class 4 and leaves cup 2
// shut. Two podiums out of three cups open nothing.
TEST_F(CareerAwards, APodiumInEveryCupOpensTheClasssFinal) {
  ASSERT_TRUE(profile.IsCupLocked(4, 1));
  FinishCupAt(1, 1, 3);
  FinishCupAt(1, 2, 2);
  EXPECT_EQ(race.awards.UnlockFinals, 0);
  FinishCupAt(1, 3, 1);
  EXPECT_EQ(race.awards.UnlockFinals, 1);
  EXPECT_EQ(race.awards.UnlockClass, 4);
  EXPECT_FALSE(profile.IsCupLocked(4, 1));
  EXPECT_TRUE(profile.IsCupLocked(4, 2));
}

// The award car asks for more than the final does: places 1, 2 and 2 earn it, and each cup of the
// class has to have such a place.
TEST_F(CareerAwards, TheAwardCarIsGivenOnceWhenEveryCupHasFirstOrSecond) {
  FinishCupAt(1, 1, 1);
  FinishCupAt(1, 2, 2);
  EXPECT_EQ(race.awards.AwardCar, -1);
  FinishCupAt(1, 3, 2);
  EXPECT_EQ(race.awards.AwardCar, 9);
  EXPECT_FALSE(profile.IsCarLocked(9));
  EXPECT_TRUE(profile.Career().IsClassAwarded(1));
  // The cup's car 5 is offered here too but was unlocked by the first cup, so only car 9 is
  // listed.
  EXPECT_EQ(Listed(race.awards), std::vector<int32_t>{9});
  // A better place in the last cup fulfils the condition again, but the class is already marked as
  // awarded and the car is not given twice.
  FinishCupAt(1, 3, 1);
  EXPECT_EQ(race.awards.AwardCar, -1);
}

TEST_F(CareerAwards, AnAwardCarAlreadyOwnedIsListedButNotCounted) {
  profile.UnlockCar(9);
  // Without a cup car the list can only hold the award car after the last cup.
  cupCar = -1;
  FinishCupAt(1, 1, 1);
  FinishCupAt(1, 2, 1);
  // Counted after the second cup, because that one completes sub-class 1 and unlocks its cars 6
  // and 7. From here on only the award car could move the count.
  const int32_t unlocked = profile.Garage().CarsUnlocked();
  FinishCupAt(1, 3, 1);
  EXPECT_EQ(Listed(race.awards), std::vector<int32_t>{9});
  EXPECT_EQ(profile.Garage().CarsUnlocked(), unlocked);
}

// Unlike the class's award car, cars from the cup and the sub-class are left out of the list when
// they are already unlocked.
TEST_F(CareerAwards, UnlockListsSkipCarsAlreadyUnlocked) {
  profile.UnlockCar(6);
  const int32_t unlocked = profile.Garage().CarsUnlocked();
  const int32_t money = profile.Career().money;
  // One of the sub-class's two cups is done, so only the cup's own car 5 is won.
  FinishCupAt(1, 1, 2);
  EXPECT_EQ(race.awards.UnlockSubClass, 0);
  EXPECT_EQ(Listed(race.awards), std::vector<int32_t>{5});
  FinishCupAt(1, 2, 3);
  // The sub-class's podiums: its money, the next sub-class, its locked car.
  EXPECT_EQ(race.awards.UnlockSubClass, 2);
  EXPECT_EQ(race.awards.SubClassWinnings, 1500);
  // Car 6 was unlocked at the start and car 5 by the first cup, which leaves car 7 as the only new
  // one.
  EXPECT_EQ(Listed(race.awards), std::vector<int32_t>{7});
  // Cars 5 and 7; car 6 was in the count before.
  EXPECT_EQ(profile.Garage().CarsUnlocked(), unlocked + 2);
  EXPECT_FALSE(profile.IsCupLocked(1, 3));
  // Second place pays 700 and third 600 from CupWinnings, and the sub-class adds its 1500 once.
  EXPECT_EQ(profile.Career().money - money, 700 + 600 + 1500);
}

TEST_F(CareerAwards, SideMissionsCountUpToTheirTargets) {
  // The num fields are the targets and fastestLaps and bestWreckers the counts. Three races won on
  // both stop at 2 and 1.
  profile.Career().numFastestLap = 2;
  profile.Career().numBestWrecker = 1;
  race.preRace.Mode = GM_SINGLE_RACE;
  race.postRace.FastestLapId = 1;
  race.postRace.BestWreckerId = 1;
  for (int i = 0; i < 3; ++i) UpdateCareerAfterRace(race, nullptr, profile, cups);
  EXPECT_EQ(profile.Career().fastestLaps, 2);
  EXPECT_EQ(profile.Career().bestWreckers, 1);
  race.preRace.Mode = GM_TIME_ATTACK;
  // The higher target makes room for another lap, so the count staying at 2 shows that a time
  // attack does not add to it.
  profile.Career().numFastestLap = 5;
  UpdateCareerAfterRace(race, nullptr, profile, cups);
  EXPECT_EQ(profile.Career().fastestLaps, 2);
}

// Prices and prizes come from the scripts' tables: money that an int cannot
// hold stays at its limit either way, and so do the totals.
TEST_F(CareerAwards, PlacesOutsideAClassTakeNoOtherClasssPlaces) {
  profile.SetEventPosition(1, 1, 3);
  profile.SetEventPosition(1, 2, 4);
  // Class 1 has two events, so event 3 has no place of its own. The write must be dropped and the
  // places of the other events and classes stay as they are.
  profile.SetEventPosition(1, 3, 1);
  profile.SetCupPosition(2, 1, 5);
  profile.SetCupPosition(4, 1, 6);
  // The finals hold four cups. The check of cup 4 below shows that the place for cup 5 did not end
  // up in its neighbour.
  profile.SetCupPosition(4, 5, 2);
  EXPECT_EQ(profile.GetEventPosition(1, 1), 3);
  EXPECT_EQ(profile.GetEventPosition(1, 2), 4);
  // 255 is read both for a place outside the class and for a cup without a result.
  EXPECT_EQ(profile.GetEventPosition(1, 3), 255);
  EXPECT_EQ(profile.GetCupPosition(2, 1), 255);
  EXPECT_EQ(profile.GetCupPosition(4, 1), 6);
  EXPECT_EQ(profile.GetCupPosition(4, 4), 255);
}

// Each sum is held at the limit on its own: Whammo alone gives 2 * INT32_MAX, which a plain int
// multiplication would overflow.
TEST_F(CareerAwards, MoneyAnIntCannotHoldStaysAtItsLimit) {
  race.awards.RaceWinnings[0] = INT32_MAX;
  race.awards.FastestLap = INT32_MAX;
  race.awards.BestWrecker = INT32_MAX;
  race.awards.Whammo = INT32_MAX;
  race.awards.NumWhammo = 2;
  race.postRace.FastestLapId = race.postRace.BestWreckerId = 1;
  const int32_t before = profile.Career().money;
  UpdateCareerAfterRace(race, nullptr, profile, cups);
  EXPECT_EQ(profile.Career().money, INT32_MAX);
  EXPECT_EQ(profile.Career().prizeMoneyTotal, INT32_MAX);
  EXPECT_EQ(profile.Career().bonusMoneyTotal, INT32_MAX);
  EXPECT_EQ(race.awards.CrashWinnings, INT32_MAX);
  // The total tells what the money really gained, not the sum of the prizes, so it is the distance
  // from the starting money to the limit.
  EXPECT_EQ(race.awards.TotalCashAwarded, INT32_MAX - before);

  SetUp();
  // Only 10 lies between this money and the lower limit, so of the losses of 100 and more just 10
  // is taken and the total is -10.
  profile.Career().money = INT32_MIN + 10;
  race.awards.RaceWinnings[0] = -100;
  race.awards.CupWinnings[0] = INT32_MIN;
  UpdateCareerAfterRace(race, nullptr, profile, cups);
  EXPECT_EQ(profile.Career().money, INT32_MIN);
  EXPECT_EQ(race.awards.TotalCashAwarded, -10);
}

class CupScript : public ::testing::Test, test::CareerCars {
 protected:
  void SetUp() override { ASSERT_EQ(state.RunBuffer(kCupScript, std::char_traits<char>::length(kCupScript), "cup"), 0); }
  // Leaves three values on the stack, the class, its cups and the wanted cup on top. Tests that
  // need an empty stack afterwards clear it with lua_settop. Cup numbers count from 1, as in Lua.
  void PushCup(int32_t number) {
    lua_getglobal(L, "ClassC");
    lua_getfield(L, -1, "Cups");
    lua_rawgeti(L, -1, number);
  }
  // Must stay above L, which is initialised from it; members are built in the order of their
  // declaration.
  ScriptState state{"cup"};
  lua_State* L = state.State();
};

TEST_F(CupScript, RewardsComeFromTheClassAndCupTables) {
  RaceData race{};
  race.Reset();
  ReadCupRewards(L, "ClassC", "Cups", 2, race);
  const Awards& a = race.awards;
  EXPECT_EQ(a.AwardCar, 9);
  EXPECT_EQ(Listed(a), std::vector<int32_t>{5});
  EXPECT_EQ(a.UnlockCar[1], -1);
  // The table names three race prizes, so the fourth place reads 0.
  EXPECT_EQ(std::vector<int32_t>(a.RaceWinnings, a.RaceWinnings + 4), (std::vector<int32_t>{1000, 700, 500, 0}));
  EXPECT_EQ(a.CupWinnings[3], 500);
  EXPECT_EQ(a.SuperFlip, 100);
  // A bonus the cup's table does not name is 0.
  EXPECT_EQ(a.PowerHit, 0);
  EXPECT_EQ(a.BigAir, 20);
  EXPECT_EQ(a.FastestLap, 200);
  EXPECT_EQ(race.classCupCount, 2);
  // The same race is used again without a reset, so an empty event must clear the car that cup 2
  // left behind. The count of cups still comes from the class.
  ReadCupRewards(L, "ClassC", "Events", 1, race);
  EXPECT_EQ(race.awards.NumUnlockCar, 0);
  EXPECT_EQ(race.classCupCount, 2);
  // A class the scripts lack awards nothing.
  ReadCupRewards(L, "ClassB", "Cups", 1, race);
  EXPECT_EQ(race.awards.AwardCar, -1);
  EXPECT_EQ(race.classCupCount, 0);
  // Each call has to leave the stack as it found it, also when the class is missing.
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(CupScript, ACupInProgressIsResumedFromTheProfile) {
  PlayerProfile profile;
  CupManager cups;
  PushCup(2);
  cups.PrepareFromScript(L);
  lua_settop(L, 0);
  cups.SetDriverCount(8);
  RaceData race{};
  race.Reset();
  race.preRace.Mode = GM_CAREER;
  race.preRace.Class = 1;
  race.preRace.Cup = 2;
  race.playerInfo[0].Type = PLAYERTYPE_LOCAL;
  race.postRace.Result = RESULT_FINISHED;
  // The order is turned round: slot 0 finishes eighth with 1 point and slot 7 first with 8, so a
  // mix-up of slot and place would show.
  for (int slot = 0; slot < 8; ++slot) {
    race.postRace.PlayerPosition[slot] = 8 - slot;
    race.postRace.RacePoints[slot] = slot + 1;
  }
  // The test has not scored the race itself; the points and places checked below get into the cup
  // manager and the profile through this call.
  StoreCupProgress(race, profile, cups);
  EXPECT_FALSE(cups.IsRacePending());
  const CareerProgress& saved = profile.Career();
  EXPECT_EQ(saved.cup.currentRace, 1);
  EXPECT_EQ(saved.cup.points[7], 8);
  EXPECT_EQ(saved.cup.positions[0][0], 8);
  EXPECT_EQ(saved.cup.raceFlags[0], 2);  // completed
  EXPECT_EQ(saved.cup.raceFlags[1], 0);  // opened
  EXPECT_EQ(saved.cup.raceFlags[2], 1);  // locked
  EXPECT_EQ(saved.savedSelection, 2);
  EXPECT_EQ(saved.racesFinished, 1u);
  // The sum of the player's finishing places, here one race at place 8.
  EXPECT_EQ(saved.positionSum, 8u);

  CupManager resumed;
  PushCup(2);
  resumed.PrepareFromScript(L);
  lua_settop(L, 0);
  // The profile keeps only progress, so the cup's races must be prepared from the script before it
  // is restored.
  RestoreCupProgress(profile, resumed);
  EXPECT_EQ(resumed.DriverCount(), 8);
  EXPECT_EQ(resumed.CurrentRace(), 1);
  EXPECT_TRUE(resumed.IsCupRaceCompleted(1));
  EXPECT_FALSE(resumed.IsCupRaceLocked(2));
  EXPECT_TRUE(resumed.IsCupRaceLocked(3));
  // Drivers and places count from 1 here: driver 8 is slot 7 of the finished race.
  EXPECT_EQ(resumed.PlayerAtCupPosition(1), 8);
  EXPECT_EQ(resumed.PlayerCupPoints(8), 8);
  EXPECT_EQ(resumed.PlayerCupRacePosition(1, 1), 8);
  // The next race, as the race set-up advances to it.
  resumed.SetCurrentRace(2);
  int32_t handicap = 0;
  EXPECT_TRUE(resumed.CupAiHandicapLevel(&handicap));
  // Comes from AIHandicapLevel of the cup's second race.
  EXPECT_EQ(handicap, 4);
}

TEST_F(CupScript, AnUnfinishedRaceReturnsToTheSavedRaceOrGivesTheCupUp) {
  PlayerProfile profile;
  CupManager cups;
  PushCup(2);
  cups.PrepareFromScript(L);
  lua_settop(L, 0);
  RaceData race{};
  race.Reset();
  race.postRace.Result = RESULT_ABORTED;
  profile.Career().activeSelection = 2;
  profile.Career().cup.currentRace = 2;
  // The manager stands at race 3 but the profile was saved at race 2, and the aborted race takes
  // it back to 2 with the cup still active.
  cups.SetCurrentRace(3);
  StoreCupProgress(race, profile, cups);
  EXPECT_EQ(cups.CurrentRace(), 2);
  // With no race saved there is nothing to return to, so the cup is given up, its selection
  // cleared and one restart counted.
  profile.Career().cup.currentRace = 0;
  StoreCupProgress(race, profile, cups);
  EXPECT_FALSE(cups.IsCupActive());
  EXPECT_EQ(profile.Career().activeSelection, 0);
  EXPECT_EQ(profile.Career().cupRestarts, 1);
}

TEST_F(CupScript, AThreeRaceCupEndsAfterItsThirdRace) {
  CupManager cups;
  PushCup(2);
  cups.PrepareFromScript(L);
  cups.SetDriverCount(2);
  EXPECT_FALSE(cups.IsCupFinished());
  PostRace post{};
  post.PlayerPosition[0] = 2;
  post.PlayerPosition[1] = 1;
  post.RacePoints[0] = 8;
  post.RacePoints[1] = 10;
  for (int32_t race = 1; race <= 3; ++race) {
    cups.SetCurrentRace(race);
    cups.AwardRacePoints(post);
    // The cup has three races, so it must not end after the first or second.
    EXPECT_EQ(cups.IsCupFinished(), race == 3) << race;
  }
  // CupPosition takes a slot from 0, while the two calls after it count drivers from 1. Slot 0 has
  // 3 * 8 = 24 points against 30 and is second.
  EXPECT_EQ(cups.CupPosition(0), 2);
  EXPECT_EQ(cups.PlayerAtCupPosition(1), 2);
  EXPECT_EQ(cups.PlayerCupPoints(1), 24);
}

TEST_F(CupScript, ACurrentRaceTheCupDoesNotHoldGivesNoSettings) {
  CupManager cups;
  PushCup(2);
  cups.PrepareFromScript(L);
  // A value no race uses, so that outputs left untouched by a failed call can be recognised.
  int32_t level = -7, laps = -7;
  cups.SetCurrentRace(2);
  ASSERT_TRUE(cups.CurrentRaceSettings(&level, &laps));
  EXPECT_EQ(level, 2);
  EXPECT_EQ(laps, 1);
  // A saved race number past the cup's races (or none): no level 0 to load.
  for (const int32_t race : {4, -1}) {
    level = laps = -7;
    cups.SetCurrentRace(race);
    EXPECT_FALSE(cups.CurrentRaceSettings(&level, &laps)) << race;
    EXPECT_EQ(level, -7);
    EXPECT_EQ(laps, -7);
  }
}

// The demo game's career, read from its classes script over its database:
// its structure, the garage it starts with, and its first class won cup by
// cup as the tables say.
TEST(DemoCareer, ClassCIsWonCupByCup) {
  test::DemoDatabase database;
  const std::filesystem::path previous = std::filesystem::current_path();
  // The script is opened by a path relative to the working directory, which therefore points at
  // the demo's archive while it runs.
  std::filesystem::current_path(VELVANE_DEMO_SOURCE_DIR "archive");
  ScriptState state("classes");
  ASSERT_EQ(state.RunFile("data/scripts/classes.qed", 0), 0);
  std::filesystem::current_path(previous);
  PlayerProfile profile;
  profile.ReadCareerStructure(state.State());
  // Class 4, the finals, is the odd one out: four cups, no events or sub-classes, and locked from
  // its first cup on. The others start with cup 1 open.
  for (int32_t cls = 1; cls <= 4; ++cls) {
    EXPECT_EQ(profile.NumCups(cls), cls == 4 ? 4 : 2) << cls;
    EXPECT_EQ(profile.NumEvents(cls), cls == 4 ? 0 : 1) << cls;
    EXPECT_EQ(profile.NumSubClasses(cls), cls == 4 ? 0 : 2) << cls;
    EXPECT_EQ(profile.IsCupLocked(cls, 1), cls == 4) << cls;
    EXPECT_TRUE(profile.IsCupLocked(cls, 2)) << cls;
  }
  // The start lists of classes C, B and A; the finals' buggy waits.
  EXPECT_EQ(profile.Garage().CarsUnlocked(), 4);
  EXPECT_TRUE(profile.IsCarLocked(5));
  EXPECT_EQ(profile.GarageCarClass(0), 1);
  EXPECT_EQ(profile.GarageCarClass(5), 4);
  EXPECT_EQ(profile.GarageCarClass(4), 5);
  // The stunt and bonus cars race against the amateur cars' drivers.
  EXPECT_EQ(profile.GarageCarAiClass(3), 3);
  EXPECT_EQ(profile.GarageCarAiClass(4), 2);
  EXPECT_EQ(profile.GarageCarAiClass(5), 2);

  RaceData race{};
  CupManager cups;
  // The order matters: the reset clears the last cup's awards, then the script's rewards are read,
  // and only then does the update pay them. The cup manager gets no table here, yet the cup's
  // prize is paid.
  const auto winCup = [&](int32_t cup) {
    race.Reset();
    ReadCupRewards(state.State(), "ClassC", "Cups", cup, race);
    race.preRace.Mode = GM_CAREER;
    race.preRace.Cup = cup;
    race.rulesKind = GR_RACE;
    race.postRace.Result = RESULT_FINISHED;
    race.postRace.PlayerPosition[0] = 1;
    profile.Career().currentClass = 1;
    UpdateCareerAfterRace(race, nullptr, profile, cups);
  };
  // First place: the race, the cup and the first sub-class pay; the event
  // and the second sub-class open.
  winCup(1);
  EXPECT_EQ(race.awards.TotalCashAwarded, 1000 + 3000 + 2500);
  EXPECT_EQ(race.awards.UnlockEvent, 1);
  EXPECT_EQ(race.awards.UnlockSubClass, 2);
  EXPECT_EQ(race.awards.AwardCar, -1);
  EXPECT_FALSE(profile.IsCupLocked(1, 2));
  // The second cup completes the class: its award car, and the finals with
  // their start list.
  winCup(2);
  // The second sub-class adds 4000 where the first cup had 2500.
  EXPECT_EQ(race.awards.TotalCashAwarded, 1000 + 3000 + 4000);
  // Car indices start at 0, so this is a real car; no award would be -1.
  EXPECT_EQ(race.awards.AwardCar, 0);
  EXPECT_EQ(Listed(race.awards), std::vector<int32_t>{0});
  EXPECT_EQ(race.awards.UnlockFinals, 1);
  EXPECT_FALSE(profile.Career().IsClassLocked(4));
  EXPECT_FALSE(profile.IsCupLocked(4, 1));
  EXPECT_FALSE(profile.IsCarLocked(5));
  // One more than at the start, which is the finals' car 5. Car 0 was already unlocked, so it is
  // listed as the award but not counted again.
  EXPECT_EQ(profile.Garage().CarsUnlocked(), 5);
}

}  // namespace
}  // namespace vv
