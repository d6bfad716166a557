// A member that sends what a member may not: the test joins a session of
// two machines as a third machine of its own and sends forged records one
// kind at a time. The other two ignore each one: their replicated state
// and member lists stay as they were, both stay in the session, and at
// most the hostile machine is cut off.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "PropertyDbTestUtil.h"
#include "FloodDatagrams.h"
#include "SessionMachine.h"
#include "core/BitStream.h"
#include "core/LittleEndian.h"
#include "core/PropertyDbFile.h"
#include "game/replication/ReplicatedMember.h"
#include "net/peer/GroupReplication.h"
#include "net/peer/MemberList.h"
#include "net/peer/Membership.h"
#include "net/peer/MessageChannel.h"
#include "net/peer/PeerMessageDispatcher.h"
#include "net/peer/TextChat.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicationRegistry.h"
#include "net/transport/DatagramHeader.h"
#include "net/transport/NetRecordCatalogue.h"
#include "net/transport/NetTransport.h"
#include "platform/Sockets.h"

namespace vv {
namespace {

using net::Session;
using test::SessionMachine;

// What a machine believes: every object of the session registry but the
// hostile machine's player and what it names, member by member; the
// session object without the members its removal would change; the peer
// ids of the group's members.
struct Belief {
  std::map<uint16_t, std::vector<uint8_t>> objects;
  std::vector<int32_t> members;
  bool operator==(const Belief&) const = default;
};

void PrintTo(const Belief& b, std::ostream* os) {
  for (const auto& [id, bytes] : b.objects) {
    *os << "\n  object " << id << ":";
    for (uint8_t v : bytes) *os << " " << std::hex << int(v) << std::dec;
  }
  *os << "\n  members:";
  for (int32_t m : b.members) *os << " " << m;
}

std::vector<uint8_t> Bits(ReplicatedObject& object, const std::vector<std::string>& skipped) {
  BitStream stream;
  for (int32_t i = 0; i < object.MemberCount(); ++i) {
    const char* name = object.MemberName(i);
    if (name && std::find(skipped.begin(), skipped.end(), name) != skipped.end()) continue;
    object.Member(i)->WriteBits(stream, true);
  }
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.UsedBytes());
}

Belief BeliefOf(SessionMachine& m, int32_t hostilePeer) {
  ReplicationScope::Use use(m.context.replication);
  Belief belief;
  ReplicationRegistry& registry = m.session->Group().Replication().Registry(0);
  std::vector<uint16_t> hostileIds;
  if (ReplicatedPlayer* h = m.session->FindPlayerByPeerId(hostilePeer))
    hostileIds = {h->id, h->VoiceInfo.Handle().Id(), h->UserData.Handle().Id()};
  for (int32_t i = 0; i < registry.ObjectCount(); ++i) {
    ReplicatedObject* object = registry.ObjectAt(i);
    if (!object || std::find(hostileIds.begin(), hostileIds.end(), object->id) != hostileIds.end()) continue;
    const bool session = object == m.session->Replicated();
    belief.objects[object->id] =
        Bits(*object, session ? std::vector<std::string>{"Players", "FilledPublicSlots", "FilledPrivateSlots",
                                                         "PlayerReady", "AverageSkill"}
                              : std::vector<std::string>{});
  }
  net::MemberList& members = m.session->Group().Members();
  for (int i = 0; i < members.Count(); ++i)
    if (members.At(i)->peerId != hostilePeer) belief.members.push_back(members.At(i)->peerId);
  return belief;
}

class HostilePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadDbSource("GameFlow = { PreRace = { Countdown = int(3) } }");
    host = std::make_unique<SessionMachine>();
    member = std::make_unique<SessionMachine>();
    hostile = std::make_unique<SessionMachine>();
    all = {host.get(), member.get(), hostile.get()};
    {
      ReplicationScope::Use use(host->context.replication);
      ASSERT_TRUE(host->session->Host());
      host->State().MaxPublicSlots.Set(4);
      ASSERT_TRUE(host->session->AddRace());
      host->Primary()->SetReady(true);
    }
    ASSERT_TRUE(test::JoinAndReady(*host, *member, all));
    ASSERT_TRUE(test::JoinAndReady(*host, *hostile, all));
    memberId = member->session->Group().OwnId();
    hostileId = hostile->session->Group().OwnId();
    ASSERT_TRUE(test::TickAll(all, [&] { return member->session->FindPlayerByPeerId(hostileId) != nullptr; }, 3000));
    Settle();
  }
  void TearDown() override {
    hostile.reset();
    member.reset();
    host.reset();
    ReplicationScope::MakeCurrent(nullptr);
    FreePropertyDb();
  }
  void Settle() {
    test::TickAll(all, [] { return false; }, 300);
  }
  // The hostile machine's record, straight on its connection to a peer.
  void Direct(int32_t to, const std::vector<uint8_t>& record) {
    ReplicationScope::Use use(hostile->context.replication);
    hostile->session->Group().SendToPeer(to, record.data(), true);
  }
  void ToBoth(const std::vector<uint8_t>& record) {
    Direct(1, record);
    Direct(memberId, record);
  }
  // Through the ordered group channel, to every member.
  void Channel(const std::vector<uint8_t>& record) {
    ReplicationScope::Use use(hostile->context.replication);
    hostile->session->Group().Channel().Send(record.data());
  }
  // The delta the hostile machine's copy of an object gives after `change`.
  std::vector<uint8_t> Delta(ReplicatedObject& object, const std::function<void()>& change) {
    ReplicationScope::Use use(hostile->context.replication);
    change();
    std::vector<uint8_t> record(ReplicatedObject::kRecordBytes);
    EXPECT_TRUE(object.WriteBody(ReplicatedObject::kDelta, record.data()));
    record[2] = 0;
    record.resize(size_t(record[1]) + 2);
    return record;
  }
  std::vector<uint8_t> UserIdOf(SessionMachine& m) {
    const auto& id = m.Primary()->UId.Get();
    return {id.begin(), id.end()};
  }
  // Records sent in `attack` change nothing the host and the member
  // believe, and neither leaves.
  void ExpectIgnored(const char* what, const std::function<void()>& attack) {
    SCOPED_TRACE(what);
    Settle();
    const Belief hostBefore = BeliefOf(*host, hostileId), memberBefore = BeliefOf(*member, hostileId);
    const int hostBegins = host->raceBegins, memberBegins = member->raceBegins;
    attack();
    Settle();
    EXPECT_EQ(BeliefOf(*host, hostileId), hostBefore);
    EXPECT_EQ(BeliefOf(*member, hostileId), memberBefore);
    EXPECT_EQ(host->raceBegins, hostBegins);
    EXPECT_EQ(member->raceBegins, memberBegins);
    EXPECT_EQ(member->session->GetProgress(), Session::SUCCESS);
    EXPECT_TRUE(member->session->Group().IsHostConnected());
    EXPECT_FALSE(member->session->Flags() & Session::kFlagRaceRunning);
  }

  std::unique_ptr<SessionMachine> host, member, hostile;
  std::vector<SessionMachine*> all;
  int32_t memberId = 0, hostileId = 0;
};

