// Any bytes as the fields of a race result report: the reader takes only
// reports in range with nothing after them, a report it takes writes back
// to the same bytes, and the ladder keeps it once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzLobbyStore.h"
#include "FuzzTarget.h"
#include "platform/matchmaking/PresenceWire.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The fields of a report the ladder takes.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    using namespace vv::lobby;
    PresenceRequest q;
    q.type = kPresenceReportResult;
    q.id = 7;
    q.session = 1234;
    q.raceStart = 1800000000;
    q.position = 2;
    q.points = 8;
    const std::vector<unsigned char> frame = WritePresenceRequest(q);
    FrameView view;
    if (ReadFrame(frame.data(), frame.size(), &view) != kFrameReady) std::abort();
    return std::vector<std::vector<unsigned char>>{{view.fields, view.fields + view.fieldBytes}};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vv::lobby;
  const std::vector<unsigned char> frame =
      WriteFrame(kPresenceReportResult, std::vector<unsigned char>(data, data + size));
  FrameView view;
  if (ReadFrame(frame.data(), frame.size(), &view) != kFrameReady) return 0;
  PresenceRequest q;
  if (!ReadPresenceRequest(view, &q)) return 0;
  if (q.position < 1 || q.position > kMaxRaceResultPosition || q.points > kMaxRaceResultPoints) std::abort();
  if (WritePresenceRequest(q) != frame) std::abort();
  vv::fuzz::MemoryLobbyStore store;
  const LobbyStore::LadderResult result{100001, q.session, q.raceStart, q.position, q.points};
  if (store.AddLadderResult(result) != 0 || store.AddLadderResult(result) != 1) std::abort();
  LobbyStore::LadderStanding standing;
  if (store.FindLadderStanding(100001, &standing) != 1 || standing.points != q.points || standing.races != 1)
    std::abort();
  return 0;
}
