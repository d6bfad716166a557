// Sessions between real peer groups: machines (network contexts) in one
// process on 127.0.0.1, each with its own message queue, ticked by hand.

#include "net/peer/Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NetTestUtil.h"
#include "app/CommandLine.h"
#include "core/LittleEndian.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/GameMessages.h"
#include "game/GameReplication.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetAddresses.h"
#include "net/CurrentGameNetworkSession.h"
#include "net/NetContext.h"
#include "net/peer/GroupReplication.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/SessionPlayer.h"
#include "net/peer/TextChat.h"
#include "net/peer/SessionTrust.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedSession.h"
#include "net/replication/ReplicatedUserData.h"

namespace vv {
namespace {

namespace p = platform;
using net::PeerGroup;
using net::Session;
using Clock = std::chrono::steady_clock;
// Bounds a wait for an event that comes in the machines' own time: only a
// hang takes this long.
constexpr int kHangMs = 60000;

constexpr uint8_t kDigest[SocketLayer::kDigestSize] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// An Ethernet adapter and no IPv4 address: the machine is reached on
// 127.0.0.1.
p::Adapters OneEthernetAdapter() {
  p::Adapters adapters;
  adapters.hasEthernet = true;
  const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::copy(mac, mac + 6, adapters.hardwareAddress);
  return adapters;
}

// A logged-in user of a fixed profile id.
struct FixedPresence : net::SessionPresence {
  bool LoggedIn() const override { return profile != 0; }
  int32_t ProfileId() const override { return profile; }
  int32_t profile = 0;
};

struct KickedUsers : net::SessionPlayersList {
  bool IsKicked(uint64_t user) const override { return std::find(kicked.begin(), kicked.end(), user) != kicked.end(); }
  std::vector<uint64_t> kicked;
};

struct HeardVoice : net::SessionVoiceManager {
  VoicePlayer* AttachPlayer(SessionPlayer&) override {
    ++attached;
    return nullptr;
  }
  void DetachPlayer(SessionPlayer&, VoicePlayer*) override { ++detached; }
  void PushVoicePlayer(lua_State* L, VoicePlayer*) override { lua_pushnil(L); }
  void OnVoiceRecord(const unsigned char* record, int32_t source) override {
    records.push_back({record[10], source});
  }
  int attached = 0;
  int detached = 0;
  std::vector<std::pair<uint8_t, int32_t>> records;
};

// A session whose race end the tests count.
class CountingSession : public Session {
 public:
  using Session::Session;
  using Session::SetFlag;
  void EndRace() override { ++ended; }
  int ended = 0;
};

struct Machine {
  explicit Machine(const char* args = "", uint16_t lan = 0) {
    line.Parse(args);
    context.commandLine = &line;
    context.adapters = OneEthernetAdapter;
    context.gamePort = test::FreeUdpPort();
    context.broadcastPort = lan ? lan : test::FreeUdpPort();
    context.lanLoopbackOnly = true;
    context.sockets.StoreContentDigest(kDigest);
    session = std::make_unique<CountingSession>(context, &messages);
    session->SetServices({&voice, &kicked, &presence});
    session->Group().MessageListeners().push_back({&Machine::Record, this});
    messages.AddListener(&Machine::Heard, Message::CategoryOf(EVENT_NETWORK_JOIN_RESULT) |
                                              Message::CategoryOf(msg::kResultsDone), this);
  }
  ~Machine() {
    session.reset();
    messages.Shutdown();
  }
  // The host's answers as they arrived.
  static void Record(const unsigned char* record, int32_t, const net::NetAddressBlock&, void* user) {
    if (record[0] == Session::kRecordSessionAnswer)
      static_cast<Machine*>(user)->answers.emplace_back(record, record + 2 + record[1]);
  }
  static void Heard(const Message& message, void* user) {
    auto* self = static_cast<Machine*>(user);
    if (message.id == EVENT_NETWORK_JOIN_RESULT) self->joinResults.push_back(message.data.AsInt());
    if (message.id == EVENT_NETWORK_REQUEST_PLAYERUPDATE) self->playerUpdates.push_back(message.data.AsInt());
    if (message.id == msg::kResultsDone) ++self->resultsDone;
  }
  void Tick() {
    ReplicationScope::Use use(context.replication);
    session->Group().Update(20);
    session->Update(20);
    messages.Process(20);
  }
  ReplicatedSession& State() { return *session->Replicated(); }
  PeerGroup& Group() { return session->Group(); }
  // The replicated session's full body.
  std::vector<uint8_t> Body() {
    ReplicationScope::Use use(context.replication);
    uint8_t record[ReplicatedObject::kRecordBytes] = {};
    if (!session->Replicated() || !session->Replicated()->WriteBody(ReplicatedObject::kFull, record)) return {};
    return std::vector<uint8_t>(record + 3, record + 2 + record[1]);
  }
  std::vector<uint32_t> Colors() {
    std::vector<uint32_t> colors;
    for (int32_t i = 0; i < session->GetNumPlayers(); ++i) colors.push_back(session->GetPlayer(i)->PlayerColor.Get());
    return colors;
  }

