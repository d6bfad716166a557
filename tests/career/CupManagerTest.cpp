// The cup manager: cups prepared from their tables, races awarded and
// advanced along their successors, the standings, and the script object
// "CupManager".

#include <gtest/gtest.h>

#include <string>

#include "HostTestUtil.h"
#include "ScriptCalls.h"
#include "career/CupManager.h"
#include "game/flow/RaceData.h"

namespace vv {
namespace {

// A cup is prepared from a Lua table and then driven by two calls per race: AwardRacePoints books
// the result, opens the successors and settles whether the cup is over, and AdvanceRace moves on
// to a chosen successor. Races count from 1 and drivers from 0. The manager registers itself in
// the fixture's Lua state, so the same cup can be asked from C++ and from script.
class CupManagerTest : public test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    cups.RegisterScriptTables(L);
    Run(R"(Levels = { { Name = "Loop" }, { Name = "Arena" } })");
  }
  // Prepares the cup of a table constructor.
  void Prepare(const std::string& table) {
    // The table goes through a global so that it can be pushed from C++: PrepareFromScript takes
    // its argument from the Lua stack. Emptying the stack afterwards lets a test prepare several
    // cups in a row.
    Run("cup = " + table);
    lua_getglobal(L, "cup");
    cups.PrepareFromScript(L);
    lua_settop(L, 0);
  }
  void Award(const PostRace& post) { cups.AwardRacePoints(post); }

  CupManager cups;
};

// Races that name no successor get the next one in the list, and the last gets 0. A race's own
// AIUpgradeLevel goes before the cup's: 0.75 while race 1 is current, 0.25 at the end.
TEST_F(CupManagerTest, ARaceListWithoutSuccessorsRunsInOrder) {
  // Level 9 has no entry in the two-level list, so race 3 has no name to show and answers "?", as
  // does race 4, which the cup does not have.
  Prepare("{ Name = 'Three', AIUpgradeLevel = 0.25, Races = { { Level = 1, AIUpgradeLevel = 0.75 }, { Level = 2 }, { Level = 9 } } }");
  EXPECT_EQ(cups.Name(), "Three");
  EXPECT_EQ(cups.RaceLevelName(1), "Loop");
  EXPECT_EQ(cups.RaceLevelName(3), "?");
  EXPECT_EQ(cups.RaceLevelName(4), "?");
  float upgrade = 0;
  ASSERT_TRUE(cups.CupAiUpgradeLevel(&upgrade));
  EXPECT_EQ(upgrade, 0.75f);
  cups.SetDriverCount(2);
  EXPECT_EQ(cups.NextRace(1), 2);
  EXPECT_FALSE(cups.IsCupFinished());
  PostRace post{};
  for (int32_t race = 1; race <= 3; ++race) {
    EXPECT_EQ(cups.CurrentRace(), race);
    Award(post);
    // The award of race 3 already ends the cup; the AdvanceRace after it is not needed for that.
    EXPECT_EQ(cups.IsCupFinished(), race == 3) << race;
    cups.AdvanceRace(0);
  }
  EXPECT_EQ(cups.RaceAt(2).next[0], 3);
  EXPECT_EQ(cups.RaceAt(3).next[0], 0);
  ASSERT_TRUE(cups.CupAiUpgradeLevel(&upgrade));
  EXPECT_EQ(upgrade, 0.25f);
}

// Race 1 names races 3 and 4, so its award opens these and leaves race 2 locked, although that one
// is next in the list.
TEST_F(CupManagerTest, SuccessorsOpenTheRacesTheyName) {
  Prepare("{ Races = { { NextIndex = { 3, 4 } }, {}, {}, { NextIndex = 2 } } }");
  Award(PostRace{});
  EXPECT_FALSE(cups.IsCupRaceLocked(3));
  EXPECT_FALSE(cups.IsCupRaceLocked(4));
  EXPECT_TRUE(cups.IsCupRaceLocked(2));
  // NextRace counts successors from 1 and AdvanceRace from 0, so 2 here and 1 below mean the same
  // successor, race 4.
  EXPECT_EQ(cups.NextRace(2), 4);
  cups.AdvanceRace(1);
  EXPECT_EQ(cups.CurrentRace(), 4);
  // A one-race cup waits for its race; clearing ends it.
  Prepare("{ Races = { { Level = 2 } } }");
  EXPECT_FALSE(cups.IsCupFinished());
  EXPECT_TRUE(cups.IsCupActive());
  cups.ClearCup();
  EXPECT_TRUE(cups.IsCupFinished());
  EXPECT_FALSE(cups.IsCupActive());
  // A list of more than 12 races keeps 12.
  Prepare("{ Races = { {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {} } }");
  EXPECT_EQ(cups.CupSize(), 12);
  // Race 12 would have led on to race 13; as that one is cut off, it becomes the last race.
  EXPECT_EQ(cups.RaceAt(12).next[0], 0);
}

