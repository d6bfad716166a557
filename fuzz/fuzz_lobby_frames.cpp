// Any byte stream into one lobby connection, cut into pieces where the
// input says: frames are answered or dropped, an over-long one ends the
// connection, and the connection never keeps more than one frame's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzLobbyStore.h"
#include "FuzzTarget.h"
#include "LobbyServer.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Two availability queries in pieces of three bytes.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    vv::lobby::WireWriter fields;
    fields.String(vv::lobby::kGameName);
    std::vector<unsigned char> seed = {2};
    for (int i = 0; i < 2; ++i) {
      const auto frame = vv::lobby::WriteFrame(vv::lobby::kFrameAvailabilityQuery, fields.Bytes());
      seed.insert(seed.end(), frame.begin(), frame.end());
    }
    return std::vector<std::vector<unsigned char>>{seed};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vv::fuzz::MemoryLobbyStore store;
  if (size < 1) return 0;
  const size_t piece = size_t(data[0]) + 1;
  data += 1;
  size -= 1;
  vv::lobby::FrameConnection connection(store);
  for (size_t at = 0; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    if (!connection.Feed(data + at, n)) return 0;
  }
  // Every answer is a whole frame the kit reads.
  const auto& out = connection.Outgoing();
  size_t used = 0;
  while (used < out.size()) {
    vv::lobby::FrameView frame;
    uint8_t answer;
    if (vv::lobby::ReadFrame(out.data() + used, out.size() - used, &frame) != vv::lobby::kFrameReady ||
        !vv::lobby::ReadAvailabilityAnswerFrame(frame, &answer))
      std::abort();
    used += frame.frameBytes;
  }
  return 0;
}
