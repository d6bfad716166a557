// The high-score tables: where each insert places a result and what it
// moves, the block of the options file and what a read refuses, and the
// script object the menus read.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "HostTestUtil.h"
#include "career/HighScoreManager.h"
#include "core/LittleEndian.h"

namespace vv {
namespace {

using HS = HighScoreManager;

// Turns all tables into bytes, so that two states can be compared whole, tie-breaks included. The
// buffer starts as 0xEE, so a byte that Write skipped does not pass for a written zero.
std::vector<uint8_t> Block(const HS& scores) {
  std::vector<uint8_t> bytes(HS::kBlockBytes, 0xEE);
  EXPECT_EQ(scores.Write(bytes.data(), bytes.size()), HS::kBlockBytes);
  return bytes;
}
// Reads up to the first zero unit, so it relies on the stored name being terminated.
std::u16string NameOf(const HS::Name& name) { return std::u16string(name.data()); }

// A few entries in every kind of table.
void Fill(HS& scores) {
  // The argument order differs by kind: table, time, car for a race; time, wrecks, table, car for
  // a survival derby; table, points, car for a wrecking derby; score, tie-break, kind, car for a
  // stunt. The last flag commits the entry, and only the survival insert lacks it.
  scores.InsertRaceTime(7, 61000, 3, u"ANNA", true);
  scores.InsertSurvivalDerbyScore(90000, 4, 5, 2, u"BEN");
  scores.InsertWreckingDerbyScore(2, 1500, 1, u"CLEO", true);
  scores.InsertStuntScore(12.5f, 9, HS::kTieBreakKind, 6, u"DAN", true);
  scores.InsertStuntScore(40.25f, 0, HS::kLowScoreKind, 8, u"EVA", true);
}

// Ranks count from 0 and a table holds ten. A new time must be strictly better to pass an entry,
// so whoever set an equal time first stays above.
TEST(HighScoreManagerTest, AnEqualLapTimeGoesBelowAndTheTenthIsDropped) {
  HS scores;
  EXPECT_EQ(scores.InsertRaceTime(0, 1000, 1, u"FIRST", true), 0);
  EXPECT_EQ(scores.InsertRaceTime(0, 1000, 2, u"SECOND", true), 1);
  EXPECT_EQ(NameOf(scores.Race(0, 0).name), u"FIRST");
  EXPECT_EQ(scores.Race(0, 1).car, 2);
  // Times 2000 to 2007 fill ranks 2 to 9 behind the two entries of 1000, which makes the table
  // full.
  for (int i = 0; i < 8; ++i) scores.InsertRaceTime(0, 2000 + i, 10 + i, u"X", true);
  EXPECT_EQ(scores.Race(0, 9).time, 2007);
  EXPECT_EQ(scores.InsertRaceTime(0, 2007, 0, u"LATE", true), -1) << "equal to the last does not enter";
  // 500 enters at the top and moves everything down by one: 1000 is now at rank 1, 2006 at rank 9,
  // and 2007 is gone.
  EXPECT_EQ(scores.InsertRaceTime(0, 500, 9, u"BEST", true), 0);
  EXPECT_EQ(scores.Race(0, 9).time, 2006) << "the last entry drops out";
  EXPECT_EQ(scores.Race(0, 1).time, 1000);
}

// At equal times B with 3 wrecks passes A with 2. C also has 3, so it stops below B but still
// passes A, giving the order B, C, A.
TEST(HighScoreManagerTest, AnEqualSurvivalTimeIsDecidedByCarsDestroyed) {
  HS scores;
  EXPECT_EQ(scores.InsertSurvivalDerbyScore(5000, 2, 3, 1, u"A"), 0);
  EXPECT_EQ(scores.InsertSurvivalDerbyScore(5000, 3, 3, 2, u"B"), 0) << "more cars destroyed";
  EXPECT_EQ(scores.InsertSurvivalDerbyScore(5000, 3, 3, 3, u"C"), 1) << "as many goes below";
  EXPECT_EQ(scores.Survival(3, 0).car, 2);
  EXPECT_EQ(scores.Survival(3, 1).car, 3);
  EXPECT_EQ(scores.Survival(3, 2).wrecks, 2);
  EXPECT_EQ(scores.Survival(3, 3).time, HS::kEmptyTime);
}

// In this kind the smaller score is better, so zero would top the table for good; zero and
// negative scores are refused as no result. 5, 3 and 4 end up as 3, 4, 5.
TEST(HighScoreManagerTest, StuntKindTenRefusesNothingAndFillsFromTheSmallest) {
  HS scores;
  // Kinds and tables are numbered differently, because kinds 0 and 1 share table 0. Inserts take
  // the kind and Stunt takes the table, so the kind is converted first.
  const int table = HS::StuntTable(HS::kLowScoreKind);
  EXPECT_EQ(scores.InsertStuntScore(0.0f, 0, HS::kLowScoreKind, 1, u"ZERO", true), -1);
  EXPECT_EQ(scores.InsertStuntScore(-3.0f, 0, HS::kLowScoreKind, 1, u"NEG", true), -1);
  EXPECT_EQ(scores.InsertStuntScore(5.0f, 0, HS::kLowScoreKind, 1, u"A", true), 0);
  EXPECT_EQ(scores.InsertStuntScore(3.0f, 0, HS::kLowScoreKind, 2, u"B", true), 0);
  EXPECT_EQ(scores.InsertStuntScore(4.0f, 0, HS::kLowScoreKind, 3, u"C", true), 1);
  EXPECT_EQ(scores.Stunt(table, 0).score, 3.0f);
  EXPECT_EQ(scores.Stunt(table, 1).score, 4.0f);
  EXPECT_EQ(scores.Stunt(table, 2).score, 5.0f);
  // An unused entry holds a mark that real scores must beat by being smaller; a zero there would
  // keep every result out.
  EXPECT_EQ(scores.Stunt(table, 3).score, HS::kEmptyLowScore);
  // Every other kind: a higher score is better, and nothing is no result.
  EXPECT_EQ(scores.InsertStuntScore(0.0f, 0, 1, 1, u"ZERO", true), -1);
  EXPECT_EQ(scores.InsertStuntScore(2.0f, 0, 0, 1, u"KIND0", true), 0) << "kind 0 shares kind 1's table";
  EXPECT_EQ(scores.InsertStuntScore(3.0f, 0, 1, 1, u"KIND1", true), 0);
  EXPECT_EQ(NameOf(scores.Stunt(0, 1).name), u"KIND0");
}

// B passes A by its tie-break of 5 against 1, C equals B and goes below it, and D wins by score
// alone although its tie-break is 0. The order is D, B, C, A.
TEST(HighScoreManagerTest, KindFourTieBreakDecidesEqualScoresAndMovesWithItsEntry) {
  HS scores;
  const int table = HS::StuntTable(HS::kTieBreakKind);
  EXPECT_EQ(scores.InsertStuntScore(10.0f, 1, HS::kTieBreakKind, 1, u"A", true), 0);
  EXPECT_EQ(scores.InsertStuntScore(10.0f, 5, HS::kTieBreakKind, 2, u"B", true), 0) << "larger tie-break";
  EXPECT_EQ(scores.InsertStuntScore(10.0f, 5, HS::kTieBreakKind, 3, u"C", true), 1) << "equal tie-break";
  EXPECT_EQ(scores.InsertStuntScore(20.0f, 0, HS::kTieBreakKind, 4, u"D", true), 0);
  const int32_t cars[] = {4, 2, 3, 1}, ties[] = {0, 5, 5, 1};
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(scores.Stunt(table, r).car, cars[r]) << r;
    // The tie-breaks are kept in a column apart from the entries, so an insert has to shift both
    // together; otherwise a value would end up beside another car.
    EXPECT_EQ(scores.TieBreak(r), ties[r]) << r;
  }
  // Another kind leaves the column alone.
  scores.InsertStuntScore(99.0f, 77, 2, 1, u"E", true);
  EXPECT_EQ(scores.TieBreak(0), 0);
}

// The rank is worked out against tables that stay as they are. 62000 gets rank 1 behind the stored
// 61000; had the 60000 before it been committed, the answer would be 2.
TEST(HighScoreManagerTest, WithoutCommitOnlyTheRankIsReturned) {
  HS scores;
  Fill(scores);
  const std::vector<uint8_t> before = Block(scores);
  EXPECT_EQ(scores.InsertRaceTime(7, 60000, 1, u"N", false), 0);
  EXPECT_EQ(scores.InsertRaceTime(7, 62000, 1, u"N", false), 1);
  EXPECT_EQ(scores.InsertWreckingDerbyScore(2, 1600, 1, u"N", false), 0);
  EXPECT_EQ(scores.InsertStuntScore(13.0f, 1, HS::kTieBreakKind, 1, u"N", false), 0);
  EXPECT_EQ(scores.InsertStuntScore(40.0f, 1, HS::kLowScoreKind, 1, u"N", false), 0);
  EXPECT_EQ(Block(scores), before);
}

// All arguments are checked before a table is touched: each call answers -1 and the block stays
// the same to the byte.
TEST(HighScoreManagerTest, ArgumentsOutOfRangePlaceNothing) {
  HS scores;
  const std::vector<uint8_t> before = Block(scores);
  // A default string_view has no data at all, which stands for a missing name.
  const std::u16string_view none;
  // NaN compares false with everything, so ranking alone cannot turn it away, and infinity would
  // stay at the top of a table where more is better. Both need a check of their own.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const int32_t results[] = {
      scores.InsertRaceTime(-1, 1, 0, u"A", true),
      scores.InsertRaceTime(HS::kRaceTables, 1, 0, u"A", true),
      scores.InsertRaceTime(0, 1, 0, none, true),
      scores.InsertSurvivalDerbyScore(1, 0, HS::kDerbyTables, 0, u"A"),
      scores.InsertSurvivalDerbyScore(1, 0, 0, 0, none),
      scores.InsertWreckingDerbyScore(-1, 5, 0, u"A", true),
      scores.InsertStuntScore(5.0f, 0, -1, 0, u"A", true),
      scores.InsertStuntScore(5.0f, 0, HS::kStuntTables + 1, 0, u"A", true),
      scores.InsertStuntScore(nan, 0, 1, 0, u"A", true),
      scores.InsertStuntScore(inf, 0, 1, 0, u"A", true),
      scores.InsertStuntScore(inf, 0, HS::kLowScoreKind, 0, u"A", true),
  };
  for (size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], -1) << i;
  EXPECT_EQ(Block(scores), before);
}

