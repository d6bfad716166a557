/*
 * Runs the results log through its listener calls and then parses the XML file it wrote. Most
 * tests share a fixture whose fake source supplies the race at its start and the outcome at its
 * end, so a test changes plain fields and calls OnRaceStart, OnRaceEnd and Update in that order.
 * The race start writes the race's header at once; the results follow from an Update after the
 * race end, when the source reports them as updated. Other tests build those two structures from a
 * replicated session and from race rules, and one compares a whole file byte for byte.
 */
#include "net/peer/ResultsLog.h"

#include "app/CommandLine.h"
#include "net/peer/SessionListeners.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vv::net {
namespace {

namespace fs = std::filesystem;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// Returns whatever the test stored last, so a field changed between two listener calls takes
// effect at the next call. The defaults describe the plain case: not aborted, results already
// updated, rules still readable.
struct FakeSource : ResultsLogSource {
  ResultsLogRace race;
  ResultsLogOutcome outcome;
  bool aborted = false;
  bool updated = true;
  // When set, Outcome gives nullopt. That differs from an outcome with no entries: it says the
  // rules cannot be asked any more.
  bool rulesGone = false;
  ResultsLogRace RaceAtStart() override { return race; }
  bool RaceAborted() override { return aborted; }
  bool ResultsUpdated() override { return updated; }
  std::optional<ResultsLogOutcome> Outcome() override {
    // Both arms of the conditional need a common type, and std::nullopt and a bare
    // ResultsLogOutcome have none, hence the explicit optional.
    return rulesGone ? std::nullopt : std::optional<ResultsLogOutcome>(outcome);
  }
};

class ResultsLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes that run side by side from writing to
    // the same results.xml.
    dir = fs::temp_directory_path() / ("vv_results_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A log appends to a results file it finds, so a directory left over from an earlier run would
    // upset the counts of competitions and races.
    fs::remove_all(dir);
    fs::create_directories(dir);
    source.race.tournamentId = 77;
    source.race.eventType = 4;
    source.race.lapsOrTimeLimit = 3;
    source.race.track = "Loop";
    // By position: name, peer id, local, car, skin, female, upgrade level. The first name is not
    // plain ASCII, to show that UTF-8 text reaches the file unchanged.
    source.race.players = {{"Åsa", 1, true, "Bullet", 2, true, 3}, {"Bo", 2, false, "Crate", 0, false, 1}};
    // Must equal the race's id above. Results are dropped when the two differ, so a test that
    // moves one id and wants results has to move both.
    source.outcome.tournamentId = 77;
    source.outcome.rulesKind = 1;
    // Peer 1 finishes in 83456 ms, printed as 1'23''45. Peer 2 does not finish, and INT32_MAX
    // marks that there is no fastest lap.
    source.outcome.entries = {{.peerId = 1, .position = 1, .finished = true, .finishTime = 83456, .fastestLap = 20010},
                              {.peerId = 2, .position = 2, .finished = false, .fastestLap = INT32_MAX}};
  }
  void TearDown() override { fs::remove_all(dir); }

