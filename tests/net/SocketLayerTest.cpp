/*
 * Checks how a context built from a command line, a fixed random value and a fixed adapter list
 * yields a machine id and the address blocks that peers exchange. Most tests build a Machine,
 * whose context holds the socket layer, and compare its results with literal values, so no real
 * adapter or random source affects them. The id is read after Startup, because that is where these
 * tests expect it to be settled. The last test leaves the context aside and runs the plain TCP
 * calls over real loopback sockets, so it depends on actual time.
 */
#include "net/SocketLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "app/CommandLine.h"
#include "core/Crc32.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/TcpCalls.h"

namespace vv {
namespace {

namespace p = platform;

// Uses EXPECT rather than ASSERT because gtest's fatal checks need a function returning void. The
// result is in network byte order, as in the blocks and adapter lists it is compared with.
uint32_t Ip(const char* text) {
  p::Ipv4Endpoint e;
  EXPECT_TRUE(p::ParseIpv4(text, &e, nullptr)) << text;
  return e.address;
}

uint32_t Address(const net::NetAddressBlock& block, int i) { return ToIpv4Endpoint(block.entries[size_t(i)]).address; }

// A machine of its own: command line, game port, adapters and random
// source all fixed.
struct Machine {
  explicit Machine(const char* options, p::Adapters fixed = {}) {
    // The context keeps a pointer to this object's own line, so a Machine has to stay where it was
    // built: a copy would still point into the original.
    line.Parse(options);
    context.commandLine = &line;
    context.gamePort = 23756;
    context.random = [] { return 0x12345678u; };
    context.adapters = [fixed] { return fixed; };
  }
  // Declared before the context so that it is destroyed after it, since the context points here.
  CommandLine line;
  NetContext context;
};

TEST(SocketLayer, StartsAreCountedAndTheLastStopEndsTheThread) {
  Machine m("");
  SocketLayer& layer = m.context.sockets;
  layer.Startup();
  layer.Startup();
  EXPECT_TRUE(layer.ThreadRunning());
  layer.Shutdown();
  EXPECT_TRUE(layer.ThreadRunning());
  EXPECT_EQ(layer.StartCount(), 1);
  EXPECT_EQ(layer.Shutdown(), 1);
  EXPECT_FALSE(layer.ThreadRunning());
  EXPECT_EQ(layer.Shutdown(), 1);  // one stop too many changes nothing
  EXPECT_EQ(layer.StartCount(), 0);
}

TEST(SocketLayer, MachineIdMixesTheRandomSourceWithTheHardwareAddress) {
  p::Adapters adapters;
  adapters.hasEthernet = true;
  // The hardware id is the last four bytes read as one integer: ac 11 00 02 gives 0x020011ac on a
  // little-endian machine. The 64-bit address has the first byte lowest, hence 0x020011ac4202.
  const uint8_t mac[6] = {0x02, 0x42, 0xac, 0x11, 0x00, 0x02};
  std::copy(mac, mac + 6, adapters.hardwareAddress);
  Machine m("", adapters);
  uint32_t hardware;
  std::memcpy(&hardware, mac + 2, 4);
  EXPECT_EQ(GetAdapterHardwareId(m.context), hardware);
  EXPECT_EQ(GetAdapterAddress(m.context), 0x020011ac4202ull);
  m.context.sockets.Startup();
  EXPECT_EQ(m.context.sockets.MachineId(), 0x12345678u ^ hardware);
  m.context.sockets.Shutdown();
  EXPECT_EQ(m.context.sockets.MachineId(), 0x12345678u ^ hardware);  // kept after the stop
}

TEST(SocketLayer, AJoinerReachesADedicatedHostOnlyWithItsPassword) {
  struct Case {
    const char* host;
    const char* joiner;
    bool agree;
  } cases[] = {
      {"-host -password=derby", "-join=127.0.0.1 -password=derby", true},
      {"-host", "-join=127.0.0.1", true},  // both on the default password
      {"-host -password=derby", "-join=127.0.0.1 -password=Derby", false},
      {"-host -password=derby", "-join=127.0.0.1", false},
  };
  for (const Case& c : cases) {
    Machine host(c.host), joiner(c.joiner);
    host.context.sockets.Startup();
    // The joiner never calls Startup; its block's id comes from its own options. Equal ids mean
    // equal passwords, and "Derby" against "derby" shows that case counts in the password though
    // not in option names.
    EXPECT_EQ(GetJoinAddressBlock(joiner.context).id == host.context.sockets.MachineId(), c.agree) << c.host << " / " << c.joiner;
    host.context.sockets.Shutdown();
  }
  Machine host("-HOST");  // options ignore case
  host.context.sockets.Startup();
  // A host's id is the CRC-32 of its password, here the default one, instead of the mix of random
  // value and hardware id.
  EXPECT_EQ(host.context.sockets.MachineId(), Crc32String("VORTANE"));
}

TEST(SocketLayer, JoinBlockTakesTheJoinAddressAndItsPort) {
  struct Case {
    const char* options;
    const char* address;
    uint16_t port;
  } cases[] = {
      {"-join=127.0.0.2:5000", "127.0.0.2", 5000},
      {"-join=127.0.0.2", "127.0.0.2", 23756},
      {"-join=127.0.0.300", "0.0.0.0", 0},   // malformed: the entry stays 0
      {"-join=127.0.0.2:70000", "0.0.0.0", 0},
      {"-join=127.0.0.2:", "0.0.0.0", 0},
      {"-join", "0.0.0.0", 0},
      {"", "0.0.0.0", 0},
  };
  for (const Case& c : cases) {
    Machine m(c.options);
    net::NetAddressBlock block = GetJoinAddressBlock(m.context);
    EXPECT_EQ(Address(block, 0), Ip(c.address)) << c.options;
    EXPECT_EQ(block.entries[0].port, c.port) << c.options;
    for (int i = 1; i < net::NetAddressBlock::kEntries; ++i) EXPECT_EQ(Address(block, i), 0u);
  }
}

TEST(SocketLayer, LocalBlockListsCommandLineThenAdapterAddresses) {
  p::Adapters adapters;
  for (const char* a : {"127.0.0.1", "10.1.2.3", "127.0.1.1", "192.168.7.8", "172.16.0.9", "10.9.9.9"})
    adapters.addresses.push_back(Ip(a));
  Machine m("-public_addr=127.0.0.5:5000 -private_addr=127.0.0.6:6000", adapters);
  m.context.sockets.Startup();
  net::NetAddressBlock block = GetLocalAddressBlock(m.context);
  EXPECT_EQ(block.id, m.context.sockets.MachineId());
  const char* addresses[] = {"127.0.0.5", "127.0.0.6", "10.1.2.3", "192.168.7.8"};
  // The port given with -private_addr, 6000, is not used: that entry gets the game port like the
  // adapter entries. Adapter addresses in 127.x.x.x are skipped, and the first two others take the
  // remaining places in list order.
  const uint16_t ports[] = {5000, 23756, 23756, 23756};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Address(block, i), Ip(addresses[i])) << i;
    EXPECT_EQ(block.entries[i].port, ports[i]) << i;
  }
  // On the wire the ports keep network byte order.
  unsigned char bytes[net::NetAddressBlock::kSize];
  block.Write(bytes);
  // The first address follows the 4-byte id. Four addresses of 4 bytes then put the first port at
  // offset 20, where 5000 = 0x1388 is stored high byte first.
  EXPECT_EQ(bytes[4], 127);
  EXPECT_EQ(bytes[7], 5);
  EXPECT_EQ(bytes[20], 0x13);
  EXPECT_EQ(bytes[21], 0x88);
  // The test switch keeps only the command line's entries.
  m.context.commandLineAddressesOnly = true;
  block = GetLocalAddressBlock(m.context);
  EXPECT_EQ(Address(block, 1), Ip("127.0.0.6"));
  EXPECT_EQ(Address(block, 2), 0u);
  EXPECT_EQ(block.entries[2].port, 0u);
  m.context.sockets.Shutdown();
}

