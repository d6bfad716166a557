// A session's races: the race list and its counts, the race start between
// a host and a member, the race end, and the kick vote.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "NetTestUtil.h"
#include "PropertyDbTestUtil.h"
#include "SessionJoinUtil.h"
#include "app/CommandLine.h"
#include "core/LittleEndian.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "core/PropertyDbFile.h"
#include "game/GameMessages.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/LanSession.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/SessionPlayer.h"
#include "net/replication/ReplicatedKickVote.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedRaceStatus.h"
#include "net/replication/ReplicatedSession.h"

namespace vv {
namespace {

using net::LanSession;
using net::Session;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kDigest[SocketLayer::kDigestSize] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};

struct Machine {
  // The context is set up before the session is built on it, and each machine takes its own free
  // port so that host and joiner can share the process.
  Machine() {
    test::SetUpLoopbackMachine(context, line, test::FreeUdpPort(), kDigest);
    session = std::make_unique<LanSession>(context, &messages);
    messages.AddListener(&Machine::Heard,
                         Message::CategoryOf(msg::kResultsDone) | Message::CategoryOf(EVENT_RACE_BEGIN), this);
  }
  ~Machine() {
    // The session goes before the queue is shut down, because it was given a pointer to that
    // queue.
    session.reset();
    messages.Shutdown();
  }
  static void Heard(const Message& message, void* user) {
    auto* self = static_cast<Machine*>(user);
    // The listener's mask selects whole categories, so other messages can arrive here too and the
    // ids must still be compared.
    if (message.id == msg::kResultsDone) ++self->resultsDone;
    if (message.id == EVENT_RACE_BEGIN) ++self->raceBegins;
  }
  void Tick() {
    // Replicated objects are reached through the current scope. With two machines in one process,
    // each tick has to name its own. The queue runs last, so that what the session posts during
    // the tick can be delivered in it.
    ReplicationScope::Use use(context.replication);
    session->Group().Update(20);
    session->Update(20);
    messages.Process(20);
  }
  ReplicatedSession& State() { return *session->Replicated(); }
  // Both this and `Status()` dereference the cast unchecked, so they need a session that is hosted
  // or joined, and this machine's scope must be current for the handle to resolve.
  ReplicatedKickVote& Vote() { return *dynamic_cast<ReplicatedKickVote*>(State().KickVote.Get()); }
  ReplicatedRaceStatus& Status() { return *dynamic_cast<ReplicatedRaceStatus*>(State().RaceStatus.Get()); }
  // A player of another machine, with that user id, known to this one only.
  ReplicatedPlayer& AddPlayer(uint64_t userId) {
    auto* player = new ReplicatedPlayer;
    std::array<uint8_t, 8> id;
    Session::StoreUserId(userId, id.data());
    player->UId.Set(id);
    player->Valid.Set(true);
    // The new player goes behind those already listed. On a fresh host, whose own player is at
    // index 0, the first one added gets index 1; the tests below index and erase by that order.
    State().Players.PushBack(player);
    return *player;
  }

  CommandLine line;
  NetContext context;
  MessageQueue messages;
  std::unique_ptr<LanSession> session;
  int resultsDone = 0;
  int raceBegins = 0;
};

class SessionRaces : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database is loaded before a machine exists and is freed after the last one is gone.
    test::LoadDbSource("GameFlow = { PreRace = { Countdown = int(3) } }");
    host = std::make_unique<Machine>();
    ASSERT_TRUE(host->session->Host());
    // The host's scope stays current for the whole test body, so tests can touch the host's
    // objects directly. Work on the joiner's objects opens a scope of its own.
    use = std::make_unique<ReplicationScope::Use>(host->context.replication);
  }
  void TearDown() override {
    // The scope refers to the host's context, so it has to end before the host is destroyed.
    use.reset();
    joiner.reset();
    host.reset();
    ReplicationScope::MakeCurrent(nullptr);
    FreePropertyDb();
  }
  void AddRaces(std::initializer_list<int32_t> types) {
    for (int32_t type : types) {
      ASSERT_TRUE(host->session->AddRace());
      // Without a position `AddRace` appends, and since races count from one, the number of races
      // is also the number of the new one.
      host->session->GetRace(host->session->GetNumRaces())->EventType.Set(uint32_t(type));
    }
  }
  std::vector<int32_t> Types() {
    std::vector<int32_t> types;
    for (int32_t i = 1; i <= host->session->GetNumRaces(); ++i)
      types.push_back(int32_t(host->session->GetRace(i)->EventType.Get()));
    return types;
  }
  template <class Done>
  bool Tick(Done done, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      // The condition is tested before each tick, so one that already holds costs no tick, and
      // once more after the time is up, to count the last tick. The limit is real time, while each
      // tick tells the machines that 20 ms have passed.
      if (done()) return true;
      host->Tick();
      if (joiner) joiner->Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

  // A member joined to the host's schedule of one race, and ready.
  ::testing::AssertionResult JoinAReadyMember() {
    AddRaces({Session::GAMETYPE_RACE});
    host->State().MaxPublicSlots.Set(4);
    joiner = std::make_unique<Machine>();
    // The join helper waits through this loop, which ticks the host as well; without that the host
    // would never answer the joiner.
    return test::JoinReady(*joiner->session, joiner->context, host->context,
                           [this](auto done, int ms) { return Tick(done, ms); });
  }

  std::unique_ptr<Machine> host, joiner;
  std::unique_ptr<ReplicationScope::Use> use;
};