  // The log goes on reading source after this call, so source has to outlive it; as a fixture
  // member it outlives a log held in a test body.
  std::unique_ptr<ResultsLog> Make() { return ResultsLog::Create(nullptr, "results.xml", source, dir.string()); }
  std::string File() const { return (dir / "results.xml").string(); }
  // Reads the file afresh on each call. Loading clears doc, which owns the elements, so pointers
  // from an earlier call dangle after the next one. The EXPECT does not stop the test when loading
  // fails.
  XMLElement* Root() {
    EXPECT_EQ(doc.LoadFile(File().c_str()), tinyxml2::XML_SUCCESS);
    return doc.FirstChildElement("Competitions");
  }
  // A null parent, an absent child and a child without text all give the same marker, so a failed
  // check prints a readable difference instead of crashing. An empty element therefore cannot be
  // told from a missing one.
  static std::string Text(XMLElement* e, const char* child) {
    XMLElement* c = e == nullptr ? nullptr : e->FirstChildElement(child);
    return c != nullptr && c->GetText() != nullptr ? c->GetText() : "<missing>";
  }
  // Joins the names in document order with single spaces, so one string comparison checks which
  // children exist, how many there are and how they are ordered.
  static std::string Children(XMLElement* e) {
    std::string names;
    for (XMLElement* c = e->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
      names += std::string(names.empty() ? "" : " ") + c->Name();
    return names;
  }
  // Counts direct children only; elements of the same name deeper down do not add to the result.
  static int Count(XMLElement* e, const char* name) {
    int n = 0;
    for (XMLElement* c = e->FirstChildElement(name); c != nullptr; c = c->NextSiblingElement(name)) ++n;
    return n;
  }
  // Plays one race to its end. The single Update is enough when the source already reports the
  // results as updated; otherwise the log stays armed and needs further calls. nextRace counts
  // from 0 while the file's Nr counts from 1, so 1 is written as Nr 2.
  void Race(ResultsLog& log, int nextRace) {
    source.race.nextRace = nextRace;
    log.OnRaceStart(false, 5);
    log.OnRaceEnd();
    log.Update();
  }

  fs::path dir;
  FakeSource source;
  XMLDocument doc;
};

TEST(ResultsLogTimes, FormatsMinutesSecondsAndHundredths) {
  // Hundredths are cut, not rounded: 83456 ms is 1 minute, 23 seconds and 456 ms, and 456 / 10
  // gives 45. Likewise 59999 stays below the full minute. Minutes are not carried into hours, so
  // 3600000 reads 60'00''00, and INT32_MAX prints dashes.
  const std::pair<int32_t, const char*> cases[] = {
      {83456, "1'23''45"}, {INT32_MAX, "--'--''--"}, {0, "0'00''00"}, {59999, "0'59''99"}, {3600000, "60'00''00"}};
  for (auto [ms, text] : cases) EXPECT_EQ(ResultsLog::FormatRaceTime(ms), text) << ms;
}

TEST_F(ResultsLogTest, RaceStartWritesTheHeaderInOrder) {
  source.race.carClass = 2;
  // The same number reads differently by place: 3 is Any as the race's limit but All as the
  // upgrade level of a player's car, as the first player shows below.
  source.race.carUpgrades = 3;
  source.race.damageLevel = 2;
  source.race.derbyDamageLevel = 9;  // out of range: left out
  auto log = Make();
  log->OnRaceStart(false, 5);
  // The file can be read here although the race has not ended, because the header is written at
  // the race start.
  XMLElement* race = Root()->FirstChildElement("Competition")->FirstChildElement("Race");
  // DerbyDamageLevel would stand between DamageLevel and Players; the out-of-range value leaves
  // out the whole element, not just its text.
  EXPECT_EQ(Children(race), "SessionId Nr UTCTime LocalTime Type Laps Track CarType CarUpgrades DamageLevel Players");
  EXPECT_EQ(Text(race, "CarType"), "Racing");
  EXPECT_EQ(Text(race, "CarUpgrades"), "Any");
  EXPECT_EQ(Text(race, "DamageLevel"), "100%");
  EXPECT_EQ(Text(race, "Laps"), "3");
  EXPECT_EQ(Text(race, "Nr"), "1");
  // The time changes with each run, so only its width is checked: 10 characters of date, a space
  // and 8 of time make 19.
  EXPECT_EQ(Text(race, "UTCTime").size(), std::string("16/12/2026 07:30:00").size());
  XMLElement* first = race->FirstChildElement("Players")->FirstChildElement("Player");
  EXPECT_EQ(Children(first), "Name Id Local Car CarSkin Gender CarUpgrades");
  EXPECT_EQ(Text(first, "Name"), "Åsa");
  EXPECT_EQ(Text(first, "Local"), "True");
  EXPECT_EQ(Text(first, "Gender"), "Female");
  EXPECT_EQ(Text(first, "CarUpgrades"), "All");
  XMLElement* second = first->NextSiblingElement("Player");
  EXPECT_EQ(Text(second, "Local"), "False");
  EXPECT_EQ(Text(second, "CarUpgrades"), "Half");
  // No attributes anywhere, and the declaration as the file's first line.
  EXPECT_EQ(first->FirstAttribute(), nullptr);
  // Read as raw text, since the check is about bytes: a byte order mark before the declaration or
  // a carriage return after it would make the comparison fail.
  std::ifstream in(File());
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
}

TEST_F(ResultsLogTest, TypesClassesAndLimits) {
  // limit names the one element expected to hold lapsOrTimeLimit for this event type, and nullptr
  // means that none of the three is written.
  struct Case {
    int eventType, carClass;
    const char* type;
    const char* limit;
    const char* carType;
  };
  // Classes 0 to 4 have fixed names. Class 9 in the last row lies beyond them, so CarType takes
  // the text of carClassCarName, while event type 3 gives Unknown and no limit element.
  const Case cases[] = {{2, 4, "Stunt", nullptr, "Stunt"},         {5, 0, "Pong Race", "Turns", "Any"},
                        {7, 1, "Survivor Derby", "TimeLimit", "Derby"}, {10, 3, "Hunter Prey", "TimeLimit", "Street"},
                        {3, 9, "Unknown", nullptr, "Bullet"}};
  for (const Case& c : cases) {
    // Each row needs a file of its own: with the previous row's file still there, the first
    // Competition found below would be the old one. Removing a file that does not exist is no
    // error, which covers the first pass.
    fs::remove(File());
    source.race.eventType = c.eventType;
    source.race.carClass = c.carClass;
    source.race.carClassCarName = "Bullet";
    // The temporary log is gone at the end of this statement, so the race start alone must leave a
    // complete document behind.
    Make()->OnRaceStart(false, 5);
    XMLElement* race = Root()->FirstChildElement("Competition")->FirstChildElement("Race");
    EXPECT_EQ(Text(race, "Type"), c.type);
    EXPECT_EQ(Text(race, "CarType"), c.carType);
    // All three names are tried, so the check fails for a missing limit element and also for an
    // extra one.
    for (const char* limit : {"Laps", "Turns", "TimeLimit"})
      EXPECT_EQ(race->FirstChildElement(limit) != nullptr, c.limit != nullptr && std::string(c.limit) == limit)
          << c.type << " " << limit;
  }
}

TEST_F(ResultsLogTest, CompetitionsFollowTheTournament) {
  auto log = Make();
  Race(*log, 0);
  Race(*log, 1);  // same tournament: same competition
  // A new session starts at race 0 again: a new competition, same id or not.
  auto again = Make();
  Race(*again, 0);
  // Both ids move together, so the outcome still belongs to the race that is being logged.
  source.race.tournamentId = source.outcome.tournamentId = 78;
  Race(*again, 1);  // another id mid-schedule: a new competition
  XMLElement* root = Root();
  // Four races give three competitions: races 0 and 1 of the first log share one, the second log's
  // race 0 opens another under the same id 77, and id 78 opens the third. Both logs write to one
  // file, so the second must keep what the first wrote.
  ASSERT_EQ(Count(root, "Competition"), 3);
  XMLElement* c1 = root->FirstChildElement("Competition");
  EXPECT_EQ(Count(c1, "Race"), 2);
  EXPECT_EQ(Text(c1->LastChildElement("Race"), "Nr"), "2");
  EXPECT_EQ(Text(c1->NextSiblingElement("Competition"), "CompetitionId"), "77");
  EXPECT_EQ(Text(root->LastChildElement("Competition"), "CompetitionId"), "78");
}

TEST_F(ResultsLogTest, RaceResultsWaitForTheHostAndSkipAbortedRaces) {
  auto log = Make();
  // Stands for a host that has not booked the race yet.
  source.updated = false;
  source.race.nextRace = 0;
  log->OnRaceStart(false, 5);
  log->OnRaceEnd();
  log->Update();
  // Armed stays true from the race end until the results are written or given up, so it tells
  // whether a later Update still has work to do.
  EXPECT_TRUE(log->Armed());
  EXPECT_EQ(Root()->FirstChildElement("Competition")->FirstChildElement("Race")->FirstChildElement("Results"),
            nullptr);
  source.updated = true;
  // Nothing but the flag has changed; the log finds out by asking again on each Update.
  log->Update();
  EXPECT_FALSE(log->Armed());
  XMLElement* results = Root()->FirstChildElement("Competition")->FirstChildElement("Race")->FirstChildElement("Results");
  ASSERT_NE(results, nullptr);
  XMLElement* first = results->FirstChildElement("Result");
  EXPECT_EQ(Children(first), "Id Position FinishTime FastestLap");
  EXPECT_EQ(Text(first, "FinishTime"), "1'23''45");
  EXPECT_EQ(Text(first, "FastestLap"), "0'20''01");
  XMLElement* second = first->NextSiblingElement("Result");
  // DNF follows from finished being false. Peer 2's entry sets no finish time at all.
  EXPECT_EQ(Text(second, "FinishTime"), "DNF");
  EXPECT_EQ(Text(second, "FastestLap"), "--'--''--");

  // An aborted race keeps its header and its number, but the log disarms without writing results,
  // even though updated is still true here.
  source.aborted = true;
  Race(*log, 1);
  EXPECT_FALSE(log->Armed());
  XMLElement* second_race = Root()->FirstChildElement("Competition")->LastChildElement("Race");
  EXPECT_EQ(Text(second_race, "Nr"), "2");
  EXPECT_EQ(second_race->FirstChildElement("Results"), nullptr);
}

// A member that leaves its results screen before the host's booking
// arrives has no race rules left to read then: the results its rules gave
// last are the ones logged, not an empty list.
TEST_F(ResultsLogTest, ResultsArrivingAfterThePlayerLeftTheRaceAreTheRacesOwn) {
  auto log = Make();
  source.updated = false;
  log->OnRaceStart(false, 5);
  log->OnRaceEnd();
  // The rules can still be read up to here, so the log has to keep their outcome although it may
  // not write it yet.
  log->Update();
  source.rulesGone = true;
  // An Update that gets no outcome must neither wipe the one kept nor disarm the log.
  log->Update();
  source.updated = true;
  log->Update();
  EXPECT_FALSE(log->Armed());
  XMLElement* results = Root()->FirstChildElement("Competition")->FirstChildElement("Race")->FirstChildElement("Results");
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(Children(results), "Result Result");
  EXPECT_EQ(Text(results->FirstChildElement("Result"), "FinishTime"), "1'23''45");

  // The next race's results come from its own rules, never the last race's.
  source.rulesGone = false;
  source.updated = false;
  source.race.nextRace = 1;
  // Starting a race has to drop the outcome kept from the last one. The rules are readable at this
  // moment, but they must not be read for results yet.
  log->OnRaceStart(false, 5);
  // The rules vanish before the race end, so this race has no outcome of its own. Had the old one
  // survived, the Update below would write it here.
  source.rulesGone = true;
  log->OnRaceEnd();
  source.updated = true;
  log->Update();
  EXPECT_EQ(Root()->FirstChildElement("Competition")->LastChildElement("Race")->FirstChildElement("Results"),
            nullptr);
}

TEST_F(ResultsLogTest, AnotherTournamentAtTheEndAddsNoResults) {
  auto log = Make();
  // The race started under id 77 and the outcome says 12, so these results belong to another
  // tournament.
  source.outcome.tournamentId = 12;
  Race(*log, 0);
  EXPECT_EQ(Root()->FirstChildElement("Competition")->FirstChildElement("Race")->FirstChildElement("Results"),
            nullptr);
  // The mismatch ends the wait; the log does not stay armed in the hope of a matching outcome.
  EXPECT_FALSE(log->Armed());
}

TEST_F(ResultsLogTest, DerbyAndStuntResults) {
  auto log = Make();
  // rulesKind picks the layout of the results: 1 race times, 2 stunt rounds, 3 derby points.
  // derbyType and stuntType then choose the variant.
  source.outcome.rulesKind = 3;
  source.outcome.derbyType = ResultsLog::kDerbyWrecking;
  source.outcome.entries = {{.peerId = 1, .position = 1, .crashPoints = 4, .wreckPoints = 30, .bonusPoints = 2,
                             .totalPoints = 36}};
  Race(*log, 0);
  XMLElement* result = Root()->LastChildElement("Competition")->LastChildElement("Race")->FirstChildElement("Results")
                           ->FirstChildElement("Result");
  EXPECT_EQ(Children(result), "Id Position CrashPoints WreckPoints BonusPoints TotalPoints");
  EXPECT_EQ(Text(result, "WreckPoints"), "30");

  // Bowling: throws as text, a third in round five.
  source.outcome.rulesKind = 2;
  source.outcome.stuntType = ResultsLog::kStuntBowling;
  ResultsLogEntry bowler{.peerId = 1, .position = 1, .stuntTotal = 99};
  // All five rounds must exist before they are indexed. Rounds three and four keep their defaults
  // and still get a Round element each.
  for (int r = 0; r < 5; ++r) bowler.rounds.push_back({});
  // In throws, 10 prints as X, 11 as a slash and 12 as 0, while a plain 0 prints as a blank. So
  // {10, 0, 0} becomes an X with a blank second throw, and {12, 3, 9} in the last round becomes 0
  // | 3 | 9.
  bowler.rounds[0].throws = {10, 0, 0};
  bowler.rounds[1].throws = {7, 11, 0};
  bowler.rounds[4].throws = {12, 3, 9};
  source.outcome.entries = {bowler};
  Race(*log, 1);
  XMLElement* results = Root()->LastChildElement("Competition")->LastChildElement("Race")->FirstChildElement("Results");
  // The rounds and the total follow Result as siblings; they are not nested inside it.
  EXPECT_EQ(Children(results), "Result Round Round Round Round Round TotalPoints");
  XMLElement* round = results->FirstChildElement("Round");
  EXPECT_EQ(Text(round, "Points"), "X |  ");
  EXPECT_EQ(Text(round->NextSiblingElement("Round"), "Points"), "7 | /");
  EXPECT_EQ(Text(results->LastChildElement("Round"), "Points"), "0 | 3 | 9");
  EXPECT_EQ(Text(results->LastChildElement("Round"), "Nr"), "5");

  // High jump: heights as decimals and the summary's own name.
  source.outcome.stuntType = 3;
  // One round with a measure of 4.5 yields the Height, and highestHeight yields the summary
  // element. Both print with two decimals, 4.50.
  source.outcome.entries = {{.peerId = 1, .position = 1, .rounds = {{.measure = 4.5f}}, .highestHeight = 4.5f}};
  Race(*log, 2);
  results = Root()->LastChildElement("Competition")->LastChildElement("Race")->FirstChildElement("Results");
  // The element name is compared exactly as the log writes it, so a change of spelling in the
  // output fails here.
  EXPECT_EQ(Children(results), "Result Round HighestHeght");
  EXPECT_EQ(Text(results->FirstChildElement("Round"), "Height"), "4.50");
  EXPECT_EQ(Text(results, "HighestHeght"), "4.50");
}

TEST_F(ResultsLogTest, AnUnreadableFileIsKeptAside) {
  const std::string garbage = "<Competitions><Competition>not closed";
  { std::ofstream(File(), std::ios::binary) << garbage; }
  // The temporary stream above is closed by now, so its bytes are on file before the log opens it.
  // The log must set the file aside and start a new document.
  Make()->OnRaceStart(false, 5);
  std::ifstream kept(File() + ".unreadable", std::ios::binary);
  std::stringstream bytes;
  bytes << kept.rdbuf();
  // Kept byte for byte, so nothing of the old content is lost or rewritten by the parser.
  EXPECT_EQ(bytes.str(), garbage);
  EXPECT_EQ(Count(Root(), "Competition"), 1);
  // A second bad file does not overwrite the first one kept.
  { std::ofstream(File(), std::ios::binary) << "<<"; }
  // The name ending in .unreadable is taken by now, so this file has to get a number added.
  Make()->OnRaceStart(false, 5);
  EXPECT_TRUE(fs::exists(File() + ".unreadable.1"));
  EXPECT_EQ(Count(Root(), "Competition"), 1);
  // Files the parser takes that are no results document go aside as well:
  // another root, and loose text that would not be XML once written back.
  for (const char* other : {"<Other/>", "nId>1</CompetitionId>", "x<Competitions/>"}) {
    // Frees the plain name again, so that each of these files is set aside under it and not under
    // a numbered one.
    fs::remove(File() + ".unreadable");
    { std::ofstream(File(), std::ios::binary) << other; }
    Make()->OnRaceStart(false, 5);
    // The last text does contain a Competitions element, so looking for the root alone is not
    // enough; the loose x before it also rules the file out.
    EXPECT_EQ(Count(Root(), "Competition"), 1) << other;
    std::ifstream aside(File() + ".unreadable", std::ios::binary);
    std::stringstream kept;
    kept << aside.rdbuf();
    EXPECT_EQ(kept.str(), other);
  }
}

TEST_F(ResultsLogTest, OnlyPlainFileNamesAreTaken) {
  // Slashes, backslashes and two dots in a row are refused wherever they stand. That includes
  // x..xml, where the dots do not name a parent folder.
  for (const char* bad : {"", "../x.xml", "a/b.xml", "/tmp/x.xml", "..", "a\\b.xml", "x..xml"})
    EXPECT_EQ(ResultsLog::Create(nullptr, bad, source, dir.string()), nullptr) << bad;
  // A space is allowed. The path expected below relies on the working directory holding no such
  // folder in another case, since an existing one would be chosen.
  auto log = ResultsLog::Create(nullptr, "my results.xml", source, "Savegame");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->FileName(), "Savegame/my results.xml");
}

