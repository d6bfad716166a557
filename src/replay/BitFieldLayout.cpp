/*
 * Reads and writes fields of up to 32 bits that need not start on a byte boundary. Get and Set
 * both find a field by summing the widths before it, then go bit by bit from its most significant
 * bit.
 */
#include "replay/BitFieldLayout.h"

namespace vv {

const BitFieldLayout BitFieldLayout::kPosition{8, 3, {24, 16, 24}};
const BitFieldLayout BitFieldLayout::kWord{2, 1, {16}};
const BitFieldLayout BitFieldLayout::kByte{1, 1, {8}};
const BitFieldLayout BitFieldLayout::kLegacyAngularVelocity{5, 3, {14, 12, 14}};
const BitFieldLayout BitFieldLayout::kLegacyRootPosition{7, 3, {19, 18, 19}};
const BitFieldLayout BitFieldLayout::kLegacyRelativeVector{4, 3, {11, 10, 11}};
const BitFieldLayout BitFieldLayout::kLegacyRootVelocity{6, 3, {16, 16, 16}};

// In kLegacyAngularVelocity field 1 starts at bit 14: byte 1, shift 7 - 6 = 1.
uint32_t BitFieldLayout::Get(const uint8_t* record, int k) const {
  int bit = 0;
  for (int i = 0; i < k; ++i) bit += widths[i];
  uint32_t value = 0;
  for (int i = 0; i < widths[k]; ++i, ++bit) value = value << 1 | ((record[bit >> 3] >> (7 - (bit & 7))) & 1u);
  return value;
}

void BitFieldLayout::Set(uint8_t* record, int k, uint32_t value) const {
  int bit = 0;
  for (int i = 0; i < k; ++i) bit += widths[i];
  for (int i = widths[k] - 1; i >= 0; --i, ++bit) {
    const uint8_t mask = uint8_t(0x80u >> (bit & 7));
    if ((value >> i) & 1u) {
      record[bit >> 3] = uint8_t(record[bit >> 3] | mask);
    } else {
      // Zero bits are cleared explicitly, so the record needs no zeroing first.
      record[bit >> 3] = uint8_t(record[bit >> 3] & ~mask);
    }
  }
}

}  // namespace vv