TEST_F(HostilePeer, ForgedStateAndMembershipRecordsAreIgnored) {
  ExpectIgnored("a delta for the session object", [&] {
    ReplicatedSession& state = hostile->State();
    Channel(Delta(state, [&] {
      state.MaxPublicSlots.Set(1);
      state.SessionName.Set(u"taken");
    }));
  });
  ExpectIgnored("a delta for another player", [&] {
    ReplicatedPlayer* other = hostile->session->FindPlayerByPeerId(memberId);
    ASSERT_NE(other, nullptr);
    Channel(Delta(*other, [&] {
      other->Name.Set(u"Mallory");
      other->LocalReady.Set(false);
    }));
  });
  ExpectIgnored("a creation in the session registry", [&] {
    const uint16_t sessionId = hostile->State().id;
    // A new object, and one in the place of the session object.
    Channel({net::kRecordObjectCreated, 5, 0, 60, 0, 1, 0});
    Channel({net::kRecordObjectCreated, 5, 0, uint8_t(sessionId), uint8_t(sessionId >> 8), 1, 0});
  });
  ExpectIgnored("own id, admission and member entries from a client", [&] {
    std::vector<uint8_t> ownId(42, 0), entry(67, 0);
    ownId[0] = net::kRecordOwnId, ownId[1] = 40, ownId[2] = 9;
    entry[0] = net::kRecordMemberEntry, entry[1] = 65;
    ToBoth(ownId);
    ToBoth({net::kRecordAdmitted, 0});
    ToBoth(entry);
  });
  ExpectIgnored("membership changes proposed by a client", [&] {
    std::vector<uint8_t> add(114, 0), remove{net::kRecordRemovePeer, 4, 0, 0, 0, 0};
    add[0] = net::kRecordAddPeer, add[1] = 112, add[2] = 9;
    StoreLE32(remove.data() + 2, uint32_t(memberId));
    Channel(add);
    Channel(remove);
    Channel({net::kRecordCommit, 0});
  });
  ExpectIgnored("a host candidate while the host is there", [&] { Channel({net::kRecordHostCandidate, 0}); });
  ExpectIgnored("a race start and a race begin from a client", [&] {
    std::vector<uint8_t> start(Session::kRaceStartSize);
    Session::BuildRaceStart(0, 0, start.data());
    Channel(start);
    ToBoth(start);
    Channel({net::kRecordRaceBegin, 4, 1, 0, 0, 0});
  });
}

