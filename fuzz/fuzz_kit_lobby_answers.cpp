// Any bytes as what the lobby answers the kit: as the stream of a
// browser's connection (cut where the input says), and as datagrams that
// reach a reporting game from the master and from elsewhere. Nothing is
// read past its end, and server pointers the browser hands out stay valid
// until it removes them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzTarget.h"
#include "platform/matchmaking/MatchmakingKit.h"
#include "platform/matchmaking/QueryReportWire.h"
#include "platform/matchmaking/ServerBrowseWire.h"

namespace p = vv::platform;

namespace {

struct Feed {
  const uint8_t* data = nullptr;
  size_t size = 0, at = 0, piece = 1;
};
Feed feed;

p::KitSocketCalls FakeCalls() {
  p::KitSocketCalls calls;
  calls.socket = [](int, int, int) { return 7; };
  calls.closeSocket = [](int) { return 0; };
  calls.sendTo = [](int, const void*, int, int, const void*, int) { return -1; };
  calls.recvFrom = [](int, void*, int, int, void*, int*) { return -1; };
  calls.connect = [](int, const void*, int) { return 0; };
  calls.send = [](int, const void*, int n, int) { return n; };
  calls.recv = [](int, void* b, int n, int) {
    if (feed.at >= feed.size) return -1;
    size_t give = feed.size - feed.at < feed.piece ? feed.size - feed.at : feed.piece;
    if (give > size_t(n)) give = size_t(n);
    std::memcpy(b, feed.data + feed.at, give);
    feed.at += give;
    return int(give);
  };
  calls.lastError = [](int) { return p::kErrWouldBlock; };
  return calls;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The browser's stream in pieces of 64 bytes: two listed games and the
  // listing's end; and a challenge to the reporting game.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    namespace l = vv::lobby;
    std::vector<unsigned char> listing = {63};
    auto add = [&listing](const std::vector<unsigned char>& frame) {
      listing.insert(listing.end(), frame.begin(), frame.end());
    };
    l::ServerEntry entry;
    entry.publicAddress = {p::HostToNet32(0x7f000001u), p::HostToNet16(4000)};
    entry.keys = {{1, "game"}, {8, "1"}, {101, "-5"}};
    add(l::WriteServerEntry(l::kFrameServerEntry, entry));
    entry.hasPrivate = true;
    entry.privateAddress = {p::HostToNet32(0x0a000002u), p::HostToNet16(23756)};
    add(l::WriteServerEntry(l::kFrameServerEntry, entry));
    add(l::WriteFrame(l::kFrameListComplete, {}));
    std::vector<unsigned char> challenge = {0};
    const auto datagram = l::WriteChallenge({1, 1, {}, {p::HostToNet32(0x7f000001u), p::HostToNet16(23756)}});
    challenge.insert(challenge.end(), datagram.begin(), datagram.end());
    return std::vector<std::vector<unsigned char>>{listing, challenge};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static p::MatchmakingKit* kit = [] {
    auto* k = new p::MatchmakingKit(FakeCalls(), nullptr, [] { return int64_t(0); });
    k->SetLobby("127.0.0.1", 27900);
    k->SetServiceAddress(p::MatchmakingKit::kBrowsingMaster, "127.0.0.1");
    k->SetServiceAddress(p::MatchmakingKit::kQueryReportMaster, "127.0.0.1");
    k->SetQueryReportHook([](const unsigned char*, int n, const uint8_t*) { return n; });
    return k;
  }();
  feed = {data + 1, size - 1, 0, size_t(data[0] % 64) + 1};
  std::vector<p::BrowserServer*> seen;
  auto browser = kit->CreateServerBrowser("velvane2pc", [&seen](p::ServerBrowser&, int, p::BrowserServer* s) {
    if (s) seen.push_back(s);
  });
  browser->ListServers({1, 8, 101}, "numplayers < maxplayers");
  browser->AddServer("127.0.0.1", 4000);
  for (int i = 0; i < 64 && feed.at < feed.size; ++i) browser->Think();
  for (p::BrowserServer* s : seen) {
    s->KeyText("hostname");
    s->KeyInt("numplayers");
  }
  for (int i = 0; i < browser->Count(); ++i) browser->Server(i)->HasFullKeys();

  // The same bytes as datagrams to a game that reports.
  p::QueryReporting::Callbacks c;
  c.keyList = [](std::vector<int>* keys) { *keys = {1, 8, 200}; };
  c.serverKey = [](int id, p::KeyBuffer& out) { out.AddInt(id); };
  kit->StartQueryReporting("velvane2pc", "QbWnRk", c);
  kit->Reporting().Think();
  const p::Ipv4Endpoint master{p::HostToNet32(0x7f000001u), p::HostToNet16(27900)};
  const p::Ipv4Endpoint other{p::HostToNet32(0x7f000001u), p::HostToNet16(27901)};
  kit->ParseQueryReport(data + 1, size - 1, master);
  kit->ParseQueryReport(data + 1, size - 1, other);
  kit->Reporting().Stop();
  return 0;
}
