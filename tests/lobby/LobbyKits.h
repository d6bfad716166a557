#pragma once

// A hosting game's kit reporting from a UDP socket of its own on
// 127.0.0.1, and a browsing kit, for tests against a started lobby.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LobbyDatagram.h"
#include "platform/Sockets.h"
#include "platform/matchmaking/MatchmakingKit.h"

namespace vv::test {

namespace p = platform;
using Clock = std::chrono::steady_clock;

// A hosting game: its socket, its kit with a clock the test moves, and
// what the kit's callbacks saw.
struct Host {
  // `ownPort` 0: any free port.
  explicit Host(uint16_t masterPort, std::string gameKey = lobby::kGameKey, uint16_t ownPort = 0)
      : kit(p::KitSocketCalls::Direct(), p::HostLookup::SystemResolver, [this] { return now; }) {
    s = p::UdpSocket(false, false);
    p::BindIpv4(s, Loopback(ownPort));
    p::LocalEndpoint(s, &at);
    kit.SetLobby("127.0.0.1", masterPort);
    kit.SetServiceAddress(p::MatchmakingKit::kQueryReportMaster, "127.0.0.1");
    kit.SetQueryReportHook([this](const unsigned char* b, int n, const uint8_t a[16]) {
      p::Ipv4Endpoint to;
      p::SockAddrToEndpoint(a, 16, &to);
      return p::SendToEndpoint(s, b, n, to);
    });
    p::QueryReporting::Callbacks c;
    c.keyList = [this](std::vector<int>* ids) {
      for (const auto& [id, value] : keys) ids->push_back(id);
    };
    c.serverKey = [this](int id, p::KeyBuffer& out) {
      for (const auto& [k, value] : keys)
        if (k == id) out.AddText(value.c_str());
    };
    c.addError = [this](int code, const std::string&) { addError = code; };
    c.natRequest = [this](uint32_t cookie) { cookies.push_back(cookie); };
    c.publicAddress = [this](uint32_t address, uint16_t port) { seenAs = {address, p::HostToNet16(port)}; };
    EXPECT_EQ(kit.StartQueryReporting(lobby::kGameName, gameKey.c_str(), c), 0);
    kit.Reporting().SetPrivateAddresses({{at.address, at.port}});
  }
  ~Host() { p::CloseSocket(s); }
  // The kit's work and what came to the socket, for a while.
  void Pump(int ms = 200) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    do {
      kit.Reporting().Think();
      p::PollEntry e{s, true};
      if (p::PollSockets(&e, 1, 10) != 1) continue;
      unsigned char b[2048];
      p::Ipv4Endpoint from;
      const int n = p::RecvFromEndpoint(s, b, sizeof b, &from);
      if (n > 0) kit.ParseQueryReport(b, size_t(n), from);
    } while (Clock::now() < end);
  }
  // Pumps until listed (or 10 s, for a loaded machine).
  bool List() {
    for (int i = 0; i < 50 && !kit.Reporting().Listed(); ++i) Pump(200);
    return kit.Reporting().Listed();
  }

  int64_t now = 100000;
  p::SocketHandle s;
  p::Ipv4Endpoint at;
  p::MatchmakingKit kit;
  std::vector<std::pair<int, std::string>> keys = {
      {1, "Bob's game"}, {3, "VN14"}, {8, "3"}, {10, "8"}, {11, "openwaiting"}, {19, "0"}, {101, "-1234"}};
  int addError = 0;
  std::vector<uint32_t> cookies;
  p::Ipv4Endpoint seenAs;
};

// A browsing kit and the callbacks it saw.
struct Browser {
  // A kit of its own on the platform's sockets.
  explicit Browser(uint16_t masterPort) : own(std::make_unique<p::MatchmakingKit>(p::KitSocketCalls::Direct())) {
    own->SetLobby("127.0.0.1", masterPort);
    Make(*own);
  }
  // The browser of a kit that is set up already.
  explicit Browser(p::MatchmakingKit& kit) { Make(kit); }
  void Make(p::MatchmakingKit& kit) {
    kit.SetServiceAddress(p::MatchmakingKit::kBrowsingMaster, "127.0.0.1");
    browser = kit.CreateServerBrowser(lobby::kGameName, [this](p::ServerBrowser&, int event, p::BrowserServer* server) {
      events.push_back(event);
      if (event <= 1) last = server;
    });
  }
  // Browser work until it is disconnected or idle (or 10 s); the results
  // of the work calls that failed.
  int Run() {
    int failures = 0;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      failures += browser->Think() != 0;
      const auto state = browser->GetState();
      if (state == p::ServerBrowser::kDisconnected || state == p::ServerBrowser::kConnected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return failures;
  }
  // The games the master lists for a filter.
  int List(const std::string& filter, const std::vector<int>& keys = {1, 8, 101}) {
    browser->ClearList();
    events.clear();
    EXPECT_EQ(browser->ListServers(keys, filter), 0);
    Run();
    return browser->Count();
  }
  std::unique_ptr<p::MatchmakingKit> own;
  std::unique_ptr<p::ServerBrowser> browser;
  std::vector<int> events;
  p::BrowserServer* last = nullptr;
};

// Pumps both until the host hears a NAT cookie, or a minute: the cookie
// may cross two lobby processes and their database, which a loaded machine
// slows by seconds.
inline void AwaitCookie(Host& host, Browser& browser) {
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (host.cookies.empty() && Clock::now() < end) {
    browser.browser->Think();
    host.Pump(100);
  }
}

}  // namespace vv::test
