/*
 * Tests the manager where it meets scripts and sockets: the name tables filled from a Lua `Levels`
 * table, the `Online` script table that counts its holders, and the hooks that carry the kit's
 * datagrams. The map table, the reference count and the installed maker are static, so they are
 * shared by the tests of one process. A test that installs a maker therefore takes it out again at
 * its end. The datagram test talks over real loopback sockets, with a Listener playing the lobby.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "OnlineTestContext.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"
#include "online/OnlineServiceManager.h"
#include "platform/Sockets.h"

namespace vv {
namespace {

namespace p = platform;
using Bytes = std::vector<unsigned char>;
using Manager = OnlineServiceManager;

// Both fields are in network byte order, so a port read back needs NetToHost16. Port 0 lets the
// system choose one when binding.
p::Ipv4Endpoint Local(uint16_t port) { return {p::HostToNet32(0x7f000001u), p::HostToNet16(port)}; }

// Owns a bare state without the standard libraries, so scripts can use only what a test registers.
// Declare it before a manager that is given the state, so that it is closed after the manager has
// gone.
struct Lua {
  Lua() : L(luaL_newstate()) {}
  ~Lua() { lua_close(L); }
  // A failed ASSERT leaves only this function; the calling test is marked as failed but runs on.
  void Run(const char* code) { ASSERT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1); }
  // Follows Lua's own truth rule: nil and false are false, everything else is true, even 0. A
  // script error is reported as a failure, so an EXPECT_FALSE cannot hide it behind the false
  // returned.
  bool Bool(const char* expression) {
    const std::string code = std::string("return ") + expression;
    if (luaL_dostring(L, code.c_str()) != 0) {
      ADD_FAILURE() << lua_tostring(L, -1);
      return false;
    }
    const bool b = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return b;
  }
  lua_State* L;
};

// Only the first two entries are usable. The others have a name that is not a string, a value that
// is not a table, and no Name at all.
constexpr const char* kLevels = R"(
  Levels = {
    [1] = { Name = "Big Loop Arena" },
    [3.6] = { Name = "Pit Lane" },
    [7] = { Name = 42 },
    [8] = "not a table",
    [9] = { Title = "no name" },
  }
)";

TEST(OnlineNameTables, LevelsFillTheMapTableAndLookupsMissCleanly) {
  test::OnlineTestContext net;
  // The network's memory, with the block the kit's pool stands on.
  net.context.pools.Setup();
  Lua lua;
  lua.Run(kLevels);
  Manager::Setup setup;
  setup.scripts = lua.L;
  Manager m(net.context, setup);
  EXPECT_STREQ(Manager::MapName(1), "Big_Loop_Arena");
  // The key 3.6 is rounded to 4, not cut to 3.
  EXPECT_STREQ(Manager::MapName(4), "Pit_Lane");
  EXPECT_EQ(Manager::MapNumber("Pit_Lane"), 4);
  // Numbers are found by the stored name, in which spaces have become underscores; a miss gives
  // -1, while a missing name gives an empty string.
  EXPECT_EQ(Manager::MapNumber("Pit Lane"), -1);
  EXPECT_STREQ(Manager::MapName(7), "");
  EXPECT_EQ(Manager::MapTable().Entries().size(), 2u);
  // For game types -1 is a real entry, not a miss.
  EXPECT_STREQ(Manager::GameTypeName(-1), "mixed");
  EXPECT_STREQ(Manager::GameTypeName(2), "stunt");
  EXPECT_STREQ(Manager::GameTypeName(3), "");
  EXPECT_STREQ(Manager::GameVariantName(4), "frag_derby");
  EXPECT_STREQ(Manager::GameVariantName(7), "");
  EXPECT_STREQ(m.Kit().KeyName(101), "hostkey");
  EXPECT_STREQ(m.Kit().KeyName(113), "survivor_derby_p");
  EXPECT_STREQ(m.Kit().KeyName(124), "datachecksum");
  EXPECT_GT(m.Kit().PoolNumber(), 0);
  net.context.pools.Teardown();
}

TEST(OnlineNameTables, WithoutLevelsTheNextRegistrationFillsTheMaps) {
  test::OnlineTestContext net;
  Lua empty, later;
  Manager::Setup setup;
  setup.scripts = empty.L;
  // The map table is static, yet it must be empty here even if an earlier test filled it. The
  // registration below then fills it from another state, without a new manager.
  Manager m(net.context, setup);
  EXPECT_TRUE(Manager::MapTable().Entries().empty());
  later.Run(kLevels);
  Manager::RegisterOnlineScript(later.L);
  EXPECT_EQ(Manager::MapNumber("Big_Loop_Arena"), 1);
}

// The installed maker takes no arguments, so the context reaches it through this pointer, which
// must be set before a script creates the instance.
test::OnlineTestContext* scriptContext = nullptr;
Manager* MakeForScripts() { return new Manager(scriptContext->context, Manager::Setup{}); }

// The count goes 2, 1, 0 and stays at 0: the last DeleteInstance is one more than the creates and
// must not take it below zero.
TEST(OnlineScript, TheTableCountsHoldersAndAnswersWithoutAManager) {
  test::OnlineTestContext net;
  scriptContext = &net;
  Manager::Install(MakeForScripts);
  Lua lua;
  Manager::RegisterOnlineScript(lua.L);
  EXPECT_FALSE(lua.Bool("Online.HasInstance()"));
  EXPECT_FALSE(lua.Bool("Online.IsAvailable()"));
  lua.Run("Online.CreateInstance() Online.CreateInstance()");
  EXPECT_EQ(Manager::References(), 2);
  lua.Run("Online.DeleteInstance()");
  EXPECT_TRUE(lua.Bool("Online.HasInstance()"));
  lua.Run("Online.StopUpdate()");
  EXPECT_TRUE(lua.Bool("Online.IsUpdateStopped()"));
  lua.Run("Online.ResumeUpdate()");
  EXPECT_TRUE(lua.Bool("Online.IsUpdateStopped()"));
  // The manager's players list, empty.
  EXPECT_TRUE(lua.Bool("Online.GetPlayersList():GetNumCurrentPlayers() == 0"));
  EXPECT_FALSE(lua.Bool("Online.IsAvailableCheckReady()"));
  lua.Run("Online.DeleteInstance() Online.DeleteInstance()");
  EXPECT_FALSE(lua.Bool("Online.HasInstance()"));
  EXPECT_EQ(Manager::References(), 0);
  // The maker points to this test's context, which is about to go, so it must not stay installed.
  Manager::Install(nullptr);
}

// A UDP socket of the test's own on 127.0.0.1.
struct Listener {
  // Binding to port 0 avoids clashes with other tests; the port the system chose is then read back
  // into `at`.
  Listener() {
    s = p::UdpSocket(false, false);
    p::BindIpv4(s, Local(0));
    p::LocalEndpoint(s, &at);
  }
  ~Listener() { p::CloseSocket(s); }
  // Gives an empty result after 30 s of silence or on an error, so a lost datagram fails the
  // comparison instead of hanging the test.
  Bytes Read(p::Ipv4Endpoint* from) {
    p::PollEntry e{s, true};
    if (p::PollSockets(&e, 1, 30000) != 1) return {};
    Bytes b(2048);
    const int n = p::RecvFromEndpoint(s, b.data(), int(b.size()), from);
    b.resize(n > 0 ? size_t(n) : 0);
    return b;
  }
  p::SocketHandle s;
  p::Ipv4Endpoint at;
};

TEST(OnlineSendHooks, TheKitsDatagramsUseTheGameSocketBothWays) {
  test::OnlineTestContext net;
  // Zero ports leave the choice to the system and must be set before the group is acquired, which
  // binds them. The real game port is then asked of the socket.
  net.context.gamePort = 0;
  net.context.broadcastPort = 0;
  net::PeerGroup* group = net::PeerGroup::Acquire(net.context);
  ASSERT_TRUE(group->Bound());
  p::Ipv4Endpoint game;
  ASSERT_TRUE(p::LocalEndpoint(group->GameSocket(), &game));
  const uint16_t gamePort = p::NetToHost16(game.port);
  Manager m(net.context, Manager::Setup{});
  Listener lobby;
  // The kit's hooks take the address as raw sockaddr bytes, not as an endpoint.
  uint8_t to[p::kSockAddrSize];
  p::EndpointToSockAddr(lobby.at, to);

  // Query-and-reporting: queued on the transport, sent from the game port.
  const Bytes report = {0xFE, 0xFD, 0x03, 1, 2, 3, 4};
  EXPECT_EQ(m.Kit().SendQueryReport(report.data(), int(report.size()), to), int(report.size()));
  p::Ipv4Endpoint from;
  EXPECT_EQ(lobby.Read(&from), report);
  EXPECT_EQ(p::NetToHost16(from.port), gamePort);

  // A service datagram arriving on the game port reaches the kit at the
  // next tick.
  const Bytes answer = {0xFE, 0xFD, 0x0A, 9, 9, 9, 9, 1};
  p::SendToEndpoint(lobby.s, answer.data(), int(answer.size()), Local(gamePort));
  // Waits at least 30 s (3000 rounds of 10 ms) before giving up. The sleep comes first, to give
  // the datagram time to arrive before the manager's tick.
  for (int i = 0; i < 3000 && m.Kit().QueryReportsRead() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m.Update(20);
  }
  EXPECT_EQ(m.Kit().QueryReportsRead(), 1);

  // NAT negotiation through the game socket, and through another socket
  // by the proxy.
  const Bytes nat = {0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2, 0x05};
  EXPECT_EQ(m.SendNatNegotiation(group->GameSocket(), nat.data(), int(nat.size()), 0, to, p::kSockAddrSize),
            int(nat.size()));
  EXPECT_EQ(lobby.Read(&from), nat);
  EXPECT_EQ(p::NetToHost16(from.port), gamePort);
  // A proxy socket number, not a system handle, so it must be closed through the proxy too. It is
  // never bound, so the system gives it a port of its own, which differs from the game port.
  const int own = net.context.sockets.Proxy().Socket(p::kAfInet, p::kSockDgram, 0);
  ASSERT_GE(own, 0);
  EXPECT_EQ(m.Kit().SendNatNegotiation(own, nat.data(), int(nat.size()), to, p::kSockAddrSize), int(nat.size()));
  EXPECT_EQ(lobby.Read(&from), nat);
  EXPECT_NE(p::NetToHost16(from.port), gamePort);
  net.context.sockets.Proxy().CloseSocket(own);
  group->Release();
}

}  // namespace
}  // namespace vv
