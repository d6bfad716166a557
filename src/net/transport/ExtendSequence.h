#pragma once

#include <cstdint>

namespace vv::net {

// The 32-bit number whose low byte is `byte` nearest to `reference` (at
// most 128 before it or 127 after it), never below 0. Exact while every
// number that can arrive stays that close to the reference: the reference
// had best be one that late arrivals do not move back.
inline uint32_t WidenSequence(uint32_t reference, uint8_t byte) {
  int32_t delta = int8_t(uint8_t(byte - uint8_t(reference)));
  if (delta < 0 && reference < uint32_t(-delta)) delta += 256;
  return reference + uint32_t(delta);
}

// Widens `byte` against the counter it continues and stores the result.
inline uint32_t ExtendSequence(uint32_t& counter, uint8_t byte) {
  counter = WidenSequence(counter, byte);
  return counter;
}

}  // namespace vv::net