TEST_F(HostilePeer, ForgedRaceEventsChatVoiceAndRelaysAreIgnored) {
  ExpectIgnored("race events carrying flow and menu messages", [&] {
    for (uint16_t id : {uint16_t(1002), uint16_t(3045)}) {
      std::vector<uint8_t> event{net::kRecordRaceEvent, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      StoreLE16(event.data() + 7, id);
      ToBoth(event);
    }
  });
  ExpectIgnored("a departure for another peer", [&] {
    std::vector<uint8_t> departure{net::kRecordDeparture, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    StoreLE32(departure.data() + 2, uint32_t(memberId));
    Direct(1, departure);
  });
  ExpectIgnored("a resend request for blocks no one holds", [&] {
    for (uint32_t block : {1u, 0x7FFFFFFFu}) {
      std::vector<uint8_t> request{net::kRecordBlockRequest, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      StoreLE32(request.data() + 3, 1);
      StoreLE32(request.data() + 7, block);
      Direct(memberId, request);
    }
  });
  ExpectIgnored("voice and chat in another player's name", [&] {
    std::vector<uint8_t> voice{net::kRecordVoiceState, 13};
    const std::vector<uint8_t> id = UserIdOf(*member);
    voice.insert(voice.end(), id.begin(), id.end());
    voice.insert(voice.end(), {Session::kVoiceForward | Session::kVoiceForwardAll, 0, 0, 0, 0});
    Direct(1, voice);
    std::vector<uint8_t> chat{net::kRecordTextChat, 12};
    chat.insert(chat.end(), id.begin(), id.end());
    chat.insert(chat.end(), {'h', 0, 'i', 0});
    ToBoth(chat);
  });
  EXPECT_EQ(host->session->GetTextChat().LineCount(), 0u);
  EXPECT_EQ(member->session->GetTextChat().LineCount(), 0u);

  ExpectIgnored("relay requests to machines outside the group", [&] {
    // A datagram in the hostile machine's name asking the host to pass a
    // chat line on to peers that are not members.
    platform::SocketHandle s = platform::UdpSocket(false, false);
    ASSERT_TRUE(platform::BindIpv4(s, {0, 0}));
    for (uint16_t to : {uint16_t(0), uint16_t(77), uint16_t(0xFFFF)}) {
      unsigned char datagram[64] = {};
      net::DatagramHeader header;
      header.h = uint16_t(net::kHeaderBytesInH + 4);
      header.sender = hostile->session->Group().Transport().OwnMachineId();
      header.receiver = host->session->Group().Transport().OwnMachineId();
      std::copy(net::kProtocolMagic, net::kProtocolMagic + 4, header.magic);
      header.relayPeer = to;
      header.flags = net::kFlagRelayRequest;
      net::WriteDatagramHeader(header, datagram);
      const unsigned char record[4] = {net::kRecordKeepAlive, 0, net::kRecordEndMark, 0};
      std::copy(record, record + 4, datagram + net::kDatagramHeaderSize);
      platform::SendToEndpoint(s, datagram, int(net::kDatagramHeaderSize + 4),
                       {platform::HostToNet32(0x7F000001), platform::HostToNet16(host->context.GamePort())});
    }
    platform::CloseSocket(s);
  });
}

// Join requests retold under fresh machine ids: from one socket a hundred
// a second, from eight more sockets ten a second each. No stranger ever
// becomes a member, the host keeps its session and its members, and a real
// machine still joins while the one socket goes on.
TEST_F(HostilePeer, AFloodOfJoinRequestsUnderFreshIdsLeavesTheSessionAndLetsARealJoinerIn) {
  unsigned char request[net::PeerGroup::kJoinRequestSize];
  {
    ReplicationScope::Use use(hostile->context.replication);
    hostile->session->BuildJoinRequest(request);
  }
  const uint32_t receiver = host->session->Group().Transport().OwnMachineId();
  const uint16_t port = host->context.GamePort();
  std::atomic<bool> stop{false}, many{true};
  std::atomic<uint32_t> sent{0};
  std::thread flooder([&] {
    std::vector<platform::SocketHandle> sockets;
    for (int i = 0; i < 9; ++i) {
      sockets.push_back(platform::UdpSocket(false, false));
      platform::BindIpv4(sockets.back(), {0, 0});
    }
    uint32_t machine = 0x7E000000;
    for (int n = 0; !stop; ++n) {
      for (size_t i = 0; i < sockets.size(); ++i) {
        if (i > 0 && (!many || n % 20 != int(i))) continue;
        const std::vector<uint8_t> d = test::JoinUnder(receiver, ++machine, request);
        platform::SendToEndpoint(sockets[i], d.data(), int(d.size()),
                                 {platform::HostToNet32(0x7F000001), platform::HostToNet16(port)});
        ++sent;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (platform::SocketHandle s : sockets) platform::CloseSocket(s);
  });
  const std::vector<int32_t> members = {1, memberId, hostileId};
  const auto membersOf = [](SessionMachine& m) {
    std::vector<int32_t> ids;
    net::MemberList& list = m.session->Group().Members();
    for (int i = 0; i < list.Count(); ++i) ids.push_back(list.At(i)->peerId);
    return ids;
  };
  bool strangerSeen = false;
  test::TickAll(all, [&] {
    strangerSeen = strangerSeen || membersOf(*host) != members || membersOf(*member) != members;
    return false;
  }, 4000);
  many = false;
  EXPECT_FALSE(strangerSeen);
  EXPECT_LE(host->session->Group().Transport().ConnectionCount(), 2 + net::JoinGate::kMaxOpen);

  SessionMachine joiner;
  std::vector<SessionMachine*> four = all;
  four.push_back(&joiner);
  EXPECT_TRUE(test::JoinAndReady(*host, joiner, four));
  const int32_t joinerId = joiner.session->Group().OwnId();
  // The flooder is paced by the wall clock, which a loaded machine
  // stretches: the session goes on under it until it has sent its 400.
  test::TickAll(four, [&] { return sent.load() > 400u; }, 60000);
  stop = true;
  flooder.join();
  EXPECT_GT(sent.load(), 400u);
  Settle();
  const std::vector<int32_t> after = {1, memberId, hostileId, joinerId};
  EXPECT_EQ(membersOf(*host), after);
  EXPECT_EQ(membersOf(*member), after);
  EXPECT_EQ(member->session->GetProgress(), Session::SUCCESS);
  EXPECT_TRUE(member->session->Group().IsHostConnected());
  EXPECT_GT(host->session->Group().Protocol().Refused(), 0u);
}

TEST_F(HostilePeer, ABurstOfTurnsCutsOnlyTheSenderOff) {
  for (SessionMachine* m : all) {
    ReplicationScope::Use use(m->context.replication);
    net::PeerMessageDispatcher& dispatcher = m->session->Group().Dispatcher();
    for (int32_t peer : {1, memberId, hostileId}) dispatcher.AddPeer(peer);
    dispatcher.Start();
  }
  ExpectIgnored("65 turns at once", [&] {
    unsigned char tick[net::PeerMessageDispatcher::kTickSize] = {net::kRecordTick, 14};
    for (int i = 0; i < 65; ++i) ToBoth({tick, tick + sizeof tick});
  });
  // The 65 reliable blocks take a few rounds of the transport's thread and
  // a few ticks to arrive (3 to 7 ticks on an idle machine): a loaded one
  // may need longer than the settling above.
  EXPECT_TRUE(test::TickAll(all, [&] { return !host->session->Group().IsPeerConnected(hostileId); }, 5000));
}

}  // namespace
}  // namespace vv
