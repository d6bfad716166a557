#pragma once

#include <cstdint>

namespace vv::net {

// Widens an 8-bit sequence number against the 32-bit counter it continues
// and stores the result in the counter: a small byte after a large low byte
// has wrapped forward, a large byte after a small low byte is a late one
// from before the wrap.
inline uint32_t ExtendSequence(uint32_t& counter, uint8_t byte) {
  const uint32_t low = counter & 0xFFu;
  uint32_t high = counter & ~0xFFu;
  if (byte < 64 && low >= 192) {
    high += 0x100u;
  } else if (byte >= 192 && low < 64 && counter > 255) {
    high -= 0x100u;
  }
  counter = high | byte;
  return counter;
}

}  // namespace vv::net