TEST(SocketLayer, LocalBlockFallsBackToLoopbackWithNoAddressAtAll) {
  p::Adapters loopbackOnly;
  loopbackOnly.addresses = {Ip("127.0.0.1"), Ip("127.0.1.1")};
  // Malformed options count as absent, so both cases reach the same loopback entry.
  for (const char* options : {"", "-public_addr=nonsense -private_addr=1.2.3"}) {
    Machine m(options, loopbackOnly);
    net::NetAddressBlock block = GetLocalAddressBlock(m.context);
    EXPECT_EQ(Address(block, 0), Ip("127.0.0.1")) << options;
    EXPECT_EQ(block.entries[0].port, 23756);
    EXPECT_EQ(Address(block, 1), 0u);
  }
  // A public address alone needs no fallback.
  Machine m("-public_addr=127.0.0.9", loopbackOnly);
  net::NetAddressBlock block = GetLocalAddressBlock(m.context);
  EXPECT_EQ(Address(block, 0), Ip("127.0.0.9"));
  EXPECT_EQ(block.entries[0].port, 23756);
  EXPECT_EQ(Address(block, 1), 0u);
}

TEST(SocketLayer, DigestTextIsTheHexOfTheDigestAndStaysMaskedInMemory) {
  Machine m("");
  uint8_t digest[SocketLayer::kDigestSize];
  // The largest value is 19 * 13 + 1 = 248, so no byte wraps; it is the final "f8" of the expected
  // text.
  for (int i = 0; i < SocketLayer::kDigestSize; ++i) digest[i] = uint8_t(i * 13 + 1);
  char text[SocketLayer::kDigestTextSize];
  EXPECT_STREQ(m.context.sockets.GetContentDigestText(text), "");
  m.context.sockets.StoreContentDigest(digest);
  EXPECT_STREQ(m.context.sockets.GetContentDigestText(text), "010e1b2835424f5c697683909daab7c4d1deebf8");
  const uint8_t* masked = m.context.sockets.MaskedDigest();
  for (int i = 0; i < SocketLayer::kDigestSize; ++i) {
    EXPECT_NE(masked[i], digest[i]);
    EXPECT_EQ(masked[i] ^ SocketLayer::kDigestMask, digest[i]);
  }
}