// The log goes into the game's one save folder: the existing folder of
// that name in whatever case, never a second folder beside it.
TEST_F(ResultsLogTest, TheLogGoesIntoTheExistingSaveFolderWhateverItsCase) {
  const std::filesystem::path games = dir / "games";
  for (const char* existing : {"", "Savegame", "SaveGame", "SAVEGAME"}) {
    // Starts each round empty, so at most one spelling of the folder exists at a time.
    std::filesystem::remove_all(games);
    std::filesystem::create_directories(games);
    if (*existing) std::filesystem::create_directories(games / existing);
    auto log = ResultsLog::Create(nullptr, "r.xml", source, (games / "Savegame").string());
    ASSERT_NE(log, nullptr);
    // Without an existing folder the requested spelling is used; otherwise the spelling found on
    // disk wins.
    const std::string folder = *existing ? existing : "Savegame";
    EXPECT_EQ(log->FileName(), (games / folder / "r.xml").string()) << existing;
  }
}

// The tally always; the log only with a value that is a plain name.
TEST_F(ResultsLogTest, TheSessionsListenersFollowTheCommandLine) {
  struct NoTally : ResultsTallySource {
    // There is no session to return a reference to, so a call ends the test program. Creating the
    // listeners must therefore not touch the session.
    ReplicatedSession& Session() override { std::abort(); }
    bool IsLocalHost() override { return false; }
    bool InRaceHostHere() override { return false; }
    int32_t ParticipantCount() override { return 0; }
    ReplicatedPlayer* ParticipantPlayer(int32_t) override { return nullptr; }
    const PostRace& Post() override { std::abort(); }
    int32_t BestLap() override { return 0; }
    bool AllRecordsDone() override { return true; }
    bool AllRemoteRecordsDone() override { return true; }
    std::optional<std::array<uint32_t, 3>> RaceStatusFigures() override { return std::nullopt; }
  } tally;
  // The number is how many listeners are expected: 1 for the tally alone, 2 with the log. A bare
  // option or a value with a path adds no log, and the last case shows that the option's case does
  // not matter.
  const std::pair<const char*, size_t> cases[] = {
      {"", 1}, {"-exportstats", 1}, {"-exportstats=../x.xml", 1}, {"-host -ExportStats=results.xml", 2}};
  for (auto [text, count] : cases) {
    CommandLine line;
    line.Parse(text);
    auto listeners = MakeSessionListeners(nullptr, &line, tally, source);
    ASSERT_EQ(listeners.size(), count) << text;
    EXPECT_NE(dynamic_cast<ResultsTally*>(listeners[0].get()), nullptr);
    if (count == 2) {
      // The cast is unchecked and relies on the order of the list: the tally first, the log
      // second.
      EXPECT_EQ(static_cast<ResultsLog*>(listeners[1].get())->FileName(), "Savegame/results.xml");
    }
  }
}

}  // namespace
}  // namespace vv::net

