/*
 * Checks how the tally books a finished race into the replicated session, using a fake source that
 * holds the session, the post-race data and the role flags. The fixture fills a session with two
 * races and three players, and a race runs through OnRaceStart, OnRaceEnd and Update. The host
 * books points, names and the next race and then raises ResultsUpdated, while a client books
 * nothing and waits for that flag. The remaining tests cover the status figures and how long a
 * listener's delegate stays in a real peer group.
 */
#include "net/peer/ResultsTally.h"

#include <gtest/gtest.h>

#include "NetTestUtil.h"
#include "app/CommandLine.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"

#include "game/flow/RaceData.h"
#include "game/replication/ReplicationScope.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedRaceStatus.h"
#include "net/replication/ReplicatedSession.h"

namespace vv::net {
namespace {

struct FakeTallySource : ResultsTallySource {
  ReplicatedSession session;
  // Kept apart from the session's own list, so a test can make a participant impossible to find
  // while the session still lists the player.
  std::vector<ReplicatedPlayer*> players;
  PostRace post{};
  bool host = true, inRaceHost = false, allDone = true, remoteDone = false;
  int32_t bestLap = 0;
  std::optional<std::array<uint32_t, 3>> figures;
  ReplicatedSession& Session() override { return session; }
  bool IsLocalHost() override { return host; }
  bool InRaceHostHere() override { return inRaceHost; }
  int32_t ParticipantCount() override { return int32_t(players.size()); }
  ReplicatedPlayer* ParticipantPlayer(int32_t i) override {
    // An index out of range gives null, the same answer as for a participant who is not found.
    return i >= 0 && size_t(i) < players.size() ? players[size_t(i)] : nullptr;
  }
  const PostRace& Post() override { return post; }
  int32_t BestLap() override { return bestLap; }
  bool AllRecordsDone() override { return allDone; }
  bool AllRemoteRecordsDone() override { return remoteDone; }
  std::optional<std::array<uint32_t, 3>> RaceStatusFigures() override { return figures; }
};

class ResultsTallyTest : public ::testing::Test {
 protected:
  ResultsTallyTest() {
    // The session receives the object while the fixture keeps a plain pointer to inspect it later;
    // the races and players below work the same way.
    source.session.RaceStatus.Set(status = new ReplicatedRaceStatus);
    for (int i = 0; i < 2; ++i) source.session.Races.PushBack(races[i] = new ReplicatedRaceInfo);
    const char16_t* names[] = {u"Ada", u"Bo", u"Cy"};
    for (const char16_t* name : names) {
      auto* p = new ReplicatedPlayer;
      p->Name.Set(name);
      source.session.Players.PushBack(p);
      source.players.push_back(p);
    }
  }
  void RunRace() {
    tally.OnRaceStart(false, 1);
    tally.OnRaceEnd();
    tally.Update();
  }

