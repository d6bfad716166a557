// Reads a packet as a replication record would: widths come from the first
// bytes, values from the rest. No read may leave the bytes given.
#include <cstddef>
#include <cstdint>

#include "core/BitStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t widths = data[0] % 16 + 1;
  if (size < 1 + widths) return 0;
  vv::BitStream stream(data + 1 + widths, size - 1 - widths);
  uint8_t raw[8];
  for (int round = 0; round < 64 && !stream.Failed(); ++round) {
    uint32_t width = data[1 + round % widths] % 40 + 1;
    if (width <= 32) {
      stream.ReadSigned(width);
    } else {
      stream.ReadBits(raw, width + 24);
    }
  }
  return 0;
}