#include "game/replication/ReplicationScope.h"
#include "net/peer/ResultsLogSession.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedRaceStatus.h"
#include "net/replication/ReplicatedSession.h"

namespace vv::net {
namespace {

TEST(ResultsLogSession, TheRaceStartComesFromTheSession) {
  ReplicationScope scope;
  // Declared before the session, so the scope is still in use when the session and its objects are
  // destroyed.
  ReplicationScope::Use use{scope};
  ReplicatedSession session;
  auto* status = new ReplicatedRaceStatus;
  status->TournamentId.Set(4242);
  session.RaceStatus.Set(status);
  // The races differ in event type (6 and 7) and stage (10 and 11), so reading the wrong one would
  // show. NextRace is 1, hence type 7 and level 11 below.
  for (int i = 0; i < 2; ++i) {
    auto* race = new ReplicatedRaceInfo;
    race->EventType.Set(6 + uint32_t(i));
    race->LapsOrTimeLimit.Set(5);
    race->StageNr.Set(uint8_t(10 + i));
    session.Races.PushBack(race);
  }
  session.NextRace.Set(1);
  // Class 7 lies beyond the named classes 0 to 4 and stands for a single car; the car callback is
  // then asked for car 2.
  session.CarClass.Set(7);
  session.CarUpgrades.Set(3);
  // Ready, not ready, not valid, ready with a name of a lone surrogate.
  const struct {
    const char16_t* name;
    bool valid, ready;
  } players[] = {{u"Åsa", true, true}, {u"Bo", true, false}, {u"Cy", false, true}, {u"D\xD800x", true, true}};
  for (const auto& p : players) {
    auto* player = new ReplicatedPlayer;
    player->Name.Set(p.name);
    player->Valid.Set(p.valid);
    player->Car.Set(3);
    player->UpgradeLevel.Set(3);
    // Taken before the push, so the ids run from 1 to 4 in list order.
    player->PeerId.Set(uint32_t(session.Players.Size()) + 1);
    session.Players.PushBack(player);
    // PlayerReady runs parallel to Players by index, so both lists must grow together.
    session.PlayerReady.PushBack(p.ready);
  }
  // The session holds numbers only. These callbacks turn a level and a car into text and decide
  // which player is local, here the one with peer id 1.
  ResultsLogNames names{[](int32_t level) { return "level " + std::to_string(level); },
                        [](int32_t car) { return "car " + std::to_string(car); },
                        [](const ReplicatedPlayer& p) { return p.PeerId.Get() == 1; }};
  ResultsLogRace race = RaceOfSession(session, names);
  EXPECT_EQ(race.tournamentId, 4242u);
  EXPECT_EQ(race.nextRace, 1);
  EXPECT_EQ(race.eventType, 7);
  EXPECT_EQ(race.track, "level 11");
  EXPECT_EQ(race.carClassCarName, "car 2");
  EXPECT_EQ(race.carUpgrades, 3);
  // Only players both valid and ready are taken, which leaves the first and the fourth. The fourth
  // keeps peer id 4; skipped players do not shift the ids.
  ASSERT_EQ(race.players.size(), 2u);
  EXPECT_EQ(race.players[0].name, "Åsa");
  EXPECT_TRUE(race.players[0].local);
  EXPECT_EQ(race.players[0].car, "car 3");
  // The lone surrogate has no UTF-8 form and becomes the replacement character U+FFFD, bytes EF BF
  // BD. The x after it is no hex digit, so it ends the escape.
  EXPECT_EQ(race.players[1].name, "D\xEF\xBF\xBDx");
  EXPECT_EQ(race.players[1].peerId, 4u);
  EXPECT_FALSE(race.players[1].local);
}

}  // namespace
}  // namespace vv::net