  // The order of these members matters: the scope must be in use before source builds its session
  // and until it is destroyed, and tally comes last because it refers to source.
  ReplicationScope scope;
  ReplicationScope::Use use{scope};
  FakeTallySource source;
  ReplicatedRaceStatus* status = nullptr;
  ReplicatedRaceInfo* races[2] = {};
  ResultsTally tally{nullptr, source};
};

TEST_F(ResultsTallyTest, TheHostBooksWinnerPointsAwardsAndTheNextRace) {
  source.players[0]->TournamentPoints.Set(250);
  source.post.RacePoints[0] = 8;  // 258 wraps to 2
  source.post.RacePoints[1] = 10;
  // These arrays are indexed from 0, so index 1 is Bo, whose position 1 makes him the winner and
  // FinishTime[1] the winning time.
  source.post.PlayerPosition[0] = 2;
  source.post.PlayerPosition[1] = 1;
  source.post.FinishTime[1] = 83456;
  // Ids count from 1, unlike the arrays: 3 means players[2], which is set to null below, and
  // wrecker 1 means players[0], Ada.
  source.post.FastestLapId = 3;
  source.post.BestWreckerId = 1;
  source.bestLap = 20010;
  source.players[2] = nullptr;  // a participant not found in the session: skipped
  RunRace();
  EXPECT_TRUE(tally.IsDone());
  EXPECT_EQ(source.session.Players.Size(), 3);
  EXPECT_EQ(source.players[0]->TournamentPoints.Get(), 2u);
  EXPECT_EQ(source.players[1]->TournamentPoints.Get(), 10u);
  EXPECT_EQ(races[0]->WinnerName.Get(), u"Bo");
  EXPECT_EQ(races[0]->WinnerTime.Get(), 83456);
  EXPECT_EQ(races[0]->BestLapName.Get(), u"");  // player 3 has no replicated player
  // The lap time is booked even though its holder has no name to go with it.
  EXPECT_EQ(races[0]->BestLap.Get(), 20010);
  EXPECT_EQ(races[0]->BestWreckerName.Get(), u"Ada");
  EXPECT_TRUE(races[0]->Raced.Get());
  EXPECT_TRUE(source.session.ResultsUpdated.Get());
  EXPECT_TRUE(status->Finished.Get());
  EXPECT_EQ(source.session.NextRace.Get(), 1u);

  // The last race of the schedule: back to the first, every Raced cleared.
  source.session.ResultsUpdated.Set(false);
  RunRace();
  EXPECT_EQ(source.session.NextRace.Get(), 0u);
  EXPECT_FALSE(races[0]->Raced.Get());
  EXPECT_FALSE(races[1]->Raced.Get());
}

// The joiner quit before anybody finished: the race counts as raced, but
// the host left alone wins no points and is no winner (not even the one
// of this race's earlier round).
TEST_F(ResultsTallyTest, AnAbortedRaceBooksNoWinnerAndNoPoints) {
  // Left over from an earlier round on purpose: merely skipping the booking would leave these
  // values standing, so the abort has to clear them.
  races[0]->WinnerName.Set(u"Cy");
  races[0]->WinnerTime.Set(70000);
  source.post.Result = RESULT_ABORTED;
  // Everything here looks like a win for the first player, so only the aborted result can hold the
  // booking back.
  source.post.PlayerPosition[0] = 1;
  source.post.RacePoints[0] = 10;
  source.post.BestWreckerId = 1;
  RunRace();
  EXPECT_TRUE(tally.IsDone());
  EXPECT_EQ(source.players[0]->TournamentPoints.Get(), 0u);
  EXPECT_EQ(races[0]->WinnerName.Get(), u"");
  EXPECT_EQ(races[0]->WinnerTime.Get(), 0);
  EXPECT_EQ(races[0]->BestWreckerName.Get(), u"");
  EXPECT_TRUE(races[0]->Raced.Get());
  EXPECT_EQ(source.session.NextRace.Get(), 1u);
}

TEST_F(ResultsTallyTest, AClientWaitsForTheHostsResults) {
  source.host = false;
  RunRace();
  EXPECT_FALSE(tally.IsDone());  // complete race, other machines still there
  tally.Update();
  EXPECT_FALSE(tally.IsDone());
  // Set by hand here in place of the host, whose booking raises this flag.
  source.session.ResultsUpdated.Set(true);
  tally.Update();
  EXPECT_TRUE(tally.IsDone());
  EXPECT_EQ(source.session.NextRace.Get(), 0u);  // a client books nothing
  // The other machines' players all dropped: no one is left to book it.
  source.session.ResultsUpdated.Set(false);
  source.remoteDone = true;
  RunRace();
  EXPECT_TRUE(tally.IsDone());
}

TEST_F(ResultsTallyTest, TheRaceHostKeepsTheStatusFigures) {
  // With false the lap count moves up by one, so 1 of 3 reads as 2; with true it stays at 3 and
  // does not become 4.
  EXPECT_EQ(ResultsTally::RaceFigures(false, 1, 3), (std::array<uint32_t, 3>{2, 3, 0}));
  EXPECT_EQ(ResultsTally::RaceFigures(true, 3, 3), (std::array<uint32_t, 3>{3, 3, 0}));
  EXPECT_EQ(ResultsTally::StuntFigures(0, 3), (std::array<uint32_t, 3>{1, 3, 0}));
  // The time is cut to whole minutes: 179999 / 60000 gives 2.
  EXPECT_EQ(ResultsTally::DerbyFigures(2, 6, 179999), (std::array<uint32_t, 3>{2, 6, 2}));

  source.figures = ResultsTally::RaceFigures(false, 1, 3);
  // The source still says it is the local host, yet nothing is written: the figures depend on
  // InRaceHostHere alone. No race start is needed for them either.
  tally.Update();
  EXPECT_EQ(status->Value1.Get(), 0u);  // not the race's host
  source.inRaceHost = true;
  tally.Update();
  EXPECT_EQ(status->Value1.Get(), 2u);
  EXPECT_EQ(status->Value2.Get(), 3u);
  EXPECT_EQ(status->Value3.Get(), 0u);
}

// Listeners sit among the group's message listeners for their lifetime
// and hear every dispatched record; each takes out only its own delegate.
TEST(SessionListener, ItsDelegateLivesAsLongAsTheListener) {
  // Adds up the source numbers it hears, so a total of 7 after one record from source 7 proves
  // exactly one call.
  struct Counting : ResultsTally {
    using ResultsTally::ResultsTally;
    void OnMessage(const unsigned char*, int32_t source) override { heard += source; }
    int heard = 0;
  };
  CommandLine line;
  NetContext context;
  context.commandLine = &line;
  context.adapters = [] { return platform::Adapters{}; };
  context.gamePort = test::FreeUdpPort();
  context.broadcastPort = test::FreeUdpPort();
  context.lanLoopbackOnly = true;
  PeerGroup* group = PeerGroup::Acquire(context);
  ASSERT_NE(group, nullptr);
  // The group may have listeners of its own, so the later counts are relative to this one.
  const size_t before = group->MessageListeners().size();
  FakeTallySource source;
  {
    Counting first(group, source);
    // Held by pointer so that it can be destroyed while the first listener is still alive.
    auto second = std::make_unique<Counting>(group, source);
    ASSERT_EQ(group->MessageListeners().size(), before + 2);
    const unsigned char record[4] = {};
    // Calls only the two test delegates; the made-up record must not reach other listeners of the
    // group.
    for (auto& d : group->MessageListeners())
      if (d.user == &first || d.user == second.get()) d.callback(record, 7, NetAddressBlock{}, d.user);
    EXPECT_EQ(first.heard, 7);
    second.reset();
    ASSERT_EQ(group->MessageListeners().size(), before + 1);
    // The count alone would not show which delegate went; the user pointer does.
    EXPECT_EQ(group->MessageListeners().back().user, &first);
  }
  EXPECT_EQ(group->MessageListeners().size(), before);
  // Comes after the inner block because the listeners take their delegates out of the group when
  // they are destroyed, so the group must still exist then.
  group->Release();
}

}  // namespace
}  // namespace vv::net
