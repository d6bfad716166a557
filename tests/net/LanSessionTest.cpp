// LAN sessions: their session ids in the process-wide set, their answers
// to LAN searches, and the LAN session list that collects the answers.

#include "net/peer/LanSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "NetTestUtil.h"
#include "app/CommandLine.h"
#include "core/BitStream.h"
#include "core/LittleEndian.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/LanSessionList.h"
#include "net/peer/PeerGroup.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedSession.h"
#include "net/replication/SessionSummary.h"

namespace vv {
namespace {

using net::LanSession;
using net::LanSessionList;
using net::SessionIdRef;

// Machine passes this one digest to its set-up, so host and client cannot differ in it.
constexpr uint8_t kDigest[SocketLayer::kDigestSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// A machine on 127.0.0.1 whose LAN searches go to the shared port `lan`.
struct Machine {
  // The listener covers the category of the search-completed event alone. A test that wants the
  // result of creating a session has to add Heard for that category itself, otherwise `created`
  // stays empty.
  explicit Machine(uint16_t lan) {
    test::SetUpLoopbackMachine(context, line, lan, kDigest);
    messages.AddListener(&Machine::Heard, Message::CategoryOf(EVENT_FIND_SESSIONS_COMPLETED), this);
  }
  ~Machine() {
    // The list and the session were given a pointer to `messages`, so they go before the queue is
    // shut down.
    list.reset();
    session.reset();
    messages.Shutdown();
  }
  static void Heard(const Message& message, void* user) {
    auto* self = static_cast<Machine*>(user);
    if (message.id == EVENT_FIND_SESSIONS_COMPLETED) ++self->searchesCompleted;
    if (message.id == EVENT_NETWORK_CREATE_SESSION_RESULT) self->created.push_back(message.data.AsInt());
  }
  // One step of 20 ms in the machine's own time, whatever the wall clock says. A machine with a
  // session drives the group through it; one with just a list drives the context's group directly;
  // one with neither just handles its messages. Messages come last, so what the updates post can
  // be heard within the same tick.
  void Tick() {
    ReplicationScope::Use use(context.replication);
    if (session) {
      session->Group().Update(20);
      session->Update(20);
    } else if (list) {
      // The lookup gives a group here because the list holds it while it lives; without a list or
      // a session it could be null.
      net::PeerGroup::Of(context)->Update(20);
    }
    messages.Process(20);
  }

  CommandLine line;
  NetContext context;
  MessageQueue messages;
  std::unique_ptr<LanSession> session;
  std::unique_ptr<LanSessionList> list;
  int searchesCompleted = 0;
  // The value carried by each create-session result, in the order heard.
  std::vector<int32_t> created;
};

// Ticks every machine until done(), at most `ticks` times: the waits below
// end in the machines' own time (a search after 2,500 ms of its ticks, a
// join after its wait in ticks), however long a loaded machine takes.
template <class Done>
bool TickAll(std::initializer_list<Machine*> machines, Done done, int ticks) {
  // done() is asked before a tick and once more after the loop, so a condition already met costs
  // no tick and one met by the last tick still counts. It may therefore be asked again after it
  // has been true, and must bear that.
  for (int i = 0; i < ticks && !done(); ++i) {
    for (Machine* machine : machines) machine->Tick();
    // Real time for datagrams to cross between the sockets. A tick counts as 20 ms but sleeps 10,
    // so 200 ticks are 4,000 ms to the machines and at least about two seconds of waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// A search's five rounds take 125 ticks of 20 ms.
constexpr int kSearchTicks = 200;

// The counts belong to the whole process, so the test brings both ids back to zero before it ends.
TEST(SessionIdSet, HoldersCountPerIdAndAnEntryLeavesWithItsLastHolder) {
  const uint32_t a = 0x5e55107a, b = 0x5e55107b;
  SessionIdRef first, second;
  SessionIdRef::Set(first, a);
  SessionIdRef::Set(first, a);  // the same id again takes no second count
  SessionIdRef::Set(second, a);
  EXPECT_EQ(SessionIdRef::Count(a), 2u);
  SessionIdRef::Set(second, b);  // taking another id lets the first go
  EXPECT_EQ(SessionIdRef::Count(a), 1u);
  EXPECT_EQ(SessionIdRef::Count(b), 1u);
  SessionIdRef::Release(first);
  EXPECT_EQ(SessionIdRef::Count(a), 0u);
  SessionIdRef::Release(first);  // an id no longer in the set changes nothing
  EXPECT_EQ(SessionIdRef::Count(b), 1u);
  // Brings the count of b to two, so the release of all counts has more than its own to remove.
  SessionIdRef::Set(first, b);
  SessionIdRef::Release(second, true);  // all counts at once
  EXPECT_EQ(SessionIdRef::Count(b), 0u);
}

TEST(LanSession, HostingAgainTakesANewIdAndTheFirstLeavesTheSet) {
  Machine host(test::FreeUdpPort());
  host.session = std::make_unique<LanSession>(host.context, &host.messages);
  host.messages.AddListener(&Machine::Heard, Message::CategoryOf(EVENT_NETWORK_CREATE_SESSION_RESULT), &host);
  ReplicationScope::Use use(host.context.replication);
  ASSERT_TRUE(host.session->Host());
  const uint32_t first = host.session->HeldSessionId().id;
  EXPECT_EQ(SessionIdRef::Count(first), 1u);
  // The replicated id is the held number as four little-endian bytes.
  EXPECT_EQ(LoadLE32(host.session->Replicated()->SessionId.Get().data()), first);
  EXPECT_EQ(host.session->Group().SessionId(), first);
  EXPECT_TRUE(host.session->Replicated()->Valid.Get());
  EXPECT_TRUE(host.session->Group().AnswerSearches());
  EXPECT_EQ(host.session->GetProgress(), net::Session::SUCCESS);

  host.session->Reset();
  ASSERT_TRUE(host.session->Host());
  const uint32_t second = host.session->HeldSessionId().id;
  EXPECT_NE(second, first);
  EXPECT_EQ(SessionIdRef::Count(first), 0u);
  EXPECT_EQ(SessionIdRef::Count(second), 1u);
  host.messages.Process(20);
  // Both results waited in the queue until this Process, the first from before the Reset: two
  // successful Host calls, two ones.
  EXPECT_EQ(host.created, (std::vector<int32_t>{1, 1}));

  host.session.reset();
  EXPECT_EQ(SessionIdRef::Count(second), 0u);
}

TEST(LanSession, ASearchFindsTheHostedSessionAndNothingOnceTheHostResets) {
  const uint16_t lan = test::FreeUdpPort();
  Machine host(lan), client(lan);
  host.session = std::make_unique<LanSession>(host.context, &host.messages);
  {
    ReplicationScope::Use use(host.context.replication);
    ASSERT_TRUE(host.session->Host());
    ReplicatedSession& state = *host.session->Replicated();
    state.SessionName.Set(u"Dusty pit");
    state.MaxPublicSlots.Set(6);
    ASSERT_TRUE(host.session->AddRace());
    ASSERT_TRUE(host.session->AddRace());
    // GetRace counts from 1 while NextRace counts from 0, so race 2 and NextRace 1 are the same
    // race, and its stage 17 is what the client must read back.
    host.session->GetRace(2)->StageNr.Set(17);
    state.NextRace.Set(1);
  }
  client.list = std::make_unique<LanSessionList>(client.context, true, &client.messages);
  // A list that has not searched yet counts as completed; Refresh is what starts a search.
  EXPECT_TRUE(client.list->IsRefreshCompleted());
  client.list->Refresh();
  EXPECT_FALSE(client.list->IsRefreshCompleted());
  EXPECT_EQ(client.list->GetNumSessions(), 0);
  ASSERT_TRUE(TickAll({&host, &client}, [&] { return client.searchesCompleted == 1; }, kSearchTicks));
  EXPECT_TRUE(client.list->IsRefreshCompleted());
  // The host answered each of the five searches, and is listed once.
  ASSERT_EQ(client.list->GetNumSessions(), 1);
  client.list->SetSessionNum(0);
  EXPECT_EQ(client.list->GetSessionName(), u"Dusty pit");
  EXPECT_EQ(client.list->GetSessionId(), host.session->HeldSessionId().id);
  EXPECT_EQ(client.list->GetMaxPublicSlots(), 6);
  // Nobody has joined, so the one filled slot is the host's own.
  EXPECT_EQ(client.list->GetPublicFilledSlots(), 1);
  {
    ReplicationScope::Use use(client.context.replication);
    EXPECT_EQ(client.list->GetTrackNum(), 17);
  }
  EXPECT_EQ(client.list->GetNetId().id, GetLocalAddressBlock(host.context).id);

  host.session->Reset();
  EXPECT_FALSE(host.session->Group().AnswerSearches());
  client.list->Refresh();
  // The host is still ticked, so the empty result comes from its no longer answering, and from
  // Refresh having dropped the earlier entry.
  ASSERT_TRUE(TickAll({&host, &client}, [&] { return client.searchesCompleted == 2; }, kSearchTicks));
  EXPECT_EQ(client.list->GetNumSessions(), 0);
}

TEST(LanSession, AMemberThatBecomesHostTakesANewIdAndAnswersSearches) {
  const uint16_t lan = test::FreeUdpPort();
  Machine host(lan), member(lan);
  host.session = std::make_unique<LanSession>(host.context, &host.messages);
  member.session = std::make_unique<LanSession>(member.context, &member.messages);
  {
    ReplicationScope::Use use(host.context.replication);
    ASSERT_TRUE(host.session->Host());
    host.session->Replicated()->MaxPublicSlots.Set(4);
  }
  const uint32_t hosted = host.session->HeldSessionId().id;
  {
    ReplicationScope::Use use(member.context.replication);
    member.session->Join(GetLocalAddressBlock(host.context), hosted, net::Session::kScriptJoinTimeoutMs);
  }
  // The limit is the join's own timeout in 20 ms ticks plus 100 spare, so a failing join ends by
  // itself and the next check shows its progress.
  ASSERT_TRUE(
      TickAll({&host, &member}, [&] { return member.session->GetProgress() != net::Session::JOINING; },
              net::Session::kScriptJoinTimeoutMs / 20 + 100));
  ASSERT_EQ(member.session->GetProgress(), net::Session::SUCCESS);
  // Host and member share the process-wide set, so the joined id has two holders.
  EXPECT_EQ(SessionIdRef::Count(hosted), 2u);
  EXPECT_FALSE(member.session->Group().AnswerSearches());

  {
    ReplicationScope::Use use(member.context.replication);
    // Reporting the member's own id as joined is what makes it host here, while the first host
    // keeps running and holding the old id.
    member.session->OnPeerJoined(member.session->Group().OwnId());
  }
  ASSERT_TRUE(member.session->IsHosting());
  EXPECT_NE(member.session->HeldSessionId().id, hosted);
  EXPECT_EQ(member.session->Group().SessionId(), member.session->HeldSessionId().id);
  EXPECT_TRUE(member.session->Group().AnswerSearches());
  EXPECT_EQ(SessionIdRef::Count(hosted), 1u);
}

// A summary of a session of that id, name and next race.
std::vector<uint8_t> Summary(NetContext& context, uint32_t id, const char16_t* name, int32_t nextRace = 0,
                             uint8_t stage = 0) {
  ReplicationScope::Use use(context.replication);
  auto* made = new ReplicatedSession;
  // Holds the new session until the function returns. The result is a copy of the stream's bytes
  // and does not depend on it.
  ReplicatedHandle hold(made);
  ReplicatedSession& session = *made;
  std::array<uint8_t, 4> bytes;
  StoreLE32(bytes.data(), id);
  session.SessionId.Set(bytes);
  session.SessionName.Set(name);
  // Makes nextRace + 1 races so that the index is valid, and gives `stage` to the last. With
  // nextRace 2 and stage 33 the stages are 1, 1, 33.
  for (int32_t i = 0; i <= nextRace; ++i) {
    auto* race = new ReplicatedRaceInfo;
    race->StageNr.Set(uint32_t(i == nextRace ? stage : 1));
    session.Races.PushBack(race);
  }
  session.NextRace.Set(uint32_t(nextRace));
  BitStream stream;
  WriteSessionSummary(stream, session);
  std::vector<uint8_t> out(stream.Data(), stream.Data() + stream.UsedBytes());
  return out;
}

TEST(LanSessionList, AnswersReplaceTheirSessionsEntryTheFiftyFirstIsDroppedAndShortOnesIgnored) {
  Machine client(test::FreeUdpPort());
  client.list = std::make_unique<LanSessionList>(client.context, true, &client.messages);
  LanSessionList& list = *client.list;
  const std::vector<uint8_t> first = Summary(client.context, 1000, u"first", 2, 33);
  // Answers are handed straight to the list, with no search running and no host behind them.
  list.OnSearchAnswer(first.data(), first.size());
  ASSERT_EQ(list.GetNumSessions(), 1);
  {
    ReplicationScope::Use use(client.context.replication);
    EXPECT_EQ(list.GetTrackNum(), 33);  // the third race of the schedule
  }
  const std::vector<uint8_t> renamed = Summary(client.context, 1000, u"renamed");
  list.OnSearchAnswer(renamed.data(), renamed.size());
  ASSERT_EQ(list.GetNumSessions(), 1);
  EXPECT_EQ(list.GetSessionName(), u"renamed");

  // Cut short anywhere: nothing is listed.
  const std::vector<uint8_t> other = Summary(client.context, 2000, u"other");
  // Id 2000 is not listed yet, so a cut answer wrongly accepted would raise the count to 2.
  for (size_t size : {size_t(0), size_t(1), other.size() / 2, other.size() - 1}) {
    list.OnSearchAnswer(other.data(), size);
    EXPECT_EQ(list.GetNumSessions(), 1) << size;
  }

  // With 1000 already listed, ids 1001 to 1050 make 51 sessions. The last, 1050, finds the list
  // full, which leaves 1049 at index 49.
  for (uint32_t id = 1; id <= 50; ++id) {
    const std::vector<uint8_t> s = Summary(client.context, 1000 + id, u"many");
    list.OnSearchAnswer(s.data(), s.size());
  }
  EXPECT_EQ(list.GetNumSessions(), 50);
  list.SetSessionNum(49);
  EXPECT_EQ(list.GetSessionId(), 1049u);
  // A known session still replaces its entry when the list is full.
  list.OnSearchAnswer(first.data(), first.size());
  // The replaced entry keeps its place at index 0.
  list.SetSessionNum(0);
  EXPECT_EQ(list.GetSessionName(), u"first");
  EXPECT_EQ(list.GetNumSessions(), 50);
}

TEST(LanSessionList, TheListHoldsThePeerGroupWhileItLives) {
  Machine client(test::FreeUdpPort());
  client.list = std::make_unique<LanSessionList>(client.context, true, &client.messages);
  // Of looks the group up without holding it, so `group` must not be used once the list is gone.
  net::PeerGroup* group = net::PeerGroup::Of(client.context);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->SearchResultListeners().size(), 1u);
  client.list.reset();
  EXPECT_EQ(net::PeerGroup::Of(client.context), nullptr);
}

}  // namespace
}  // namespace vv