#include <regex>

namespace vv::net {
namespace {

// A two-race tournament, byte for byte, with the dates masked.
TEST(ResultsLogGolden, ATwoRaceTournament) {
  const fs::path dir = fs::temp_directory_path() / ("vv_results_golden_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  struct : ResultsLogSource {
    ResultsLogRace race;
    ResultsLogOutcome outcome;
    ResultsLogRace RaceAtStart() override { return race; }
    bool RaceAborted() override { return false; }
    bool ResultsUpdated() override { return true; }
    std::optional<ResultsLogOutcome> Outcome() override { return outcome; }
  } source;
  // The two damage scales differ: damageLevel 1 and derbyDamageLevel 0 both print as 50%.
  source.race = {.sessionId = 9, .tournamentId = 3, .eventType = 4, .lapsOrTimeLimit = 2, .track = "Loop",
                 .carClass = 2, .carUpgrades = 1, .damageLevel = 1, .derbyDamageLevel = 0,
                 .players = {{"Ada", 1, true, "Bullet", 0, false, 0}, {"Bo", 2, false, "Crate", 1, true, 2}}};
  // Peer 2 won and comes first here and in the file, though it is second in the player list; Id
  // ties a result to its player.
  source.outcome = {.tournamentId = 3, .rulesKind = 1,
                    .entries = {{.peerId = 2, .position = 1, .finished = true, .finishTime = 83456, .fastestLap = 40000},
                                {.peerId = 1, .position = 2, .finishTime = INT32_MAX, .fastestLap = INT32_MAX}}};
  auto log = ResultsLog::Create(nullptr, "golden.xml", source, dir.string());
  for (int r = 0; r < 2; ++r) {
    source.race.nextRace = r;
    log->OnRaceStart(true, 9);
    log->OnRaceEnd();
    log->Update();
    // The changes from here to the end of the body prepare the second pass, and after that pass
    // they reach no file. Event type 6 turns the limit of 5 into TimeLimit, and removing Bo leaves
    // Ada as the only player.
    source.race.eventType = 6;
    source.race.lapsOrTimeLimit = 5;
    source.race.players.pop_back();
    source.outcome.rulesKind = 3;
    source.outcome.derbyType = ResultsLog::kDerbyWrecking;
    source.outcome.entries = {{.peerId = 1, .position = 1, .crashPoints = 1, .wreckPoints = 2, .bonusPoints = 3,
                               .totalPoints = 6}};
  }
  std::ifstream in(dir / "golden.xml", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // Only dates of the exact width are masked, so one written without leading zeros would stay in
  // the text and fail the comparison.
  const std::string masked =
      std::regex_replace(bytes.str(), std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)"), "DD/MM/YYYY hh:mm:ss");
  fs::remove_all(dir);
  // Inside the raw string each space and line break counts, including the four-space steps and the
  // break after the closing root tag, so this text must not be reindented.
  EXPECT_EQ(masked, R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Competitions>
    <Competition>
        <CompetitionId>3</CompetitionId>
        <Race>
            <SessionId>9</SessionId>
            <Nr>1</Nr>
            <UTCTime>DD/MM/YYYY hh:mm:ss</UTCTime>
            <LocalTime>DD/MM/YYYY hh:mm:ss</LocalTime>
            <Type>Race</Type>
            <Laps>2</Laps>
            <Track>Loop</Track>
            <CarType>Racing</CarType>
            <CarUpgrades>Half</CarUpgrades>
            <DamageLevel>50%</DamageLevel>
            <DerbyDamageLevel>50%</DerbyDamageLevel>
            <Players>
                <Player>
                    <Name>Ada</Name>
                    <Id>1</Id>
                    <Local>True</Local>
                    <Car>Bullet</Car>
                    <CarSkin>0</CarSkin>
                    <Gender>Male</Gender>
                    <CarUpgrades>None</CarUpgrades>
                </Player>
                <Player>
                    <Name>Bo</Name>
                    <Id>2</Id>
                    <Local>False</Local>
                    <Car>Crate</Car>
                    <CarSkin>1</CarSkin>
                    <Gender>Female</Gender>
                    <CarUpgrades>All</CarUpgrades>
                </Player>
            </Players>
            <Results>
                <Result>
                    <Id>2</Id>
                    <Position>1</Position>
                    <FinishTime>1'23''45</FinishTime>
                    <FastestLap>0'40''00</FastestLap>
                </Result>
                <Result>
                    <Id>1</Id>
                    <Position>2</Position>
                    <FinishTime>DNF</FinishTime>
                    <FastestLap>--'--''--</FastestLap>
                </Result>
            </Results>
        </Race>
        <Race>
            <SessionId>9</SessionId>
            <Nr>2</Nr>
            <UTCTime>DD/MM/YYYY hh:mm:ss</UTCTime>
            <LocalTime>DD/MM/YYYY hh:mm:ss</LocalTime>
            <Type>Wrecking Derby</Type>
            <TimeLimit>5</TimeLimit>
            <Track>Loop</Track>
            <CarType>Racing</CarType>
            <CarUpgrades>Half</CarUpgrades>
            <DamageLevel>50%</DamageLevel>
            <DerbyDamageLevel>50%</DerbyDamageLevel>
            <Players>
                <Player>
                    <Name>Ada</Name>
                    <Id>1</Id>
                    <Local>True</Local>
                    <Car>Bullet</Car>
                    <CarSkin>0</CarSkin>
                    <Gender>Male</Gender>
                    <CarUpgrades>None</CarUpgrades>
                </Player>
            </Players>
            <Results>
                <Result>
                    <Id>1</Id>
                    <Position>1</Position>
                    <CrashPoints>1</CrashPoints>
                    <WreckPoints>2</WreckPoints>
                    <BonusPoints>3</BonusPoints>
                    <TotalPoints>6</TotalPoints>
                </Result>
            </Results>
        </Race>
    </Competition>
</Competitions>
)");
}

}  // namespace
}  // namespace vv::net

#include "core/MessageQueue.h"
#include "game/flow/RaceData.h"
#include "game/rules/RaceRules.h"

namespace vv::net {
namespace {

TEST(ResultsLogSession, RaceResultsComeFromTheRulesRecords) {
  RaceData data{};
  data.rulesKind = GR_RACE;
  data.playerInfo[0].PeerId = 11;
  data.playerInfo[1].PeerId = 22;
  RulesEnvironment env;
  // The environment holds only a pointer, so data has to outlive the rules; declaring it first
  // ensures that.
  env.race = &data;
  env.queue = MessageQueue::Instance();
  RaceRules rules(env);
  rules.Begin(2, 3);
  // Player ids count from 1 and playerInfo from 0, so record 2 belongs to peer 22. The cast is
  // needed because bestLap is set through the race's own record type.
  auto& second = static_cast<RacePlayerRecord&>(*rules.FindRecord(2));
  second.position = 1;
  second.bestLap = 20010;
  rules.FindRecord(1)->position = 2;
  ResultsLogOutcome outcome = OutcomeOfRace(rules, 5);
  EXPECT_EQ(outcome.tournamentId, 5u);
  EXPECT_EQ(outcome.rulesKind, GR_RACE);
  ASSERT_EQ(outcome.entries.size(), 2u);
  // Entries follow the order of the players, not of the finish: player 1 comes first with position
  // 2.
  EXPECT_EQ(outcome.entries[0].peerId, 11u);
  EXPECT_EQ(outcome.entries[0].position, 2);
  EXPECT_FALSE(outcome.entries[0].finished);
  // No lap was set for this player, so the entry carries the same no-time mark that the log prints
  // as dashes.
  EXPECT_EQ(outcome.entries[0].fastestLap, INT32_MAX);
  EXPECT_EQ(outcome.entries[1].peerId, 22u);
  EXPECT_EQ(outcome.entries[1].fastestLap, 20010);
}

}  // namespace
}  // namespace vv::net