TEST(HighScoreManagerTest, NamesAreCutToFifteenUnits) {
  HS scores;
  // Twenty letters go in; the name has room for sixteen units, and the last one is kept for the
  // terminator.
  scores.InsertRaceTime(0, 1000, 1, u"ABCDEFGHIJKLMNOPQRST", true);
  EXPECT_EQ(NameOf(scores.Race(0, 0).name), u"ABCDEFGHIJKLMNO");
  EXPECT_EQ(scores.Race(0, 0).name.back(), 0);
}

TEST(HighScoreManagerTest, TheEmptyBlockHasItsMarksAndEmptyEntries) {
  // The block is a four-byte mark, the tables, and another four-byte mark at the very end. The
  // fixed offsets pin the file layout, so a change of entry size or order shows up here.
  const std::vector<uint8_t> b = Block(HS());
  EXPECT_EQ(LoadLE32(&b[0]), 0x23232323u);
  EXPECT_EQ(LoadLE32(&b[4]), uint32_t(HS::kEmptyTime)) << "first lap entry";
  // Stunt kind 10's first entry: after the magic, stunt table 9 of rank 1.
  const uint8_t lowScore[] = {0xCC, 0xA4, 0xAF, 0x4B};
  // Offset 2468 is 4 for the mark, 2104 up to the first rank of the stunt tables, and 9 entries of
  // 40 bytes.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 2468, b.begin() + 2472), std::vector<uint8_t>(lowScore, lowScore + 4));
  EXPECT_EQ(LoadLE32(&b[HS::kBlockBytes - 4]), 0x02020202u);

  // One byte too few: Write must compare the size before it stores anything, or the caller would
  // be left with half a block.
  std::vector<uint8_t> small(HS::kBlockBytes - 1, 0xEE);
  EXPECT_EQ(HS().Write(small.data(), small.size()), 0u);
  EXPECT_EQ(small, std::vector<uint8_t>(HS::kBlockBytes - 1, 0xEE)) << "nothing written";
}