  CommandLine line;
  NetContext context;
  MessageQueue messages;
  HeardVoice voice;
  KickedUsers kicked;
  FixedPresence presence;
  std::unique_ptr<CountingSession> session;
  std::vector<int32_t> joinResults;
  // The data of each request for a local player's data, in order.
  std::vector<int32_t> playerUpdates;
  std::vector<std::vector<unsigned char>> answers;
  int resultsDone = 0;
};

class Sessions : public ::testing::Test {
 protected:
  void TearDown() override {
    m.clear();
    ReplicationScope::MakeCurrent(nullptr);
  }
  Machine& Add(const char* args = "") {
    m.push_back(std::make_unique<Machine>(args));
    return *m.back();
  }
  Machine& Host(uint32_t publicSlots = 7, uint32_t privateSlots = 0) {
    Machine& host = Add();
    EXPECT_TRUE(host.session->Host());
    ReplicationScope::Use use(host.context.replication);
    host.State().MaxPublicSlots.Set(publicSlots);
    host.State().MaxPrivateSlots.Set(privateSlots);
    return host;
  }
  template <class Done>
  bool Tick(Done done, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      if (done()) return true;
      for (auto& machine : m)
        if (machine) machine->Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  // Ticks until done(), at most `ticks` of them: a wait in the machines'
  // own time, however long a loaded machine takes over it.
  template <class Done>
  bool Ticks(Done done, int ticks) {
    for (int i = 0; i < ticks && !done(); ++i) {
      for (auto& machine : m)
        if (machine) machine->Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  // Joins the first machine with the script's time-out and waits for the
  // result.
  bool Join(Machine& joiner, int waitMs = 8000) {
    {
      ReplicationScope::Use use(joiner.context.replication);
      joiner.session->Join(GetLocalAddressBlock(m[0]->context), 0, Session::kScriptJoinTimeoutMs);
    }
    return Tick([&] { return joiner.session->GetProgress() != Session::JOINING; }, waitMs);
  }
  // A new machine joined to the host, logged in as `profile` unless 0;
  // null when the join did not succeed.
  Machine* Joined(int32_t profile = 0) {
    Machine& joiner = Add();
    joiner.presence.profile = profile;
    return Join(joiner) && joiner.session->GetProgress() == Session::SUCCESS ? &joiner : nullptr;
  }
  // Every living machine shows the same session body.
  bool Settled() {
    std::vector<uint8_t> body;
    for (auto& machine : m)
      if (machine) {
        body = machine->Body();
        break;
      }
    for (auto& machine : m)
      if (machine && machine->Body() != body) return false;
    return true;
  }

  std::vector<std::unique_ptr<Machine>> m;
};

TEST_F(Sessions, AHostAndTwoJoinersShareOneSessionAndGetTheirColours) {
  Machine& host = Host();
  Machine& a = Add();
  Machine& b = Add();
  ASSERT_TRUE(Join(a));
  ASSERT_TRUE(Join(b));
  ASSERT_TRUE(Tick([&] { return Settled(); }, 3000));
  for (Machine* machine : {&host, &a, &b}) {
    EXPECT_EQ(machine->session->GetNumPlayers(), 3);
    EXPECT_EQ(machine->Colors(), (std::vector<uint32_t>{64, 66, 67}));
    EXPECT_EQ(machine->session->LocalPlayers().size(), 1u);
  }
  EXPECT_EQ(a.session->GetProgress(), Session::SUCCESS);
  EXPECT_EQ(a.joinResults, std::vector<int32_t>{1});
  EXPECT_EQ(b.joinResults, std::vector<int32_t>{1});
  EXPECT_EQ(host.State().FilledPublicSlots.Get(), 3u);
  // Each joiner's answer names its one player and the session object.
  const uint16_t id = host.State().id;
  const std::vector<unsigned char> answerA = {52, 11, 1, 1, 0, 0, 0, 0, 0, 0, 0, uint8_t(id), uint8_t(id >> 8)};
  EXPECT_EQ(a.answers, std::vector<std::vector<unsigned char>>{answerA});
  std::vector<unsigned char> answerB = answerA;
  answerB[3] = 2;
  EXPECT_EQ(b.answers, std::vector<std::vector<unsigned char>>{answerB});
  // Each joiner's own player is the one on its peer id.
  EXPECT_EQ(a.session->PrimaryPlayer()->PeerId.Get(), uint32_t(a.Group().OwnId()));
  EXPECT_EQ(b.session->PrimaryPlayer()->PeerId.Get(), uint32_t(b.Group().OwnId()));

  // The first joiner leaves: its colour goes to the next one. The host
  // hears of it when its link to the joiner closes, at the latest by the
  // link's time-out, which the host's transport counts in its own passes
  // however late a loaded machine runs them (the wall-clock bound only
  // catches a hang); its session then drops the player at its next ticks.
  const int32_t gone = a.Group().OwnId();
  m[1].reset();
  ASSERT_TRUE(Tick([&] { return !host.Group().IsPeerConnected(gone); }, kHangMs));
  ASSERT_TRUE(Ticks([&] { return host.session->GetNumPlayers() == 2; }, 50));
  EXPECT_EQ(host.State().FilledPublicSlots.Get(), 2u);
  Machine& c = Add();
  ASSERT_TRUE(Join(c));
  ASSERT_TRUE(Tick([&] { return Settled(); }, 3000));
  EXPECT_EQ(host.Colors(), (std::vector<uint32_t>{64, 67, 66}));
}


// Chat lines between the machines of one session: a long line is sent with
// 80 characters and kept with 79 everywhere; a line in the name of another
// machine's player is dropped by every receiver.
TEST_F(Sessions, ChatLinesAreKeptOnlyFromTheMachineOfTheirPlayer) {
  Machine& host = Host();
  Machine& a = Add();
  Machine& b = Add();
  ASSERT_TRUE(Join(a));
  ASSERT_TRUE(Join(b));
  ASSERT_TRUE(Tick([&] { return Settled(); }, 3000));
  std::vector<std::unique_ptr<net::SessionTextChat>> chats;
  for (Machine* machine : {&host, &a, &b}) chats.push_back(std::make_unique<net::SessionTextChat>(*machine->session));
  auto id = [](Machine& machine) {
    net::TextChat::UserId user;
    const auto& bytes = machine.session->PrimaryPlayer()->UId.Get();
    std::copy(bytes.begin(), bytes.end(), user.begin());
    return user;
  };
  std::u16string line;
  for (int i = 0; i < 100; ++i) line += char16_t(u'A' + i % 26);
  chats[1]->Chat().AddLocalLine(id(a), line);
  ASSERT_TRUE(Tick([&] { return chats[0]->Chat().LineCount() == 1 && chats[2]->Chat().LineCount() == 1; }, 3000));
  for (auto& chat : chats) {
    EXPECT_EQ(std::u16string(chat->Chat().LineAt(0).text), line.substr(0, 79));
    EXPECT_EQ(chat->Chat().LineAt(0).sender, id(a));
  }
  chats[1]->Chat().AddLocalLine(id(host), u"in the host's name");
  chats[2]->Chat().AddLocalLine(id(b), u"in my own");
  ASSERT_TRUE(Tick([&] { return chats[0]->Chat().LineCount() == 2; }, 3000));
  Tick([] { return false; }, 200);
  EXPECT_EQ(std::u16string(chats[0]->Chat().LineAt(1).text), u"in my own");
  EXPECT_EQ(chats[0]->Chat().LineCount(), 2u);
  EXPECT_EQ(chats[2]->Chat().LineCount(), 2u);  // its own and a's first
  EXPECT_EQ(chats[1]->Chat().LineCount(), 3u);
}

uint64_t UserOf(const ReplicatedPlayer& player) { return Session::UserIdOf(player.UId.Get().data()); }

// A refused joiner's link goes silent and times out; it asks again while
// its join's wait (its own ticks) lasts, and fails at the first loss after
// it. The wall clock only bounds a hang: a loaded machine's ticks count
// less than its time, and it asks more often.
TEST_F(Sessions, ARefusedJoinerHearsNothingAndFailsAtItsTimeOut) {
  // The host's own player fills one of the two public slots.
  Machine& host = Host(2);
  Machine& a = Add();
  Machine& b = Add();
  ASSERT_TRUE(Join(a));
  EXPECT_EQ(a.joinResults, std::vector<int32_t>{1});
  ASSERT_TRUE(Join(b, 60000));
  EXPECT_EQ(b.session->GetProgress(), Session::FAILED);
  EXPECT_EQ(b.joinResults, std::vector<int32_t>{0});
  EXPECT_GE(b.Group().JoinWaitedMs(), Session::kScriptJoinTimeoutMs);
  EXPECT_EQ(b.session->GetNumPlayers(), 0);
  EXPECT_EQ(host.session->GetNumPlayers(), 2);
}

TEST_F(Sessions, AnInvitedUserTakesAPrivateSlotWhileOneIsFree) {
  Machine& host = Host(7, 1);
  Machine& a = Add();
  Machine& b = Add();
  a.presence.profile = 1001;
  b.presence.profile = 1002;
  host.session->AddInvitedUser(1001);
  host.session->AddInvitedUser(1002);
  host.session->AddInvitedUser(1001);
  ASSERT_TRUE(Join(a));
  EXPECT_EQ(host.State().FilledPrivateSlots.Get(), 1u);
  EXPECT_FALSE(host.session->IsInvitedUser(1001));
  // The private slot is taken: the second invited user gets a public one.
  ASSERT_TRUE(Join(b));
  EXPECT_EQ(host.State().FilledPrivateSlots.Get(), 1u);
  EXPECT_EQ(host.State().FilledPublicSlots.Get(), 2u);
  EXPECT_EQ(UserOf(*host.session->GetPlayer(1)), 1001u);
  EXPECT_EQ(UserOf(*host.session->GetPlayer(2)), 1002u);
  // Giving the private slot back frees it, not a public one.
  {
    ReplicationScope::Use use(host.context.replication);
    host.session->DeletePlayer(1);
  }
  EXPECT_EQ(host.State().FilledPrivateSlots.Get(), 0u);
  EXPECT_EQ(host.State().FilledPublicSlots.Get(), 2u);
}

TEST_F(Sessions, AJoinerWithARemotePlayersUserIdTakesOverItsSlot) {
  Machine& host = Host();
  Machine* a = Joined(700);
  ASSERT_NE(a, nullptr);
  const int32_t aPeer = a->Group().OwnId();
  Machine* joined = Joined(700);
  ASSERT_NE(joined, nullptr);
  Machine& b = *joined;
  EXPECT_EQ(b.joinResults, std::vector<int32_t>{1});
  // The machine that lost its player is cut off.
  ASSERT_TRUE(Tick([&] { return !a->Group().IsHostConnected(); }, 8000));
  m[1].reset();
  ASSERT_TRUE(Tick([&] { return host.session->GetNumPlayers() == 2 && Settled(); }, 8000))
      << host.session->GetNumPlayers();
  EXPECT_EQ(UserOf(*host.session->GetPlayer(1)), 700u);
  EXPECT_EQ(host.session->GetPlayer(1)->PeerId.Get(), uint32_t(b.Group().OwnId()));
  EXPECT_EQ(host.session->FindPlayerByPeerId(aPeer), nullptr);
  EXPECT_EQ(host.State().FilledPublicSlots.Get(), 2u);
}

// A host with one player of user id 42, one remote player of id 43 and
// slots as each case sets them.
struct AdmissionCase {
  const char* name;
  const char* args;
  uint32_t publicSlots, privateSlots;
  std::vector<uint64_t> users;
  uint8_t noTarget;
  std::vector<uint64_t> invited;
  std::vector<uint64_t> kicked;
  int32_t hostedMs;
  bool admitted;
  std::vector<uint8_t> kinds;
};

TEST_F(Sessions, AdmissionFollowsSlotsInvitationsKicksAndTheDedicatedHostsWait) {
  const AdmissionCase cases[] = {
      {"a new user, a public slot", "", 7, 0, {50}, 0, {}, {}, 0, true, {0}},
      {"no slot left", "", 2, 0, {50}, 0, {}, {}, 0, false, {}},
      {"more users than free slots", "", 3, 0, {50, 51}, 0, {}, {}, 0, false, {}},
      {"the host's own user", "", 7, 0, {42}, 0, {}, {}, 0, false, {}},
      {"a remote player's user takes no slot", "", 3, 0, {43}, 0, {}, {}, 0, true, {0}},
      {"a kicked user", "", 7, 0, {50}, 0, {}, {50}, 0, false, {}},
      {"invited: private while one is free", "", 3, 1, {50, 51}, 0, {50, 51}, {}, 0, true, {1, 0}},
      {"a public slot needed, none left", "", 2, 2, {50, 51}, 0, {50}, {}, 0, false, {}},
      {"the player pool is full", "", 15, 0, {50}, 0, {}, {}, 0, false, {}},
      {"a dedicated host refuses a targeted joiner", "-host=lan", 7, 0, {50}, 0, {}, {}, 0, false, {}},
      {"and admits an untargeted one", "-host=lan", 7, 0, {50}, 1, {}, {}, 0, true, {0}},
      {"until 60 s have passed", "-host=lan", 7, 0, {50}, 0, {}, {}, 60000, true, {0}},
      {"-num_players=2 is reached", "-host=lan -num_players=2", 7, 0, {50}, 0, {}, {}, 0, true, {0}},
      {"-num_players=0 means 8", "-host=lan -num_players=0", 7, 0, {50}, 0, {}, {}, 0, false, {}},
      {"-num_players=-3 means 8", "-host=lan -num_players=-3", 7, 0, {50}, 0, {}, {}, 0, false, {}},
      {"-host without a value never waits", "-host", 7, 0, {50}, 0, {}, {}, 0, true, {0}},
  };
  for (const AdmissionCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto machine = std::make_unique<Machine>(c.args);
    Machine& host = *machine;
    ReplicationScope::Use use(host.context.replication);
    ASSERT_TRUE(host.session->Host());
    host.State().MaxPublicSlots.Set(c.publicSlots);
    host.State().MaxPrivateSlots.Set(c.privateSlots);
    uint8_t id[8];
    Session::StoreUserId(42, id);
    host.session->PrimaryPlayer()->UId.Set(std::to_array(id));
    // A remote player: on peer 2, user 43.
    ReplicatedPlayer* remote = host.session->CreatePlayer();
    Session::StoreUserId(43, id);
    remote->UId.Set(std::to_array(id));
    remote->PeerId.Set(2);
    host.State().Players.PushBack(remote);
    host.State().FilledPublicSlots.Set(2);
    // The pool case: six more players make eight.
    if (c.publicSlots == 15)
      for (int i = 0; i < 6; ++i) host.State().Players.PushBack(host.session->CreatePlayer());
    for (uint64_t user : c.invited) host.session->AddInvitedUser(user);
    host.kicked.kicked = c.kicked;
    if (c.hostedMs) host.session->Update(c.hostedMs);

    unsigned char request[PeerGroup::kJoinRequestSize] = {7, PeerGroup::kJoinRequestSize - 2};
    request[Session::kRequestPlayers] = uint8_t(c.users.size());
    for (size_t k = 0; k < c.users.size(); ++k) Session::StoreUserId(c.users[k], request + Session::kRequestUsers + 8 * k);
    request[Session::kRequestNoTarget] = c.noTarget;
    uint8_t kinds[Session::kMaxJoiners] = {9, 9, 9, 9};
    const bool admitted = host.session->CanAcceptJoin(request, kinds);
    EXPECT_EQ(admitted, c.admitted);
    if (admitted) {
      EXPECT_EQ(std::vector<uint8_t>(kinds, kinds + c.kinds.size()), c.kinds);
    }
    host.State().Players.Clear();
  }
}

TEST(SessionOptions, TheJoinTimeOutIsInSecondsAnd30WhenAbsentZeroOrNotANumber) {
  const std::pair<const char*, int32_t> cases[] = {
      {"", 30000}, {"-join_timeout=0", 30000}, {"-join_timeout=abc", 30000}, {"-join_timeout=5", 5000},
      {"-join_timeout=-4", 30000}, {"-join_timeout=99999999999", (INT32_MAX / 1000) * 1000},
  };
  for (const auto& [args, ms] : cases) {
    Machine machine(args);
    EXPECT_EQ(machine.session->CommandLineJoinTimeoutMs(), ms) << args;
  }
}

TEST(SessionOptions, TheKickVoteWaitIsInSecondsAndTwentyWhenAbsentZeroOrNotANumber) {
  const std::pair<const char*, int32_t> cases[] = {
      {"", Session::kKickVoteWaitMs}, {"-kick_vote_wait=0", Session::kKickVoteWaitMs},
      {"-kick_vote_wait=x", Session::kKickVoteWaitMs}, {"-kick_vote_wait=300", 300000},
  };
  for (const auto& [args, ms] : cases) {
    Machine machine(args);
    EXPECT_EQ(machine.session->KickVoteWaitMs(), ms) << args;
  }
}

TEST(SessionOptions, ColourSlotsAre64Then66To72) {
  EXPECT_EQ(Session::SlotColor(0), 64);
  EXPECT_EQ(Session::SlotColor(1), 66);
  EXPECT_EQ(Session::SlotColor(7), 72);
  for (int slot = 0; slot < Session::kColorSlots; ++slot) EXPECT_EQ(Session::ColorSlot(Session::SlotColor(slot)), slot);
  EXPECT_EQ(Session::ColorSlot(65), -1);
  EXPECT_EQ(Session::ColorSlot(73), -1);
  EXPECT_EQ(Session::ColorSlot(0), -1);
}

TEST(SessionOptions, TwoInstancesOnOneMachineJoinWithDifferentLanUserIds) {
  const auto lanId = [](uint32_t random) {
    NetContext context;
    context.adapters = OneEthernetAdapter;
    context.random = [random] { return random; };
    context.sockets.Startup();
    const uint64_t id = Session::LanUserId(context);
    // The adapter's six bytes stay; the machine id's low 16 bits fill the
    // two spare ones.
    EXPECT_EQ(id & 0xFFFFFFFFFFFFull, GetAdapterAddress(context));
    EXPECT_EQ(id >> 48, context.sockets.MachineId() & 0xFFFFu);
    context.sockets.Shutdown();
    return id;
  };
  EXPECT_NE(lanId(0x1234), lanId(0x5678));

  Machine machine;
  EXPECT_EQ(machine.session->JoiningUserId(), Session::LanUserId(machine.context));
  machine.presence.profile = -5;
  EXPECT_EQ(machine.session->JoiningUserId(), uint64_t(int64_t(-5)));
}

// Logged in, every machine's player goes by its profile id (sign-extended),
// the host's own as well as a joiner's, on every machine and after the
// script's GenerateUserId; not logged in, by its machine's id.
TEST_F(Sessions, EveryPlayerGoesByItsProfileIdWhileLoggedInElseByItsMachinesId) {
  struct Case {
    const char* name;
    int32_t hostProfile, joinerProfile;
  } cases[] = {{"logged in", 100001, -7}, {"not logged in", 0, 0}, {"only the joiner", 0, 100002}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine& host = Add();
    host.presence.profile = c.hostProfile;
    ASSERT_TRUE(host.session->Host());
    {
      ReplicationScope::Use use(host.context.replication);
      host.State().MaxPublicSlots.Set(7);
    }
    Machine* joiner = Joined(c.joinerProfile);
    ASSERT_NE(joiner, nullptr);
    ASSERT_TRUE(Tick([&] { return Settled(); }, 5000));
    auto idOf = [](Machine& machine, int32_t profile) {
      return profile ? uint64_t(int64_t(profile)) : Session::LanUserId(machine.context);
    };
    const std::vector<uint64_t> expected = {idOf(host, c.hostProfile), idOf(*joiner, c.joinerProfile)};
    EXPECT_NE(expected[0], expected[1]);
    for (Machine* machine : {&host, joiner}) {
      ASSERT_EQ(machine->session->GetNumPlayers(), 2);
      EXPECT_EQ(UserOf(*machine->session->GetPlayer(0)), expected[0]);
      EXPECT_EQ(UserOf(*machine->session->GetPlayer(1)), expected[1]);
    }
    auto* own = dynamic_cast<SessionPlayer*>(host.session->PrimaryPlayer());
    ASSERT_NE(own, nullptr);
    {
      ReplicationScope::Use use(host.context.replication);
      own->UId.Set({});
      own->GenerateUserId();
    }
    EXPECT_EQ(UserOf(*own), expected[0]);
    m.clear();
  }
}

// The players' own handshake through real sessions: a client's request
// waits for the host's PlayerReady entry; the host's own is at once.
TEST_F(Sessions, AClientsReadyStaysPendingUntilTheHostsEntryTurnsAndTheHostsOwnIsAtOnce) {
  Machine& host = Host();
  Machine* joiner = Joined();
  ASSERT_NE(joiner, nullptr);
  auto* hosts = dynamic_cast<SessionPlayer*>(host.session->PrimaryPlayer());
  auto* mine = dynamic_cast<SessionPlayer*>(joiner->session->PrimaryPlayer());
  ASSERT_TRUE(hosts && mine);
  {
    ReplicationScope::Use use(host.context.replication);
    hosts->SetReady(true);
    EXPECT_TRUE(hosts->IsReady());
  }
  {
    ReplicationScope::Use use(joiner->context.replication);
    mine->SetReady(true);
    mine->SetReady(true);
    EXPECT_TRUE(mine->IsReadyStatePending());
    EXPECT_FALSE(mine->IsReady());
  }
  bool hostPending = false, clientPendingWhileUnready = true;
  ASSERT_TRUE(Tick(
      [&] {
        hostPending = hostPending || hosts->IsReadyStatePending();
        if (!mine->IsReady()) clientPendingWhileUnready = clientPendingWhileUnready && mine->IsReadyStatePending();
        return mine->IsReady() && !mine->IsReadyStatePending();
      },
      5000));
  EXPECT_FALSE(hostPending);
  EXPECT_TRUE(clientPendingWhileUnready);
  EXPECT_TRUE(mine->LocalReady.Get());
}

// Every machine cuts a kicked player off by itself, once its own kick
// timer has passed 2,000 ms of updates.
TEST_F(Sessions, AKickedPlayerIsCutOffByEveryMachineOnceTwoSecondsHavePassed) {
  Machine& host = Host();
  Machine* other = Joined();
  Machine* kicked = Joined();
  ASSERT_TRUE(other && kicked);
  ASSERT_TRUE(Tick([&] { return Settled(); }, 5000));
  const int32_t peer = kicked->Group().OwnId();
  {
    ReplicationScope::Use use(host.context.replication);
    host.session->FindPlayerByPeerId(peer)->Kicked.Set(true);
  }
  const auto seen = [peer](Machine& machine) {
    ReplicatedPlayer* player = machine.session->FindPlayerByPeerId(peer);
    return player && player->Kicked.Get();
  };
  ASSERT_TRUE(Tick([&] { return seen(host) && seen(*other) && seen(*kicked); }, 5000));
  const auto cutOff = [&] {
    return !host.Group().IsPeerConnected(peer) && !other->Group().IsPeerConnected(peer) &&
           !kicked->Group().IsPeerConnected(1) && !kicked->Group().IsPeerConnected(other->Group().OwnId());
  };
  // After 1,400 ms of updates nobody has let go yet.
  for (int tick = 0; tick < 70; ++tick)
    for (auto& machine : m) machine->Tick();
  EXPECT_TRUE(host.Group().IsPeerConnected(peer));
  EXPECT_TRUE(other->Group().IsPeerConnected(peer));
  EXPECT_TRUE(kicked->Group().IsPeerConnected(1));
  // Within 800 ms more (the kick reached the machines a few updates apart)
  // all three have: far sooner than any of them would notice a silent peer.
  int ticks = 0;
  for (; ticks < 40 && !cutOff(); ++ticks)
    for (auto& machine : m) machine->Tick();
  EXPECT_TRUE(cutOff()) << ticks;
  EXPECT_GE(ticks, 25) << "not before 2,000 ms";
}

TEST_F(Sessions, TheIngameHostAndPlayerReadyAreTheHostsAndPlayersWriteOnlyTheirOwn) {
  Machine& host = Host();
  Machine& a = Add();
  Machine& b = Add();
  {
    // Alone, the host's own player hosts the race.
    Tick([] { return false; }, 60);
    ReplicationScope::Use use(host.context.replication);
    EXPECT_EQ(host.State().IngameHost.Get(), host.session->PrimaryPlayer());
  }
  ASSERT_TRUE(Join(a));
  ASSERT_TRUE(Join(b));
  const auto onA = [&](auto change) {
    ReplicationScope::Use use(a.context.replication);
    change(*a.session->PrimaryPlayer());
  };
  onA([](ReplicatedPlayer& own) {
    own.Status.Set(ReplicatedPlayer::STATUS_INGAME_RACING);
    // Through the handshake: a LocalReady written past it is asked back.
    dynamic_cast<SessionPlayer&>(own).SetReady(true);
  });
  ASSERT_TRUE(Tick([&] { return Settled() && host.State().PlayerReady.Get(1); }, 4000));
  ReplicatedPlayer* aOnHost = host.session->FindPlayerByPeerId(a.Group().OwnId());
  ASSERT_NE(aOnHost, nullptr);
  EXPECT_EQ(host.State().IngameHost.Get(), aOnHost);
  // Only the host gives colours: a's change is dropped.
  onA([](ReplicatedPlayer& own) { own.PlayerColor.Set(70); });
  Tick([] { return false; }, 300);
  EXPECT_EQ(aOnHost->PlayerColor.Get(), 66u);
  // A player no longer racing gives the race back to the host's own.
  onA([](ReplicatedPlayer& own) { own.Status.Set(ReplicatedPlayer::STATUS_LOADING); });
  ASSERT_TRUE(Tick([&] { return aOnHost->Status.Get() == ReplicatedPlayer::STATUS_LOADING; }, 4000));
  ASSERT_TRUE(Tick([&] { return Settled(); }, 4000));
  EXPECT_EQ(host.State().IngameHost.Get(), host.session->PrimaryPlayer());

  // A client's own update leaves PlayerReady to the host.
  {
    ReplicationScope::Use use(b.context.replication);
    dynamic_cast<SessionPlayer*>(b.session->PrimaryPlayer())->SetReady(true);
  }
  for (int i = 0; i < 5; ++i) b.Tick();
  EXPECT_FALSE(b.State().PlayerReady.Get(2));
  ASSERT_TRUE(Tick([&] { return b.State().PlayerReady.Get(2); }, 4000));
  // The user data a player names is its machine's to write; neither it
  // nor the player is another machine's.
  const auto userData = [](ReplicatedPlayer& player) { return dynamic_cast<ReplicatedUserData*>(player.UserData.Get()); };
  onA([&](ReplicatedPlayer& own) { userData(own)->Data.Set("mine"); });
  ASSERT_TRUE(Tick([&] { return userData(*aOnHost) && userData(*aOnHost)->Data.Get() == "mine"; }, 4000));
  {
    ReplicationScope::Use use(b.context.replication);
    ReplicatedPlayer& aOnB = *b.session->FindPlayerByPeerId(a.Group().OwnId());
    aOnB.Name.Set(u"impostor");
    userData(aOnB)->Data.Set("theirs");
  }
  Tick([] { return false; }, 300);
  EXPECT_NE(aOnHost->Name.Get(), u"impostor");
  EXPECT_EQ(userData(*aOnHost)->Data.Get(), "mine");
}

// Record 22 from the machine of the player it names.
std::vector<unsigned char> VoiceRecord(uint64_t user, uint8_t flags, int32_t to) {
  std::vector<unsigned char> record(15);
  record[0] = Session::kRecordVoice;
  record[1] = 13;
  Session::StoreUserId(user, record.data() + 2);
  record[10] = flags;
  StoreLE32(record.data() + 11, uint32_t(to));
  return record;
}

TEST_F(Sessions, TheHostForwardsAVoiceRecordOnlyWhenAskedAndOnlyForItsSendersPlayer) {
  Machine& host = Host();
  Machine* joinedA = Joined(11);
  Machine* joinedB = Joined(12);
  ASSERT_TRUE(joinedA && joinedB);
  Machine& a = *joinedA;
  Machine& b = *joinedB;
  const int32_t bPeer = b.Group().OwnId();
  struct Case {
    uint64_t user;
    uint8_t flags;
    int32_t to;
    bool forwarded;
  } cases[] = {
      {11, 0x04, bPeer, true},   // to the peer named
      {11, 0x0c, 0, true},       // to every member
      {11, 0x08, 0, false},      // bit 2 clear
      {12, 0x0c, 0, false},      // a user of another machine
  };
  for (const Case& c : cases) {
    host.voice.records.clear();
    b.voice.records.clear();
    const std::vector<unsigned char> record = VoiceRecord(c.user, c.flags, c.to);
    a.Group().SendToPeer(1, record.data(), true);
    Tick([&] { return !b.voice.records.empty(); }, 600);
    EXPECT_EQ(b.voice.records.size(), c.forwarded ? 1u : 0u) << int(c.flags) << " " << c.user;
    EXPECT_EQ(host.voice.records.size(), c.user == 11 ? 1u : 0u);
    if (!b.voice.records.empty()) {
      EXPECT_EQ(b.voice.records[0].second, 1);
    }
  }
}

TEST_F(Sessions, AClientMarkedDisconnectedLeavesOnItsFifthUpdate) {
  Host();
  Machine& a = Add();
  ASSERT_TRUE(Join(a));
  ReplicationScope::Use use(a.context.replication);
  a.session->MarkDisconnected();
  EXPECT_FALSE(a.session->Flags() & Session::kFlagPrimaryInSession);
  EXPECT_TRUE(a.session->PrimaryPlayer()->Disconnected.Get());
  for (int i = 0; i < 4; ++i) a.session->Update(20);
  EXPECT_TRUE(a.Group().IsHostConnected());
  a.session->Update(20);
  EXPECT_FALSE(a.Group().IsHostConnected());
}

TEST_F(Sessions, TheSessionAnswerIsTakenOnlyFromTheHostWhileJoining) {
  Machine& host = Host();
  Machine& a = Add();
  unsigned char answer[Session::kSessionAnswerSize] = {Session::kRecordSessionAnswer, 11, 1};
  StoreLE16(answer + 11, host.State().id);
  ReplicationScope::Use use(a.context.replication);
  // Not joining: nothing.
  a.session->OnMessage(answer, 1);
  EXPECT_FALSE(a.session->Flags() & Session::kFlagSessionKnown);
  a.session->Join(GetLocalAddressBlock(host.context), 0, 2000);
  // Joining, from a peer that is not the host.
  a.session->OnMessage(answer, 7);
  EXPECT_FALSE(a.session->Flags() & Session::kFlagSessionKnown);
  EXPECT_TRUE(a.session->LocalPlayers().empty());
}

// Scripts fill the local player whose index the request carries as its
// data: a joiner the answer gives two players hears of both.
TEST_F(Sessions, EachLocalPlayerIsAskedForByItsIndex) {
  Machine& host = Host();
  EXPECT_EQ(host.playerUpdates, std::vector<int32_t>{0});
  Machine& a = Add();
  ReplicationScope::Use use(a.context.replication);
  ReplicatedSession& state = a.State();
  for (int i = 0; i < 2; ++i) state.Players.PushBack(a.session->CreatePlayer());
  ASSERT_TRUE(a.Group().Replication().Registry(0).Add(state, GameReplication::kNextFreeId, false));
  a.session->Join(GetLocalAddressBlock(host.context), 0, 2000);
  unsigned char answer[Session::kSessionAnswerSize] = {Session::kRecordSessionAnswer, 11, 2, 0, 0, 1, 0};
  StoreLE16(answer + 11, state.id);
  a.session->OnMessage(answer, a.Group().HostId());
  ASSERT_EQ(a.session->LocalPlayers().size(), 2u);
  EXPECT_EQ(a.playerUpdates, (std::vector<int32_t>{0, 1}));
}

TEST_F(Sessions, GameMessage7022EndsARunningRaceOnceAndOtherwiseReportsTheResults) {
  Machine& host = Host();
  struct Case {
    uint8_t flags;
    int ended, resultsDone;
  } cases[] = {{Session::kFlagRaceRunning, 1, 0},
               {Session::kFlagRaceEnded, 0, 1},
               {Session::kFlagRaceRunning | Session::kFlagRaceEnded, 0, 0},
               {0, 0, 1}};
  for (const Case& c : cases) {
    host.session->SetFlag(Session::kFlagRaceRunning | Session::kFlagRaceEnded, false);
    host.session->SetFlag(c.flags, true);
    host.session->ended = 0;
    host.resultsDone = 0;
    host.messages.PostId(msg::kOnlineResultsSent);
    host.messages.Process(20);
    host.messages.Process(20);
    EXPECT_EQ(host.session->ended, c.ended) << int(c.flags);
    EXPECT_EQ(host.resultsDone, c.resultsDone) << int(c.flags);
  }
}

TEST(SessionTrust, APlayersDeltaThatSetsAHostOnlyMemberIsRecognised) {
  NetContext context;
  ReplicationScope::Use use(context.replication);
  std::unique_ptr<SessionPlayer> player(SessionPlayer::Create(context));
  uint8_t record[ReplicatedObject::kRecordBytes] = {};
  const auto delta = [&](auto& member) {
    player->ClearChanges();
    member.Set(member.Get());
    EXPECT_TRUE(player->WriteBody(ReplicatedObject::kDelta, record));
    return net::SessionTrust::ChangesHostOnlyMembers(*player, record);
  };
  EXPECT_TRUE(delta(player->PlayerColor));
  EXPECT_TRUE(delta(player->Kicked));
  EXPECT_TRUE(delta(player->PeerId));
  EXPECT_TRUE(delta(player->TournamentPoints));
  EXPECT_FALSE(delta(player->LocalReady));
  EXPECT_FALSE(delta(player->Name));
  // A body too short to hold the mask.
  record[1] = 4;
  EXPECT_TRUE(net::SessionTrust::ChangesHostOnlyMembers(*player, record));
}

TEST(SessionGameNetwork, TheGameSeesTheRunningSessionAndOfflineWithoutOne) {
  auto machine = std::make_unique<Machine>();
  CurrentGameNetworkSession game(machine->context);
  // A session that has not hosted or joined yet is offline to the game.
  EXPECT_FALSE(game.Active());
  EXPECT_EQ(game.Receiver(), nullptr);
  EXPECT_EQ(game.NextRandom(), 0u);
  EXPECT_EQ(game.LocalPeerId(), -1);
  {
    ReplicationScope::Use use(machine->context.replication);
    ASSERT_TRUE(machine->session->Host());
    machine->session->PrimaryPlayer()->Name.Set(u"Host");
    machine->State().RatedGame.Set(true);
  }
  EXPECT_TRUE(game.Active());
  EXPECT_TRUE(game.IsHost());
  EXPECT_EQ(game.Receiver(), &machine->Group().Dispatcher());
  EXPECT_EQ(game.LocalPeerId(), 1);
  std::u16string name;
  EXPECT_TRUE(game.PeerName(1, name));
  EXPECT_EQ(name, u"Host");
  EXPECT_FALSE(game.PeerName(2, name));
  EXPECT_EQ(game.FindReplicatedPlayer(1), machine->session->PrimaryPlayer());
  EXPECT_EQ(game.RatedGame(), 1);
  machine->session->Random().Seed(7);
  MersenneTwister same;
  same.Seed(7);
  EXPECT_EQ(game.NextRandom(), same.Next());
  machine->session.reset();
  EXPECT_FALSE(game.Active());
  EXPECT_EQ(game.NextRandom(), 0u);
}

TEST_F(Sessions, WhenTheHostIsLostTheFirstMemberHostsTheSession) {
  Host();
  Machine& a = Add();
  Machine& b = Add();
  ASSERT_TRUE(Join(a));
  ASSERT_TRUE(Join(b));
  {
    ReplicationScope::Use use(a.context.replication);
    a.session->PrimaryPlayer()->Name.Set(u"Second");
  }
  ASSERT_TRUE(Tick([&] { return Settled(); }, 4000));
  m[0].reset();
  ASSERT_TRUE(Tick([&] { return a.session->IsHosting() && b.Group().HostId() == a.Group().OwnId(); }, 12000));
  EXPECT_FALSE(b.session->IsHosting());
  EXPECT_EQ(a.State().SessionName.Get(), u"Second");
  std::array<uint8_t, net::NetAddressBlock::kSize> block = Session::AddressBytes(GetLocalAddressBlock(a.context));
  EXPECT_EQ(a.State().NetworkId.Get(), block);
  // The new host takes the lost host's players out.
  ASSERT_TRUE(Tick([&] { return a.session->GetNumPlayers() == 2 && Settled(); }, 8000));
}

TEST(SessionWire, TheJoinRequestCarriesTheBlockTheUserTheTargetFlagAndTheDigest) {
  for (const char* args : {"", "-join=10.1.2.3:5000", "-join=0.0.0.0"}) {
    SCOPED_TRACE(args);
    Machine machine(args);
    unsigned char request[PeerGroup::kJoinRequestSize];
    machine.session->BuildJoinRequest(request);
    const uint32_t id = machine.context.sockets.MachineId();
    const uint16_t port = uint16_t(machine.context.gamePort);
    const unsigned char block[28] = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24),
                                     127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     uint8_t(port >> 8), uint8_t(port), 0, 0, 0, 0, 0, 0};
    std::vector<unsigned char> expected = {7, uint8_t(PeerGroup::kJoinRequestSize - 2)};
    expected.insert(expected.end(), block, block + 28);
    expected.push_back(1);
    // The adapter's six bytes, then the machine id's low 16 bits.
    expected.insert(expected.end(), {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, uint8_t(id), uint8_t(id >> 8)});
    expected.resize(63, 0);
    expected.push_back(std::string(args) == "-join=10.1.2.3:5000" ? 0 : 1);
    expected.resize(67, 0);
    expected.insert(expected.end(), kDigest, kDigest + SocketLayer::kDigestSize);
    // The key's place: the peer group writes its key there when it joins.
    expected.resize(PeerGroup::kJoinRequestSize, 0);
    EXPECT_EQ(std::vector<unsigned char>(request, request + PeerGroup::kJoinRequestSize), expected);
  }
}

}  // namespace
}  // namespace vv
