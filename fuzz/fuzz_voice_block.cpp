// Trailing voice blocks as a peer may send them, one after another into two
// remote players of that peer, each followed by a stretch of output: no
// block is read past its length, a dropped block changes no ring, and the
// output is made in full whatever the rings hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "online/voice/SpeexVoicePlayer.h"
#include "online/voice/VoicePlayback.h"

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
