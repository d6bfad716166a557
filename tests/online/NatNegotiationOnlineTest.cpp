#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "../lobby/LobbyProcess.h"
#include "../net/NetTestUtil.h"
#include "OnlineTestContext.h"
#include "app/CommandLine.h"
#include "core/LittleEndian.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"
#include "net/transport/NetRecordCatalogue.h"
#include "online/OnlineServiceManager.h"

namespace vv {
namespace {

namespace p = platform;
using Manager = OnlineServiceManager;

// One machine of a session: its context, peer group and online services,
// a member with its own peer id whose connection to `otherId` never hears
// a hello (its address is a closed port).
struct Machine {
  Machine(int32_t ownId, int32_t otherId, uint16_t lobbyPort) : other(otherId) {
    // Set before Acquire receives the context. With 0 neither machine insists on a fixed port, so
    // two can live in one process.
    net.context.gamePort = 0;
    net.context.broadcastPort = 0;
    group = net::PeerGroup::Acquire(net.context);
    // The host is 1 while the machines are 2 and 3, so neither of them is the host.
    group->SetHostId(1);
    group->SetOwnId(ownId);
    Manager::Setup setup;
    setup.lobbyPort = lobbyPort;
    manager = std::make_unique<Manager>(net.context, setup);
    manager->Kit().SetServiceAddress(p::MatchmakingKit::kNatServer1, "127.0.0.1");
    manager->Kit().SetServiceAddress(p::MatchmakingKit::kNatServer2, "127.0.0.1");
    net::NetAddressBlock unreachable;
    const net::NetEndpoint dead{{127, 0, 0, 1}, 1};
    unreachable.Set(uint32_t(otherId), &dead, 1);
    std::lock_guard<std::recursive_mutex> hold(group->Transport().Lock());
    // Ten minutes for the handshake is far beyond the test's one-minute limit, so the negotiation
    // starts from the answer the test hands in and not from hellos running out.
    group->Transport().AddConnection(600000, unreachable, otherId, nullptr, nullptr);
  }
  ~Machine() {
    // The manager goes first, while the group is still held.
    manager.reset();
    group->Release();
  }
  net::NetConnection::NatState Nat(p::Ipv4Endpoint* address) {
    // The connection found is used only while the transport's lock is held. If there is none, the
    // result is kNatNone and `address` is left as it was.
    std::lock_guard<std::recursive_mutex> hold(group->Transport().Lock());
    net::NetConnection* c = group->Transport().Find(other);
    if (!c) return net::NetConnection::kNatNone;
    *address = c->NatAddress();
    return c->Nat();
  }
  p::Ipv4Endpoint GameAddress() {
    p::Ipv4Endpoint at;
    p::LocalEndpoint(group->GameSocket(), &at);
    // The socket's own address need not be the loopback one, so only its port is kept; the peer is
    // expected to see it as 127.0.0.1.
    at.address = p::HostToNet32(0x7f000001u);
    return at;
  }
  test::OnlineTestContext net;
  net::PeerGroup* group;
  std::unique_ptr<Manager> manager;
  int32_t other;
};

// A lobby on a base port of its own: the kit finds the NAT servers at
// B+1 and B+2.
std::unique_ptr<test::LobbyProcess> LobbyOnFixedPorts(const std::string& folder, uint16_t* base) {
  // The base falls between 20000 and 59999, so B+2 is at most 60001 and still a valid port. A base
  // that is taken costs one of eight attempts; after the last the caller gets null.
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 8; ++attempt) {
    *base = uint16_t(20000 + random() % 40000);
    auto lobby = std::make_unique<test::LobbyProcess>(
        std::vector<std::string>{"--data", folder, "--listen", "127.0.0.1:" + std::to_string(*base)}, folder);
    if (lobby->Ok()) return lobby;
  }
  return nullptr;
}

TEST(NatNegotiationOnline, TwoMembersAnsweredByTheHostNegotiateBetweenTheirGameSockets) {
  test::TempFolder folder;
  uint16_t base = 0;
  auto lobby = LobbyOnFixedPorts(folder.path, &base);
  ASSERT_TRUE(lobby);
  // The ids mirror each other: each machine holds one connection, to the other's id.
  Machine a(2, 3, base), b(3, 2, base);
  // A connection that hears no hello asks the group's coordinator.
  EXPECT_EQ(a.group->Transport().NatCoordinator(), &a.group->NatCoordinator());
  // The host's answers, handed to every listener of the group as its
  // dispatch does with record 27 from the host's connection.
  const uint32_t cookie = p::NatNegotiator::NewCookie();
  // Both members get the same cookie, which ties the two sides together, but different roles, 0
  // and 1.
  for (auto [machine, role] : {std::pair{&a, 0}, std::pair{&b, 1}}) {
    // Eleven bytes: the record number, one byte, the other member's id in bytes 2 to 5, the cookie
    // in 6 to 9 and the role in byte 10. For machine a the id is 3, stored as 3, 0, 0, 0.
    unsigned char answer[11] = {net::kRecordNatAnswer, 9};
    StoreLE32(answer + 2, uint32_t(machine->other));
    StoreLE32(answer + 6, cookie);
    answer[10] = uint8_t(role);
    // Walks a copy of the list, so a callback that adds or removes listeners cannot upset the
    // loop. The 1 passed on is the host's id.
    for (const auto& listener : std::vector(machine->group->MessageListeners()))
      listener.callback(answer, 1, net::NetAddressBlock{}, listener.user);
  }
  p::Ipv4Endpoint at;
  // No Update has run yet, so the listener itself must have started the negotiation.
  EXPECT_EQ(a.Nat(&at), net::NetConnection::kNatNegotiating);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Ends as soon as neither side is negotiating, whether it worked or not; the asserts below tell
  // the two apart.
  while (std::chrono::steady_clock::now() < end &&
         (a.Nat(&at) == net::NetConnection::kNatNegotiating || b.Nat(&at) == net::NetConnection::kNatNegotiating)) {
    a.manager->Update(20);
    b.manager->Update(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  p::Ipv4Endpoint negotiatedA, negotiatedB;
  ASSERT_EQ(a.Nat(&negotiatedA), net::NetConnection::kNatNegotiated);
  ASSERT_EQ(b.Nat(&negotiatedB), net::NetConnection::kNatNegotiated);
  // Each connection now goes to the other's game socket.
  EXPECT_EQ(negotiatedA, b.GameAddress());
  EXPECT_EQ(negotiatedB, a.GameAddress());
  // A finished negotiation must also leave the coordinator's list.
  EXPECT_TRUE(a.group->NatCoordinator().ActiveNegotiations().empty());
  EXPECT_EQ(lobby->Stop(), 0);
}

// A machine of an online session on 127.0.0.1 whose address block is its
// game port alone.
struct SessionMachine {
  // Id 1 makes the machine the host. The context keeps a pointer to the `line` member, so a
  // SessionMachine must stay where it was built.
  SessionMachine(int32_t id, uint16_t lan, uint16_t lobbyPort) : id(id) {
    line.Parse("");
    context.commandLine = &line;
    context.commandLineAddressesOnly = true;
    context.adapters = [] { return p::Adapters{}; };
    // A real port number instead of 0, because Connect builds the address block of a machine from
    // its context.
    context.gamePort = test::FreeUdpPort();
    context.broadcastPort = lan;
    context.lanLoopbackOnly = true;
    group = net::PeerGroup::Acquire(context);
    group->SetOwnId(id);
    group->SetHost(id == 1);
    group->SetHostId(1);
    group->Transport().SetOnlineSession(true);
    Manager::Setup setup;
    setup.lobbyPort = lobbyPort;
    manager = std::make_unique<Manager>(context, setup);
    manager->Kit().SetServiceAddress(p::MatchmakingKit::kNatServer1, "127.0.0.1");
    manager->Kit().SetServiceAddress(p::MatchmakingKit::kNatServer2, "127.0.0.1");
  }
  ~SessionMachine() {
    manager.reset();
    group->Release();
  }
  void Connect(const SessionMachine& other, int32_t handshakeMs, bool reachable) {
    // The block comes from the other machine's context, which is why all machines have to exist
    // before the first Connect.
    net::NetAddressBlock block = GetLocalAddressBlock(other.context);
    if (!reachable) {
      const net::NetEndpoint dead{{127, 0, 0, 1}, 1};
      // Replaces the addresses but keeps the block's id, so the connection still names the right
      // machine and only its hellos go astray.
      block.Set(block.id, &dead, 1);
    }
    std::lock_guard<std::recursive_mutex> hold(group->Transport().Lock());
    group->Transport().AddConnection(handshakeMs, block, other.id, nullptr, nullptr);
  }
  net::NetConnection::NatState Nat(int32_t peer, p::Ipv4Endpoint* address) {
    std::lock_guard<std::recursive_mutex> hold(group->Transport().Lock());
    net::NetConnection* c = group->Transport().Find(peer);
    if (!c) return net::NetConnection::kNatNone;
    *address = c->NatAddress();
    return c->Nat();
  }
  int32_t id;
  CommandLine line;
  NetContext context;
  net::PeerGroup* group;
  std::unique_ptr<Manager> manager;
};

TEST(NatNegotiationOnline, MembersThatHearNoHelloAskTheHostAndNegotiate) {
  test::TempFolder folder;
  uint16_t base = 0;
  auto lobby = LobbyOnFixedPorts(folder.path, &base);
  ASSERT_TRUE(lobby);
  // All three machines share this one broadcast port, while each has a game port of its own.
  const uint16_t lan = test::FreeUdpPort();
  SessionMachine host(1, lan, base), a(2, lan, base), b(3, lan, base);
  // Both ends of each host link are added with working addresses, since the members need that link
  // to ask the host.
  host.Connect(a, 2000, true);
  host.Connect(b, 2000, true);
  a.Connect(host, 2000, true);
  b.Connect(host, 2000, true);
  // The members' direct addresses lead nowhere: after 300 ms each gives
  // up on hellos and asks the host.
  a.Connect(b, 300, false);
  b.Connect(a, 300, false);
  p::Ipv4Endpoint toB, toA;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end &&
         (a.Nat(3, &toB) != net::NetConnection::kNatNegotiated || b.Nat(2, &toA) != net::NetConnection::kNatNegotiated)) {
    // The host is stepped as well, since here its own group has to answer the members.
    for (SessionMachine* m : {&host, &a, &b}) {
      m->group->Update(20);
      m->manager->Update(20);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(a.Nat(3, &toB), net::NetConnection::kNatNegotiated);
  ASSERT_EQ(b.Nat(2, &toA), net::NetConnection::kNatNegotiated);
  // The negotiated port is in network order and BoundGamePort in host order, hence the conversion.
  // Matching ports show that each member reached the other's game socket and not the dead address.
  EXPECT_EQ(p::NetToHost16(toB.port), b.group->BoundGamePort());
  EXPECT_EQ(p::NetToHost16(toA.port), a.group->BoundGamePort());
  // The host answered the pair once, whichever member asked first.
  ASSERT_EQ(host.group->NatCoordinator().RecentPairs().size(), 1u);
  EXPECT_EQ(lobby->Stop(), 0);
}

}  // namespace
}  // namespace vv