TEST_F(SessionRaces, TheRaceListCountsFromOneAndMovesAtItsEndsChangeNothing) {
  AddRaces({Session::GAMETYPE_RACE, Session::GAMETYPE_STUNT, Session::GAMETYPE_DERBY_FRAG});
  // Race 1 has nothing above it and race 3 nothing below, so the list stays 4, 2, 8.
  host->session->MoveRaceUp(1);
  host->session->MoveRaceDown(3);
  EXPECT_EQ(Types(), (std::vector<int32_t>{4, 2, 8}));
  host->session->MoveRaceUp(2);
  EXPECT_EQ(Types(), (std::vector<int32_t>{2, 4, 8}));
  host->session->MoveRaceDown(2);
  EXPECT_EQ(Types(), (std::vector<int32_t>{2, 8, 4}));
  // Position 1 inserts in front of the first race, and the new race has type 0 until one is set.
  // With four races now, position 6 lies beyond even the place after the last and is refused.
  ASSERT_TRUE(host->session->AddRace(1));
  EXPECT_EQ(Types(), (std::vector<int32_t>{0, 2, 8, 4}));
  EXPECT_FALSE(host->session->AddRace(6));
  host->session->DeleteRace(2);
  EXPECT_EQ(Types(), (std::vector<int32_t>{0, 8, 4}));
  EXPECT_EQ(host->session->GetRace(4), nullptr);
  // The host counts the schedule for the session's description.
  EXPECT_EQ(host->State().NumRaces.Get(), 1u);
  EXPECT_EQ(host->State().NumDerbies.Get(), 1u);
  // The deleted race was the only stunt, so its count is back at 0, and the race of type 0 adds to
  // none of the three counts. One race against one derby is a tie, which the display type settles
  // for races.
  EXPECT_EQ(host->State().NumStunts.Get(), 0u);
  EXPECT_EQ(host->State().TournamentDisplayType.Get(), 0u);
  host->session->ClearAllRaces();
  EXPECT_EQ(host->session->GetNumRaces(), 0);
}

TEST_F(SessionRaces, TheScheduleGivesItsDisplayTypeAndVariant) {
  // The display type is 0 when races lead, 1 for derbies and 2 for stunts. The variant then tells
  // which game type leads in that group: {5, 5, 4} gives variant 1, while the tie in {4, 5} goes
  // to the lower variant, 0.
  struct Case {
    std::vector<int32_t> types;
    int32_t displayType, variant;
  } cases[] = {
      {{}, 1, 2},  // no race: the derby share (0) is not below the stunt share
      {{4, 5}, 0, 0},
      {{5, 5, 4}, 0, 1},
      {{4, 6, 7}, 1, 2},
      {{7, 7, 8, 6}, 1, 3},
      {{8, 10, 7, 7, 8, 8}, 1, 4},
      {{7, 8, 8, 10, 10, 10}, 1, 5},
      {{10, 10, 8}, 1, 2},  // no wrecking and no last-man-standing derby: the first variant
      {{2, 2, 6}, 2, 6},
      {{3, 9}, 0, 0},  // neither races nor derbies: the race share (0) wins
  };
  for (const Case& c : cases) {
    // One session serves every case, so the races of the case before must go or they would be
    // counted again.
    host->session->ClearAllRaces();
    for (int32_t type : c.types) {
      ASSERT_TRUE(host->session->AddRace());
      host->session->GetRace(host->session->GetNumRaces())->EventType.Set(uint32_t(type));
    }
    const Session::RaceTypeCounts counts = host->session->CountRaceTypes();
    EXPECT_EQ(counts.displayType, c.displayType) << c.types.size();
    EXPECT_EQ(counts.variant, c.variant) << c.types.size();
  }
}

