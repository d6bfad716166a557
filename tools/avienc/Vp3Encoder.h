#pragma once

// VP3.1 video frames for the AVI writer. Debian's FFmpeg has no VP3
// encoder, so libtheora encodes in its VP3-compatible mode (VP3's
// quantisers, loop filter and code tables) and each packet's frame header
// is rewritten into VP3.1's; the rest of the packet is the same bits.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vv::avi {

// Rewrites one data packet of the VP3-compatible encoder into a VP3.1
// frame: a key frame's header becomes the type bit, a zero bit, the 6-bit
// quality, two 4-bit size codes, the 5-bit version 1 and three zero bits;
// an inter frame's the type bit, a zero bit and the quality. An empty
// packet (a dropped frame) stays empty. False for a header packet, a
// packet with several quality indexes, or one too short for its header.
bool TheoraPacketToVp3(const uint8_t* packet, size_t size, std::vector<uint8_t>* frame);

class Vp3Encoder {
 public:
  Vp3Encoder();
  ~Vp3Encoder();
  Vp3Encoder(const Vp3Encoder&) = delete;
  Vp3Encoder& operator=(const Vp3Encoder&) = delete;

  // Sides are multiples of 16 (16-4080); quality 0-63 (63 best); a key
  // frame at least every `keyInterval` frames. False, with the reason, when
  // refused.
  bool Open(int width, int height, int fps, int quality, int keyInterval, std::string& error);
  // One picture of width x height pixels, three bytes each (red, green,
  // blue), the top row first, into one VP3.1 frame.
  bool Encode(const uint8_t* rgb, std::vector<uint8_t>* frame, std::string& error);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace vv::avi
