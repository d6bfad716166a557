// Any byte stream into one browsing connection over a store with three
// listed games: every answer is a whole browsing frame the kit reads, and
// the connection keeps at most one frame's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzLobbyStore.h"
#include "FuzzTarget.h"
#include "LobbyServer.h"
#include "QueryReport.h"
#include "ServerBrowse.h"

namespace l = vv::lobby;

namespace {

vv::fuzz::MemoryLobbyStore& Store() {
  static vv::fuzz::MemoryLobbyStore* store = [] {
    auto* s = new vv::fuzz::MemoryLobbyStore;
    for (uint32_t i = 0; i < 3; ++i) {
      l::ReportedValues v;
      if (i) v.privates.push_back({0x0100007fu, uint16_t(0x1000 + i)});
      v.keys = {{1, "game " + std::to_string(i)}, {8, std::to_string(i)}, {10, "8"}, {3, "VN14"}, {101, "-5"}};
      l::WireWriter w;
      l::WriteReportedValues(w, v);
      l::LobbyStore::Listing listing;
      listing.key = {0x7f000001u, uint16_t(0x1000 + i), i};
      listing.game = l::kGameName;
      listing.listed = true;
      listing.values = l::ToHex(w.Bytes().data(), w.Bytes().size());
      listing.holder = "fuzz";
      s->SaveListing(listing);
    }
    return s;
  }();
  return *store;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // A listing with a filter, an update and a NAT cookie request for the
  // second listed game, and the browser's own address, in whole pieces.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    std::vector<unsigned char> seed = {255};
    auto add = [&seed](const std::vector<unsigned char>& frame) { seed.insert(seed.end(), frame.begin(), frame.end()); };
    add(l::WriteListRequest({l::kGameName, "numplayers < maxplayers and gamever='VN14'", {1, 8, 10, 101}}));
    const l::HostAddress second{0x7f000001u, 0x1001};
    add(l::WriteServerRequest(l::kFrameUpdateRequest, {l::kGameName, second, 0}));
    add(l::WriteServerRequest(l::kFrameNatCookieRequest, {l::kGameName, second, 77}));
    add(l::WriteFrame(l::kFrameOwnAddressRequest, {}));
    return std::vector<std::vector<unsigned char>>{seed};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = size_t(data[0]) + 1;
  data += 1;
  size -= 1;
  l::ServerBrowseService browse(Store());
  l::FrameConnection connection(Store());
  const vv::platform::Ipv4Endpoint peer{0x0100007fu, 0x3412};
  connection.SetService([&](const l::FrameView& f, std::vector<unsigned char>* out) { return browse.Handle(f, peer, out); });
  for (size_t at = 0; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    if (!connection.Feed(data + at, n)) break;
  }
  const auto& out = connection.Outgoing();
  size_t used = 0;
  while (used < out.size()) {
    l::FrameView frame;
    if (l::ReadFrame(out.data() + used, out.size() - used, &frame) != l::kFrameReady) std::abort();
    l::ServerEntry entry;
    l::HostAddress address;
    uint8_t kind, answer;
    std::string message;
    const bool known = l::ReadServerEntry(frame, &entry) || l::ReadAddressFrame(frame, l::kFrameUpdateFailed, &address) ||
                       l::ReadAddressFrame(frame, l::kFrameOwnAddress, &address) ||
                       l::ReadBrowseError(frame, &kind, &message) ||
                       l::ReadAvailabilityAnswerFrame(frame, &answer) ||
                       (frame.type == l::kFrameListComplete && frame.fieldBytes == 0);
    if (!known) std::abort();
    used += frame.frameBytes;
  }
  // Two stores' worth of listings never change here: browsing only reads.
  std::vector<l::LobbyStore::Listing> listed;
  Store().ListedGames(l::kGameName, &listed, {});
  if (listed.size() != 3) std::abort();
  return 0;
}