TEST(SessionGameTypes, ServerKeysAndVariantsMapBothWays) {
  struct Case {
    int32_t gameType, serverType, variant;
  } cases[] = {{0, 0, -1}, {1, 1, -1}, {2, 2, -1}, {3, -1, -1}, {4, 0, 0},   {5, 0, 1},
               {6, 1, 2},  {7, 1, 3},  {8, 1, 4},  {9, -1, -1}, {10, 1, 5}, {11, 77, 77}, {-1, 77, 77}};
  for (const Case& c : cases) {
    // The outputs start at 77 to tell "not written" from a written -1. Types 3 and 9 are known but
    // have no keys, so they give -1; 11 and -1 lie outside the range and leave both values
    // untouched.
    int32_t serverType = 77, variant = 77;
    Session::GameTypeToServerKeys(c.gameType, serverType, variant);
    EXPECT_EQ(serverType, c.serverType) << c.gameType;
    EXPECT_EQ(variant, c.variant) << c.gameType;
  }
  // The index is the variant. Variants 0 to 5 lead back to the game types above, so 10 gives 5 and
  // 5 gives 10; 6 stands for stunts, and 7 and 8 fall back to 4.
  const int32_t back[] = {4, 5, 6, 7, 8, 10, 2, 4, 4};
  for (int32_t v = 0; v <= 8; ++v) EXPECT_EQ(Session::GameTypeFromServerVariant(v), back[v]) << v;
}

TEST_F(SessionRaces, AverageSkillWeighsEachPlayersLevelsByTheSchedule) {
  AddRaces({Session::GAMETYPE_RACE, Session::GAMETYPE_DERBY_WRECKING, Session::GAMETYPE_DERBY_LMS,
            Session::GAMETYPE_STUNT});
  ReplicatedPlayer& other = host->AddPlayer(0x1111);
  ReplicatedPlayer& own = *host->session->PrimaryPlayer();
  own.RaceLevel.Set(10);
  own.DerbyLevel.Set(20);
  own.StuntLevel.Set(40);
  other.RaceLevel.Set(30);
  // The host's player weighs 22.5 and the other 7.5, and only the final average is a whole number.
  // Cutting each player's share first would give 22 + 7 = 29, and so 14.
  host->session->ComputeAverageSkill();
  // (10/4 + 20/2 + 40/4 + 30/4) / 2 = 15
  EXPECT_EQ(host->State().AverageSkill.Get(), 15u);
}

TEST(SessionRaceStart, RecordCarriesTheStartArgumentAndTheUtcTimeAsEightFields) {
  unsigned char record[Session::kRaceStartSize];
  Session::BuildRaceStart(1797406215, 250, record);  // Wednesday 2026-12-16 07:30:15.250
  // After four leading bytes come eight 16-bit fields, low byte first: the year 0x07ea (2026),
  // month 12, weekday 3 counted from Sunday as 0, day 16, then hour, minute, second and 250
  // milliseconds.
  const unsigned char expected[Session::kRaceStartSize] = {53, 18, 0x2c, 0x01, 0xea, 0x07, 12, 0, 3, 0,
                                                            16, 0,  7,    0,    30,   0,    15, 0, 250, 0};
  EXPECT_EQ(std::vector<unsigned char>(record, record + sizeof record),
            std::vector<unsigned char>(expected, expected + sizeof expected));
}

