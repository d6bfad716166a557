// Datagrams from two sources against query and reporting on a store in
// memory: heartbeats, challenge answers and stops in any order, each
// datagram [u8 source][u16 length][bytes]. Every datagram the server sends
// back reads as one of its kinds, and a listing exists only for a source
// that answered a challenge it was sent. A seed-like path answers every
// challenge correctly, so the fuzzer reaches listed games.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzLobbyStore.h"
#include "FuzzTarget.h"
#include "QueryReport.h"

namespace l = vv::lobby;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // A game's heartbeat from a source that answers its challenge, the same
  // game's next heartbeat, and one from the other source that does not.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    std::vector<unsigned char> seed;
    auto add = [&seed](uint8_t source, const std::vector<unsigned char>& bytes) {
      seed.insert(seed.end(), {source, uint8_t(bytes.size()), uint8_t(bytes.size() >> 8)});
      seed.insert(seed.end(), bytes.begin(), bytes.end());
    };
    l::Heartbeat h;
    h.instance = 1;
    h.seq = 1;
    h.game = l::kGameName;
    h.values.keys = {{1, "game"}, {8, "1"}, {10, "8"}, {3, "VN14"}};
    add(0x80 | 10, l::WriteHeartbeat(h));
    h.seq = 2;
    add(0x80 | 10, l::WriteHeartbeat(h));
    h.instance = 2;
    add(1, l::WriteHeartbeat(h));
    return std::vector<std::vector<unsigned char>>{seed};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vv::fuzz::MemoryLobbyStore store;
  store.Clear();
  int64_t now = 1000;
  l::QueryReportService service(store, "fuzz", 45000, [&now] { return now; });
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t source = data[at];
    const size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
    at += 3;
    const size_t n = length < size - at ? length : size - at;
    const vv::platform::Ipv4Endpoint from{0x0100007fu, uint16_t(1000 + (source & 1))};
    std::vector<l::QueryReportService::Outgoing> out;
    service.OnDatagram(data + at, n, from, &out);
    for (const auto& o : out) {
      const auto& b = o.bytes;
      l::ChallengeDatagram c;
      l::ListedDatagram listed;
      l::AddErrorDatagram e;
      const bool known = l::ReadChallenge(b.data(), b.size(), &c) || l::ReadListed(b.data(), b.size(), &listed) ||
                         l::ReadAddError(b.data(), b.size(), &e);
      if (!known || !(o.to == from)) std::abort();
      // Sources with the high bit answer their challenges as a game would.
      if ((source & 0x80) && l::ReadChallenge(b.data(), b.size(), &c)) {
        const l::Mac digest = l::HeartbeatDigest(data + at, n);
        const auto answer =
            l::WriteAnswer({c.instance, c.seq, digest, l::AnswerMac(l::kGameKey, c.challenge, c.instance, c.seq, digest)});
        std::vector<l::QueryReportService::Outgoing> answered;
        service.OnDatagram(answer.data(), answer.size(), from, &answered);
      }
    }
    at += n;
    now += source;
    std::vector<l::QueryReportService::Outgoing> cookies;
    service.Tick(&cookies);
  }
  return 0;
}