// Comparing the bytes covers every table at once. The tie-break is asked for on its own because it
// is stored apart from the stunt entries.
TEST(HighScoreManagerTest, WriteReadWriteIsIdentical) {
  HS scores;
  Fill(scores);
  const std::vector<uint8_t> first = Block(scores);
  HS loaded;
  EXPECT_EQ(loaded.Read(first.data(), first.size()), HS::kBlockBytes);
  EXPECT_EQ(Block(loaded), first);
  EXPECT_EQ(NameOf(loaded.Survival(5, 0).name), u"BEN");
  EXPECT_EQ(loaded.TieBreak(0), 9);
}

// A refused read does not keep the old tables but empties them. They are filled before each read,
// since otherwise an untouched table would look the same as an emptied one.
TEST(HighScoreManagerTest, ARefusedBlockLeavesTheTablesEmpty) {
  HS filled;
  Fill(filled);
  const std::vector<uint8_t> good = Block(filled), empty = Block(HS());
  struct Case {
    const char* what;
    size_t at;  // a byte to spoil, or the block's size when none
    size_t size;
  } const cases[] = {
      {"end marker", HS::kBlockBytes - 1, HS::kBlockBytes},
      {"magic", 0, HS::kBlockBytes},
      {"short", HS::kBlockBytes, HS::kBlockBytes - 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    // Flipping one bit always changes the byte, whatever its value was.
    if (c.at < bad.size()) bad[c.at] ^= 0x40;
    HS scores;
    Fill(scores);
    EXPECT_EQ(scores.Read(bad.data(), c.size), 0u) << c.what;
    EXPECT_EQ(Block(scores), empty) << c.what;
  }
}

// A bad score empties its whole entry, car and name too, and the rest of the block is still
// accepted.
TEST(HighScoreManagerTest, ReadEmptiesScoresThatAreNotFiniteAndTerminatesNames) {
  HS filled;
  Fill(filled);
  std::vector<uint8_t> b = Block(filled);
  const int low = HS::StuntTable(HS::kLowScoreKind), tie = HS::StuntTable(HS::kTieBreakKind);
  // Within a rank the stunt tables follow one another, so the table number times 40 leads to its
  // best entry: for table 9, 4 + 2104 + 360 = 2468.
  StoreLE32(&b[4 + 2104 + size_t(low) * 40], 0x7FC00000u);  // NaN
  StoreLE32(&b[4 + 2104 + size_t(tie) * 40], 0x7F800000u);  // infinity
  // Race table 7's best entry starts at 4 + 7 * 40 = 284 and its name 8 bytes further on. All
  // sixteen units are overwritten, terminator included, so Read has to put one back and fifteen
  // letters remain.
  for (size_t i = 0; i < 16; ++i) StoreLE16(&b[4 + 7 * 40 + 8 + 2 * i], u'Z');
  HS scores;
  ASSERT_EQ(scores.Read(b.data(), b.size()), HS::kBlockBytes);
  EXPECT_EQ(scores.Stunt(low, 0).score, HS::kEmptyLowScore);
  EXPECT_EQ(scores.Stunt(low, 0).car, 0);
  EXPECT_EQ(scores.Stunt(tie, 0).score, 0.0f);
  EXPECT_EQ(NameOf(scores.Stunt(tie, 0).name), u"");
  EXPECT_EQ(NameOf(scores.Race(7, 0).name), u"ZZZZZZZZZZZZZZZ");
  // Insertion after the read still compares.
  EXPECT_EQ(scores.InsertStuntScore(1.0f, 0, HS::kLowScoreKind, 1, u"A", true), 0);
}

// The game's lists: race level ids 100 and 104, arena id 7.
class ListedScores : public HighScoreManager {
 public:
  // Scripts ask by level id while the tables go by index; -1 says that an id has no table.
  int RaceTableOf(int32_t id) const override { return id == 100 ? 0 : id == 104 ? 1 : -1; }
  int DerbyTableOf(int32_t id) const override { return id == 7 ? 0 : -1; }
};

// The results are stored by table index and read back through ids: race table 1 is level 104, and
// derby table 0 is arena 7. The object is registered last, in the Lua state that the base SetUp
// made.
class HighScoreScriptTest : public test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    scores.InsertRaceTime(1, 65000, 4, u"ANNA", true);
    scores.InsertSurvivalDerbyScore(30000, 3, 0, 2, u"BEN");
    scores.InsertWreckingDerbyScore(0, 700, 5, u"CLEO", true);
    scores.InsertStuntScore(2.5f, 0, HS::kLowScoreKind, 6, u"DAN", true);
    scores.RegisterScriptObject(L);
  }
  ListedScores scores;
};