TEST_F(SessionRaces, OnlyTheFirstRaceOfATournamentGetsANewTournamentIdAndResetsPoints) {
  AddRaces({Session::GAMETYPE_RACE, Session::GAMETYPE_DERBY_WRECKING});
  host->session->GetRace(1)->LapsOrTimeLimit.Set(5);
  host->session->GetRace(2)->LapsOrTimeLimit.Set(9);
  ReplicatedPlayer& other = host->AddPlayer(0x2222);
  other.TournamentPoints.Set(12);
  // The ready entries go by place in the players list: 0 is the host's own player and 1 the added
  // one.
  host->State().PlayerReady.Set(0, true);
  host->State().PlayerReady.Set(1, true);

  ASSERT_TRUE(host->session->StartRace());
  const uint32_t tournament = host->Status().TournamentId.Get();
  EXPECT_EQ(other.TournamentPoints.Get(), 0u);
  EXPECT_EQ(host->Status().Value1.Get(), 1u);
  EXPECT_EQ(host->Status().Value2.Get(), 5u);
  EXPECT_TRUE(host->session->Flags() & Session::kFlagRaceRunning);
  EXPECT_EQ(host->session->PrimaryPlayer()->Status.Get(), uint32_t(ReplicatedPlayer::STATUS_INGAME_NOT_READY));
  // The start only posts its begin event; the listener counts it once the queue is processed.
  host->messages.Process(20);
  EXPECT_EQ(host->raceBegins, 1);

  // A new value, different from both 12 and 0, shows whether the second start leaves the points
  // alone.
  other.TournamentPoints.Set(7);
  // `NextRace` counts from zero, unlike `GetRace`, so 1 picks the derby whose limit is 9.
  host->State().NextRace.Set(1);
  // The clock moves on a little, so that an id made anew from the time would differ from the first
  // one.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(host->session->StartRace());
  EXPECT_EQ(host->Status().TournamentId.Get(), tournament);
  EXPECT_EQ(other.TournamentPoints.Get(), 7u);
  // A wrecking derby: both ready players, and the race's limit.
  EXPECT_EQ(host->Status().Value1.Get(), 2u);
  EXPECT_EQ(host->Status().Value2.Get(), 2u);
  EXPECT_EQ(host->Status().Value3.Get(), 9u);
}

TEST_F(SessionRaces, GameMessage7022DuringARaceEndsItOnceAndASecondPostsTheResults) {
  AddRaces({Session::GAMETYPE_RACE});
  ASSERT_TRUE(host->session->StartRace());
  host->messages.PostId(msg::kOnlineResultsSent);
  host->messages.Process(20);
  // The first message only swaps the running flag for the ended flag; the results wait for the
  // second.
  EXPECT_TRUE(host->session->Flags() & Session::kFlagRaceEnded);
  EXPECT_FALSE(host->session->Flags() & Session::kFlagRaceRunning);
  EXPECT_EQ(host->resultsDone, 0);
  host->messages.PostId(msg::kOnlineResultsSent);
  host->messages.Process(20);
  // The second pass gives a message posted during the first its turn.
  host->messages.Process(20);
  EXPECT_EQ(host->resultsDone, 1);
}

// The host is STARTING from its race start until the race's results are
// in; then it is back in the lobby and may start the next race.
TEST_F(SessionRaces, TheHostIsStartingUntilTheRaceEndsAndItsResultsAreIn) {
  AddRaces({Session::GAMETYPE_RACE});
  ASSERT_EQ(host->session->GetProgress(), Session::SUCCESS);
  ASSERT_TRUE(host->session->StartRace());
  EXPECT_EQ(host->session->GetProgress(), Session::STARTING);
  host->session->EndRace();
  // Ending the race is not enough to leave STARTING; that takes the results, which arrive while
  // the session is ticked.
  EXPECT_EQ(host->session->GetProgress(), Session::STARTING);
  ASSERT_TRUE(Tick([&] { return host->resultsDone == 1; }, 5000));
  EXPECT_EQ(host->session->GetProgress(), Session::SUCCESS);
  ASSERT_TRUE(host->session->StartRace());
  EXPECT_EQ(host->session->GetProgress(), Session::STARTING);
}

