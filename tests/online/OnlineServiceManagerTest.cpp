#include "online/OnlineServiceManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "../lobby/LobbyProcess.h"
#include "OnlineTestContext.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"
#include "online/PresenceConnection.h"
#include "platform/Sockets.h"

namespace vv {
namespace {

namespace p = platform;
using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;
using Manager = OnlineServiceManager;

p::Ipv4Endpoint Local(uint16_t port) { return {p::HostToNet32(0x7f000001u), p::HostToNet16(port)}; }

uint16_t FreeUdpPort() {
  p::SocketHandle s = p::UdpSocket(false, false);
  p::Ipv4Endpoint at;
  const bool bound = p::BindIpv4(s, Local(0)) && p::LocalEndpoint(s, &at);
  p::CloseSocket(s);
  return bound ? p::NetToHost16(at.port) : 0;
}

// Every name is 127.0.0.1 unless the resolver is told to fail from the
// n-th look-up on.
struct Resolver {
  std::atomic<int> asked{0};
  int failFrom = 1 << 30;
  p::HostLookup::Resolver Get() {
    return [this](const std::string&, uint32_t* address) {
      *address = p::HostToNet32(0x7f000001u);
      return ++asked < failFrom;
    };
  }
};

Manager::Setup SetupFor(uint16_t port, Resolver& resolver) {
  Manager::Setup setup;
  setup.lobbyPort = port;
  setup.resolver = resolver.Get();
  return setup;
}

// Ticks until ready or the time is up; the states seen, in order, without
// repeats. The check ends by itself (its kit gives up after five seconds
// of its clock), so the time only bounds a hang.
std::vector<int32_t> TickUntilReady(Manager& m, int ms = 60000) {
  std::vector<int32_t> seen = {m.AvailabilityState()};
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!m.IsAvailableCheckReady() && Clock::now() < end) {
    m.Update(20);
    if (m.AvailabilityState() != seen.back()) seen.push_back(m.AvailabilityState());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return seen;
}

class OnlineServiceManagerTest : public testing::Test {
 protected:
  test::TempFolder folder_;
  test::OnlineTestContext net_;
  Resolver resolver_;
};

// The check ends on the server's first answer: the kit's clock stands
// still, so it never resends its request or gives up, whatever the
// machine's load does to the answer's wall time.
TEST_F(OnlineServiceManagerTest, TheCheckAgainstARunningServerWalksEveryStateOnItsFirstAnswer) {
  test::LobbyProcess lobby({"--data", folder_.path}, folder_.path);
  ASSERT_TRUE(lobby.Ok());
  Manager::Setup setup = SetupFor(lobby.Port("udp-availability"), resolver_);
  setup.clock = [] { return int64_t(0); };
  Manager m(net_.context, setup);
  EXPECT_EQ(net_.context.onlineServices, &m);
  m.StartAvailableCheck();
  EXPECT_EQ(TickUntilReady(m), (std::vector<int32_t>{1, 2, 3, 4, 5, 7}));
  EXPECT_TRUE(m.IsAvailableCheckReady());
  EXPECT_TRUE(m.IsAvailable());
  EXPECT_FALSE(m.HasNetworkError());
  EXPECT_EQ(resolver_.asked, 5);
  EXPECT_STREQ(m.MasterAddress(), "127.0.0.1");
  EXPECT_STREQ(m.NatServer2Address(), "127.0.0.1");
  // A start outside state 0 does nothing.
  m.StartAvailableCheck();
  EXPECT_EQ(m.AvailabilityState(), Manager::kChecking);
  EXPECT_EQ(resolver_.asked, 5);
  // A cancel in state 7 keeps the answer; a new start looks up the first
  // host again.
  m.CancelAvailableCheck();
  EXPECT_EQ(m.AvailabilityState(), Manager::kIdle);
  EXPECT_TRUE(m.IsAvailable());
  m.StartAvailableCheck();
  EXPECT_EQ(m.AvailabilityState(), Manager::kLookingUpAvailabilityHost);
  // Cancelled while looking up: back to 0, and the look-up never answers.
  m.CancelAvailableCheck();
  EXPECT_EQ(m.AvailabilityState(), Manager::kIdle);
  m.Update(20);
  EXPECT_EQ(m.AvailabilityState(), Manager::kIdle);
  EXPECT_TRUE(m.IsAvailable());
}

TEST_F(OnlineServiceManagerTest, TheServersAnswerAndItsSilenceBothEndTheCheck) {
  test::LobbyProcess lobby({"--data", folder_.path, "--availability", "3"}, folder_.path);
  ASSERT_TRUE(lobby.Ok());
  {
    Manager m(net_.context, SetupFor(lobby.Port("udp-availability"), resolver_));
    m.StartAvailableCheck();
    TickUntilReady(m);
    EXPECT_TRUE(m.IsTemporarilyUnavailable());
    EXPECT_FALSE(m.IsAvailable());
  }
  // Nobody on the port: the kit gives up after five seconds (a clock of the
  // test's own runs them at once).
  std::atomic<int64_t> now{0};
  Manager::Setup setup = SetupFor(FreeUdpPort(), resolver_);
  setup.clock = [&] { return now.load(); };
  Manager m(net_.context, setup);
  m.StartAvailableCheck();
  for (int i = 0; i < 20 && m.AvailabilityState() != Manager::kChecking; ++i) TickUntilReady(m, 20);
  ASSERT_EQ(m.AvailabilityState(), Manager::kChecking);
  now = 4990;
  m.Update(20);
  EXPECT_FALSE(m.IsAvailableCheckReady());
  now = 5000;
  m.Update(20);
  EXPECT_TRUE(m.IsAvailableCheckReady());
  EXPECT_TRUE(m.IsTemporarilyUnavailable());
  EXPECT_FALSE(m.HasNetworkError());
}

TEST_F(OnlineServiceManagerTest, AFailedLookupEndsInTheNetworkErrorState) {
  for (int failing = 1; failing <= 5; ++failing) {
    Resolver resolver;
    resolver.failFrom = failing;
    Manager m(net_.context, SetupFor(27900, resolver));
    m.StartAvailableCheck();
    const auto seen = TickUntilReady(m);
    EXPECT_EQ(seen.back(), Manager::kNetworkError) << failing;
    EXPECT_EQ(int(seen.size()), failing + 1) << failing;  // states 1..failing, then 8
    EXPECT_TRUE(m.IsAvailableCheckReady());
    EXPECT_TRUE(m.HasNetworkError());
    EXPECT_FALSE(m.IsAvailable());
    m.CancelAvailableCheck();
    EXPECT_EQ(m.AvailabilityState(), Manager::kIdle);
  }
}

TEST(OnlineServiceSetup, TheLobbyOptionOverridesHostAndPortWhenItParses) {
  const struct {
    const char* line;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"", "127.0.0.1", 27900},
      {"-lobby=10.0.0.5", "10.0.0.5", 27900},
      {"-lobby=lobby.test:28000", "lobby.test", 28000},
      {"-lobby=lobby.test:65534", "127.0.0.1", 27900},  // no room for B+4
      {"-lobby=lobby.test:12x", "127.0.0.1", 27900},
      {"-lobby=:28000", "127.0.0.1", 27900},
  };
  for (const auto& c : cases) {
    test::OnlineTestContext net;
    net.line.Parse(c.line);
    const Manager::Setup setup = Manager::ProgramSetup(net.context);
    EXPECT_EQ(setup.lobbyHost, c.host) << c.line;
    EXPECT_EQ(setup.lobbyPort, c.port) << c.line;
  }
}

// The lobby host's name is looked up on the kit's worker: while the name
// server stalls, making the program's presence connection and its work in
// every frame return at once, and the connection is told the address once
// the look-up answers. The name stalls until the test lets it go, or a
// minute has passed: work that waited for it finds it let go.
struct StallingResolver {
  std::mutex lock;
  std::condition_variable wake;
  bool released = false;
  std::vector<std::string> asked;
  bool Resolve(const std::string& name, uint32_t* address) {
    std::unique_lock<std::mutex> hold(lock);
    asked.push_back(name);
    wake.notify_all();
    wake.wait(hold, [this] { return released; });
    *address = p::HostToNet32(0x7f000001u);
    return true;
  }
};

TEST(PresenceConnectionLookup, AStallingLobbyNameHoldsNeitherTheConnectionsMakingNorItsFrames) {
  static test::OnlineTestContext* net = nullptr;
  static StallingResolver* resolver = nullptr;
  test::OnlineTestContext ownNet;
  StallingResolver stalling;
  net = &ownNet;
  resolver = &stalling;
  Manager::Install([]() {
    Manager::Setup setup;
    setup.lobbyHost = "lobby.stalls.test";
    setup.resolver = [](const std::string& name, uint32_t* address) { return resolver->Resolve(name, address); };
    return new Manager(net->context, std::move(setup));
  });
  std::thread letGo([&stalling] {
    std::unique_lock<std::mutex> hold(stalling.lock);
    stalling.wake.wait_for(hold, std::chrono::minutes(1), [&stalling] { return stalling.released; });
    stalling.released = true;
    stalling.wake.notify_all();
  });
  Manager::Acquire();
  PresenceConnection* connection = PresenceConnection::Acquire();
  EXPECT_NE(connection, nullptr);  // the name is let go below in any case
  // Frames of menus: the connection's work goes on while the name stalls.
  for (int frame = 0; connection && frame < 20; ++frame) {
    connection->Process();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  {
    std::unique_lock<std::mutex> hold(stalling.lock);
    stalling.wake.wait(hold, [&] { return !stalling.asked.empty() || stalling.released; });
    EXPECT_EQ(stalling.asked, std::vector<std::string>{"lobby.stalls.test"});
    EXPECT_FALSE(stalling.released) << "the connection's making or its frames waited for the name";
  }
  {
    std::lock_guard<std::mutex> hold(stalling.lock);
    stalling.released = true;
  }
  stalling.wake.notify_all();
  letGo.join();
  PresenceConnection::Release();
  Manager::Release();
  Manager::Install(nullptr);
}

}  // namespace
}  // namespace vv