TEST(SocketLayer, AddressHelpers) {
  p::Ipv4Endpoint b = BroadcastAddress(p::HostToNet16(23757));
  EXPECT_EQ(b.address, 0xffffffffu);
  EXPECT_EQ(p::NetToHost16(b.port), 23757);
  p::Ipv4Endpoint local = ResolveAddress("localhost", p::HostToNet16(80));
  // Only the first octet is compared, so any 127.x.x.x address for localhost passes.
  EXPECT_EQ(p::NetToHost32(local.address) >> 24, 127u);
  // No name: no lookup (a made-up name would ask a name server off this
  // machine).
  EXPECT_EQ(ResolveAddress("", 0).address, 0u);
  EXPECT_EQ(ResolveAddress(nullptr, 0).address, 0u);
}

TEST(TcpCalls, PollWaitsAtMostItsTimeOutPerCheckAndSeesAConnection) {
  p::SocketHandle server = p::TcpSocket();
  // Port 0 lets the system choose a free port, which LocalEndpoint then reads back for the client.
  ASSERT_TRUE(p::BindIpv4(server, {p::HostToNet32(0x7f000001u), 0}));
  ASSERT_EQ(p::Listen(server, 1), 0);
  p::Ipv4Endpoint at;
  ASSERT_TRUE(p::LocalEndpoint(server, &at));
  p::SocketHandle client = p::TcpSocket();
  ASSERT_TRUE(TcpConnect(at, client));
  // Each flag starts at the opposite of the expected result, so a poll that left it untouched
  // would fail the test.
  bool readable = true, writable = false;
  ASSERT_TRUE(TcpPoll(client, 1500, nullptr, &writable, nullptr));
  EXPECT_TRUE(writable);
  EXPECT_TRUE(TcpConnectSucceeded(client));
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(TcpPoll(client, 1500, &readable, nullptr, nullptr));  // nothing to read: the whole wait
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(readable);
  // Slightly below the 1.5 second time-out, to allow for timer rounding.
  EXPECT_GE(seconds, 1.4);
  // One wait, not one per kind of readiness: under two time-outs however
  // late a loaded machine wakes the caller.
  EXPECT_LT(seconds, 2 * 1.5);
  ASSERT_TRUE(TcpSend(client, "ping", 4));
  // The server never accepts: the system completes the handshake from the listen backlog, and a
  // listener reads as ready when a connection is waiting, not because of the four bytes sent.
  ASSERT_TRUE(TcpPoll(server, 1500, &readable, nullptr, nullptr));  // the listener sees the connection
  EXPECT_TRUE(readable);
  p::CloseSocket(client);
  p::CloseSocket(server);
}

}  // namespace
}  // namespace vv
