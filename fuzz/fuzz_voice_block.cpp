// Trailing voice blocks as a peer may send them, one after another into two
// remote players of that peer, each followed by a stretch of output: no
// block is read past its length, a dropped block changes no ring, and the
// output is made in full whatever the rings hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzTarget.h"
#include "online/voice/SpeexVoicePlayer.h"
#include "online/voice/VoicePlayback.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Blocks as this target cuts them: a length byte, then the first frame's
  // number (four bytes, little-endian), the mask of frames carried, the
  // count covered and 20 bytes for each frame carried. Three frames
  // carried, then eight covered without data.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    std::vector<uint8_t> seed = {66, 10, 0, 0, 0, 0x07, 3};
    for (int i = 0; i < 60; ++i) seed.push_back(uint8_t(i * 37));
    seed.insert(seed.end(), {6, 13, 0, 0, 0, 0x00, 8});
    return std::vector<std::vector<uint8_t>>{seed};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::SpeexVoicePlayer a(1, -1, false), b(2, -1, false);
  a.peerId = b.peerId = 5;
  a.Ring().Allocate();
  b.Ring().Allocate();
  vv::VoicePlayer* remotes[] = {&a, &b};
  vv::VoicePlayback playback;
  vv::OwnVoiceOutput output;
  uint8_t out[800];
  // Each block: one length byte, then that many bytes (copied, so that a
  // read past the block's end is a read past an allocation).
  size_t at = 0;
  for (int blocks = 0; at < size && blocks < 64; ++blocks) {
    size_t length = data[at++];
    if (length > size - at) length = size - at;
    std::vector<uint8_t> block(data + at, data + at + length);
    at += length;
    uint32_t before = a.Ring().PresentBits();
    int32_t newestBefore = a.Ring().Newest();
    vv::VoicePlayback::ReadVoiceBlock(remotes, nullptr, block.data(), block.size(), 5);
    if (!vv::ValidVoiceBlock(block.data(), block.size()) &&
        (a.Ring().PresentBits() != before || a.Ring().Newest() != newestBefore))
      std::abort();
    if (a.Ring().Newest() > vv::kMaxVoiceFrameNumber) std::abort();
    if (playback.ReadOutput(remotes, vv::VoicePlayback::kStateVoiceChat, {}, output.frame, out, sizeof out) != sizeof out)
      std::abort();
  }
  return 0;
}