// Points 5, 9, 5, 0 put driver 1 first, drivers 0 and 2 both second, and driver 3 fourth: a shared
// position uses up the one after it. Standing lists the drivers in order from 0, the lower id
// first among equals.
TEST_F(CupManagerTest, EqualPointsShareAPositionLowerIdFirst) {
  Prepare("{ Races = { {}, {} } }");
  cups.SetDriverCount(4);
  PostRace post{};
  const int32_t points[4] = {5, 9, 5, 0};
  for (int i = 0; i < 4; ++i) {
    post.RacePoints[i] = points[i];
    post.PlayerPosition[i] = i + 1;
  }
  Award(post);
  EXPECT_EQ(cups.CupPosition(1), 1);
  EXPECT_EQ(cups.CupPosition(0), 2);
  EXPECT_EQ(cups.CupPosition(2), 2);
  EXPECT_EQ(cups.CupPosition(3), 4);
  EXPECT_EQ(cups.Standing(1).id, 0);
  EXPECT_EQ(cups.Standing(2).id, 2);
  EXPECT_EQ(cups.RacePosition(1, 3), 4);
  // From C++ a race or driver out of range, or a third successor, answers 0; the script functions
  // raise an error instead.
  EXPECT_EQ(cups.RacePosition(13, 0), 0);
  EXPECT_EQ(cups.RacePosition(1, 8), 0);
  EXPECT_EQ(cups.NextRace(3), 0);
}

// Each row holds a function, the expected answer and then the arguments. With no drivers set,
// points read 0 and no position is visible; two drivers are enough to show position 1.
TEST_F(CupManagerTest, ScriptObjectAnswersEveryFunction) {
  Run(R"(
    CupManager:PrepareFromScript({ Races = { { Level = 1 }, { Level = 2, NextIndex = { 0, 1 } } } })
    local calls = {
      {"IsCupActive", true}, {"IsCupFinished", false}, {"GetCurrentRaceIndex", 1}, {"GetNextRaceIndex", 2, 1},
      {"GetNextRaceIndex", 0, 2}, {"GetCupSize", 2}, {"IsRaceLocked", true, 2}, {"IsRaceLocked", false, 3},
      {"IsRaceCompleted", false, 1}, {"GetCupPoints", 0, 7}, {"GetCupPosition", 1, 7}, {"GetRacePosition", 0, 12, 7},
      {"GetNumDrivers", 0}, {"IsCupPositionVisible", false, 1},
    }
  )" + test::RunCallTable("CupManager") + R"(
    CupManager:Clear()
    cleared = CupManager:IsCupActive()
  )");
  Expect({{"failures", ""}, {"cleared", "false"}});
  cups.SetDriverCount(2);
  Run("visible = CupManager:IsCupPositionVisible(1)");
  Expect({{"visible", "true"}});
}

// The limits are the fixed sizes of the tables, not those of the current cup: no cup is prepared
// here, and the messages still name 1-12, 0-7 and 1-2.
TEST_F(CupManagerTest, ScriptIndicesOutOfRangeRaiseErrorsNamingFunctionAndValue) {
  const test::ScriptErrorCase cases[] = {
      {"CupManager:IsRaceLocked(0)", "CupManager:IsRaceLocked: race 0 is outside 1-12"},
      {"CupManager:GetRacePosition(13, 0)", "CupManager:GetRacePosition: race 13 is outside 1-12"},
      {"CupManager:GetRacePosition(1, 8)", "CupManager:GetRacePosition: driver 8 is outside 0-7"},
      {"CupManager:GetCupPoints(-1)", "CupManager:GetCupPoints: driver -1 is outside 0-7"},
      {"CupManager:GetNextRaceIndex(3)", "CupManager:GetNextRaceIndex: successor 3 is outside 1-2"},
      {"CupManager:PrepareFromScript(5)", "table expected"},
  };
  test::ExpectScriptErrors(cases);
}

}  // namespace
}  // namespace vv