TEST_F(SessionRaces, TheRaceStartIsTakenFromTheHostOnlyAndStartsAReadyMember) {
  ASSERT_TRUE(JoinAReadyMember());
  ReplicatedPlayer* mine = joiner->session->PrimaryPlayer();

  // A race start from a peer that is not the host is not believed.
  unsigned char forged[Session::kRaceStartSize];
  // The record is well formed, so the sender is the only reason left for refusing it.
  Session::BuildRaceStart(0, 0, forged);
  {
    ReplicationScope::Use joining(joiner->context.replication);
    // The message is handed over directly, without the transport, under a peer id that differs
    // from the host's.
    joiner->session->OnMessage(forged, joiner->session->Group().HostId() + 7);
  }
  EXPECT_FALSE(joiner->session->Flags() & Session::kFlagRaceRunning);

  ASSERT_TRUE(host->session->StartRace());
  ASSERT_TRUE(Tick([&] { return (joiner->session->Flags() & Session::kFlagRaceRunning) != 0; }, 5000));
  EXPECT_EQ(mine->Status.Get(), uint32_t(ReplicatedPlayer::STATUS_INGAME_NOT_READY));
  // One accepted start gives one begin event; the refused record must not have added another.
  EXPECT_EQ(joiner->raceBegins, 1);
}

// The lobby spends each machine's ready mark as the race starts (on the
// message that starts it): once the race runs, both machines see both
// players not ready, so that no one comes back to a lobby whose host could
// start the next race at once.
TEST_F(SessionRaces, ReadyMarksClearedAtTheRaceStartReachEveryMachine) {
  ASSERT_TRUE(JoinAReadyMember());
  auto* hostPlayer = dynamic_cast<SessionPlayer*>(host->session->PrimaryPlayer());
  auto* joinerPlayer = dynamic_cast<SessionPlayer*>(joiner->session->PrimaryPlayer());
  ASSERT_TRUE(hostPlayer && joinerPlayer);
  // The host's own ready mark is set at once, without a tick, so both players are ready when the
  // race starts.
  hostPlayer->SetReady(true);
  // Plays the lobby's part on one machine: it takes back that machine's ready mark when the race
  // is about to begin. The scope is set here because the mark belongs to this machine's objects,
  // whichever scope is current when the message arrives.
  struct Spend {
    SessionPlayer* player;
    NetContext* context;
    static void Heard(const Message& message, void* user) {
      if (message.id != EVENT_RACE_ABOUT_TO_BEGIN) return;
      auto* self = static_cast<Spend*>(user);
      ReplicationScope::Use use(self->context->replication);
      self->player->SetReady(false);
    }
  } spendHost{hostPlayer, &host->context}, spendJoiner{joinerPlayer, &joiner->context};
  host->messages.AddListener(&Spend::Heard, Message::CategoryOf(EVENT_RACE_ABOUT_TO_BEGIN), &spendHost);
  joiner->messages.AddListener(&Spend::Heard, Message::CategoryOf(EVENT_RACE_ABOUT_TO_BEGIN), &spendJoiner);

  ASSERT_TRUE(host->session->StartRace());
  ASSERT_TRUE(Tick([&] { return (joiner->session->Flags() & Session::kFlagRaceRunning) != 0; }, 5000));
  // Only entries of players present are counted, and they are read in the scope of the machine
  // asked, so the joiner's answer comes from its own replicated copy.
  auto readyOn = [](Machine& machine) {
    ReplicationScope::Use use(machine.context.replication);
    int ready = 0;
    for (int32_t i = 0; i < machine.session->GetNumPlayers(); ++i)
      ready += machine.State().PlayerReady.Get(i) ? 1 : 0;
    return ready;
  };
  // The joiner's mark has to travel to the host as a request and come back as the host's entry, so
  // more ticks may be needed after the race has started.
  EXPECT_TRUE(Tick([&] { return readyOn(*host) == 0 && readyOn(*joiner) == 0; }, 5000))
      << "ready on the host " << readyOn(*host) << ", on the joiner " << readyOn(*joiner);
  EXPECT_FALSE(joinerPlayer->IsReadyStatePending());
  // The listeners point at objects on this function's stack, so they must be gone before it
  // returns.
  host->messages.RemoveListener(&Spend::Heard);
  joiner->messages.RemoveListener(&Spend::Heard);
}

// A kick vote among the host's own player and `voters` others (user ids 1
// to voters; the target is user 99).
struct VoteCase {
  // The first `yes` voters agree, the next `no` refuse and the rest stay silent; `leave` then
  // removes voters from the end of the list.
  int voters, yes, no, leave;
  int32_t waitMs;
  bool inProgress, passed;
};

