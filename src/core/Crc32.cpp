/*
 * Computes the checksum a byte at a time through a 256-entry table that is built at compile time.
 */
#include "core/Crc32.h"

#include <array>
#include <cstring>

namespace vv {

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Eight steps, low bit first: entry 128 shifts down to 1 in seven, and the eighth leaves
    // 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32Update(const void* data, size_t length, uint32_t* state) {
  uint32_t crc = state ? *state : 0u;
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) crc = kTable[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
  if (state) *state = crc;
  return crc;
}

uint32_t Crc32String(const char* text) { return Crc32Update(text, std::strlen(text), nullptr); }

}  // namespace vv
