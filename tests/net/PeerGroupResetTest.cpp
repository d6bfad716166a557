// A reset peer group must behave as a fresh one: the fuzz targets keep one
// group a machine for a whole run and reset it before every input, and a
// failing input must fail the same way when it runs alone.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SessionMachine.h"
#include "net/peer/MemberList.h"
#include "net/peer/PeerGroup.h"
#include "net/transport/NetTransport.h"

namespace vv::test {
namespace {

using net::PeerGroup;

// What can be read of a group, as text, so that a difference shows; with
// `timed` also what depends on the number of ticks and on random draws.
std::string Snapshot(PeerGroup& g, bool timed = true) {
  std::string s;
  auto add = [&s](const char* name, long long value) { s += std::string(name) + "=" + std::to_string(value) + " "; };
  add("state", g.State());
  add("own", g.OwnId());
  add("ownKnown", g.OwnIdKnown());
  add("host", g.HostId());
  add("isHost", g.IsHost());
  if (timed) add("session", g.SessionId());
  add("searching", g.Searching());
  add("answers", g.AnswerSearches());
  add("countdown", g.SearchCountdown());
  add("searchTimer", g.SearchTimerEnabled());
  add("searchAccumulated", g.SearchAccumulated());
  if (timed) add("keepAlive", g.KeepAliveAccumulated());
  add("lastStep", g.LastStepMs());
  add("dispatcher", g.DispatcherDriven());
  add("members", g.Members().Count());
  add("hostIndex", g.Members().HostIndex());
  add("ownIndex", g.Members().OwnIndex());
  add("deliverable", g.Channel().DeliverableCount());
  add("holding", g.Channel().Holding());
  add("left", g.Channel().Left());
  add("messageListeners", static_cast<long long>(g.MessageListeners().size()));
  add("searchListeners", static_cast<long long>(g.SearchResultListeners().size() + g.SearchDoneListeners().size()));
  add("providers", static_cast<long long>(g.SessionInfoProviders().size()));
  add("peerListeners", static_cast<long long>(g.PeerAddedListeners().size() + g.PeerRemovedListeners().size()));
  add("judges", static_cast<long long>(g.JoinJudges().size()));
  add("connections", g.Transport().ConnectionCount());
  add("pending", g.Transport().PendingCount());
  add("transportHost", g.Transport().IsHost());
  add("transportOwn", g.Transport().OwnPeerId());
  add("bound", g.Bound());
  return s;
}

// A session played on two machines: the host hosts, the joiner joins and
// readies, and the joiner starts a LAN search. What both groups show is
// returned.
std::string Play(SessionMachine& host, SessionMachine& joiner) {
  {
    ReplicationScope::Use use(host.context.replication);
    if (!host.session->Host()) return "no host";
    host.State().MaxPublicSlots.Set(4);
  }
  if (!JoinAndReady(host, joiner, {&host, &joiner})) return "no join";
  PeerGroup& h = host.session->Group();
  PeerGroup& j = joiner.session->Group();
  std::string trace = "host: " + Snapshot(h, false) + "\njoiner: " + Snapshot(j, false) + "\nplayers " +
                      std::to_string(host.session->GetNumPlayers()) + "\nhost's peers:";
  for (int i = 0; i < h.Transport().ConnectionCount(); ++i)
    trace += " " + std::to_string(h.Transport().ConnectionAt(i)->PeerId());
  trace += "\njoiner's members:";
  for (int i = 0; i < j.Members().Count(); ++i) trace += " " + std::to_string(j.Members().At(i)->peerId);
  j.SearchTick();
  return trace;
}

// Ends both machines' sessions, keeping their groups, and resets both.
void EndAndReset(SessionMachine& a, SessionMachine& b) {
  PeerGroup* groups[2] = {PeerGroup::Acquire(a.context), PeerGroup::Acquire(b.context)};
  a.session.reset();
  b.session.reset();
  PeerGroup::Reset({groups[0], groups[1]});
  a.session = std::make_unique<net::LanSession>(a.context, &a.messages);
  b.session = std::make_unique<net::LanSession>(b.context, &b.messages);
  for (PeerGroup* g : groups) g->Release();
}

TEST(PeerGroupReset, AGroupResetAfterASessionPlaysTheNextAsAFreshGroupWould) {
  SessionMachine freshHost, freshJoiner;
  const std::string fresh = Play(freshHost, freshJoiner);
  ASSERT_EQ(fresh.find("no "), std::string::npos) << fresh;

  SessionMachine host, joiner;
  const std::string first = Play(host, joiner);
  ASSERT_EQ(first, fresh);
  EndAndReset(host, joiner);
  EXPECT_EQ(Play(host, joiner), fresh);
  // And once more, the reset following a reset.
  EndAndReset(host, joiner);
  EXPECT_EQ(Play(host, joiner), fresh);
}

TEST(PeerGroupReset, AResetGroupReadsAsAFreshOneAndKeepsItsPorts) {
  SessionMachine host, joiner;
  ASSERT_EQ(Play(host, joiner).find("no "), std::string::npos);
  PeerGroup* held = PeerGroup::Acquire(joiner.context);
  const uint16_t game = held->BoundGamePort();
  const uint16_t broadcast = held->BoundBroadcastPort();
  joiner.session.reset();
  held->Reset();

  NetContext other;
  CommandLine line;
  SetUpLoopbackMachine(other, line, FreeUdpPort(), kSessionDigest);
  PeerGroup* fresh = PeerGroup::Acquire(other);
  EXPECT_EQ(Snapshot(*held), Snapshot(*fresh));
  EXPECT_EQ(held->BoundGamePort(), game);
  EXPECT_EQ(held->BoundBroadcastPort(), broadcast);
  // What the old session left on the sockets is gone with it.
  for (int i = 0; i < 10; ++i) {
    held->Update(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(held->Transport().ConnectionCount() + held->Transport().PendingCount(), 0);
  EXPECT_EQ(held->State(), PeerGroup::kIdle);
  fresh->Release();
  held->Release();
}

}  // namespace
}  // namespace vv::test