TEST_F(SessionRaces, AKickVoteNeedsHalfTheRemainingVotersRoundedUpAndAtLeastOne) {
  // Three voters need two yes votes, four also need two, and a single one needs one. In {3, 2, 0,
  // 0} two are enough, but the third voter is silent, so the vote stays open at 19,980 ms and is
  // settled only at 20,000.
  const VoteCase cases[] = {
      {3, 2, 1, 0, 20, false, true},      {3, 1, 2, 0, 20, false, false}, {4, 2, 2, 0, 20, false, true},
      {4, 1, 3, 0, 20, false, false},     {1, 1, 0, 0, 20, false, true},  {1, 0, 1, 0, 20, false, false},
      {3, 2, 0, 0, 19980, true, false},   {3, 2, 0, 0, 20000, false, true},
      {3, 0, 0, 3, 20, false, false},  // every voter gone: the vote fails
      {3, 1, 0, 2, 20, false, true},   // one voter left, and it said yes
  };
  for (const VoteCase& c : cases) {
    // Only the host's own player stays, which drops the target and voters of the case before.
    host->State().Players.Resize(1);
    ReplicatedPlayer& target = host->AddPlayer(99);
    target.Name.Set(u"Rusty");
    std::vector<ReplicatedPlayer*> voters;
    // The voters come after the target in the list, so erasing from the end removes voters and
    // leaves `target` valid.
    for (int i = 1; i <= c.voters; ++i) voters.push_back(&host->AddPlayer(uint64_t(i)));
    // The vote gathers its voters as it starts, so the players have to be in the list by now.
    host->session->StartKickVote(99);
    ASSERT_TRUE(host->Vote().VoteInProgress.Get());
    // The host's own player does not vote in this case.
    host->session->PrimaryPlayer()->Vote.Set(Session::VOTE_YES);
    for (int i = 0; i < c.voters; ++i)
      voters[size_t(i)]->Vote.Set(i < c.yes ? Session::VOTE_YES : i < c.yes + c.no ? Session::VOTE_NO : Session::VOTE_NOTVOTED);
    host->Vote().KickVoters.Erase(0);  // the host's own entry
    // The voters leave after the vote has begun, so their entries are still in it and must no
    // longer count. In {3, 1, 0, 2} the one who stays is the first, who said yes.
    for (int i = 0; i < c.leave; ++i) host->State().Players.Erase(host->State().Players.Size() - 1);
    // Only the session's clock is advanced, with no sleep, so 20,000 ms are just 1,000 calls.
    for (int32_t ms = 0; ms < c.waitMs; ms += 20) host->session->Update(20);
    // The label writes the case as digits: 3 voters, 2 yes, 1 no and none leaving read 3210.
    const int label = c.voters * 1000 + c.yes * 100 + c.no * 10 + c.leave;
    EXPECT_EQ(host->Vote().VoteInProgress.Get(), c.inProgress) << label << " at " << c.waitMs;
    EXPECT_EQ(host->Vote().VotePassed.Get(), c.passed) << label << " at " << c.waitMs;
    EXPECT_EQ(target.Kicked.Get(), c.passed) << label;
    if (!c.inProgress) {
      EXPECT_EQ(host->Vote().KickVoters.Size(), 0);
      EXPECT_EQ(host->Vote().KickedPlayerName.Get(), u"Rusty");
    }
    // A case that ends with its vote still open is closed by hand, so that the next one can start
    // its own.
    host->Vote().VoteInProgress.Set(false);
  }
}

TEST_F(SessionRaces, AVoteWhoseTargetLeavesEndsWithoutAResultAndUnknownUsersStartNone) {
  host->session->StartKickVote(1234);
  EXPECT_FALSE(host->Vote().VoteInProgress.Get());
  host->AddPlayer(7);
  host->AddPlayer(8);
  host->session->StartKickVote(8);
  ASSERT_TRUE(host->Vote().VoteInProgress.Get());
  // The voters are the host's own player and user 7; the target gets no vote.
  EXPECT_EQ(host->Vote().KickVoters.Size(), 2);
  // Index 2 is user 8, the target, behind the host's player and user 7. The vote notices the loss
  // at the next update.
  host->State().Players.Erase(2);
  host->session->Update(20);
  EXPECT_FALSE(host->Vote().VoteInProgress.Get());
  EXPECT_FALSE(host->Vote().VotePassed.Get());
  EXPECT_EQ(host->Vote().KickVoters.Size(), 0);
}

}  // namespace
}  // namespace vv