// Scripts count ranks from 1, so rank 1 reads the entry that C++ calls 0. Stunt scores are asked
// for by kind, without an id. An empty entry still gives a table, whose valid field is false.
TEST_F(HighScoreScriptTest, TheMenusReadEntriesByIdAndRank) {
  Run(R"(
    local h = HighScoreManager
    local r = h:GetRacingHighScore(104, 0, 1)
    race = ConvertFromWString(r.name) .. " " .. r.carid .. " " .. r.laptime .. " " .. tostring(r.valid)
    raceEmpty = tostring(h:GetRacingHighScore(100, 0, 1).valid)
    local s = h:GetSurDerbyHighScore(7, 0, 1)
    survival = s.time .. " " .. s.carsdestroyed .. " " .. tostring(s.valid)
    local w = h:GetWreDerbyHighScore(7, 0, 1)
    wrecking = ConvertFromWString(w.name) .. " " .. w.points .. " " .. tostring(w.valid)
    wreckingEmpty = tostring(h:GetWreDerbyHighScore(7, 0, 2).valid)
    local t = h:GetStuntHighScore(10, 1)
    stunt = t.carid .. " " .. t.score .. " " .. tostring(t.valid)
    stuntEmpty = tostring(h:GetStuntHighScore(10, 2).valid)
  )");
  Expect({{"race", "ANNA 4 65000 true"},
          {"raceEmpty", "false"},
          {"survival", "30000 3 true"},
          {"wrecking", "CLEO 700 true"},
          {"wreckingEmpty", "false"},
          {"stunt", "6 2.5 true"},
          {"stuntEmpty", "false"}});
}

// A bad id or rank gives a table with valid false and no name rather than nil or an error, so a
// menu can index the answer at once. Lua numbers are doubles, so NaN and 1e12 have to be caught as
// well as 0 and 11.
TEST_F(HighScoreScriptTest, IdsAndRanksOutsideTheListsReadNothing) {
  Run(R"(
    local h = HighScoreManager
    local calls = {
      h:GetRacingHighScore(101, 0, 1), h:GetRacingHighScore(104, 0, 0), h:GetRacingHighScore(104, 0, 11),
      h:GetRacingHighScore(0/0, 0, 1), h:GetSurDerbyHighScore(8, 0, 1), h:GetWreDerbyHighScore(7, 0, 0/0),
      h:GetStuntHighScore(15, 1), h:GetStuntHighScore(-1, 1), h:GetStuntHighScore(10, 1e12),
    }
    failures = ''
    for i, t in ipairs(calls) do
      if t.valid ~= false or t.name ~= nil then failures = failures .. i .. ' ' end
    end
  )");
  EXPECT_EQ(Global("failures"), "");
}

}  // namespace
}  // namespace vv
