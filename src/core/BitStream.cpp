/*
 * Packs bit runs into a growing byte buffer and reads them back from a separate position. Integers
 * are first laid out as little-endian bytes with the last partial byte moved to its top, then pass
 * through WriteBits and ReadBits, which handle any bit offset. A refused read sets a failed mark
 * that stays until Assign or Clear.
 */
#include "core/BitStream.h"

#include <cassert>
#include <cstring>

namespace vv {

namespace {

// The top k bits of a byte (k from 0 to 8).
constexpr uint8_t TopMask(uint32_t k) { return uint8_t(0xFF00u >> k); }

// Writes the top k (1 to 8) bits of v at bit c (0 to 7) of dst[0], running
// into dst[1] when they do not fit; other bits keep their value.
void PutBits(uint8_t* dst, uint32_t c, uint8_t v, uint32_t k) {
  uint8_t bits = v & TopMask(k);
  uint8_t mask = TopMask(k);
  dst[0] = uint8_t((dst[0] & ~(mask >> c)) | (bits >> c));
  // dst[1] is touched only when bits reach it, since it may lie beyond the buffer.
  if (c + k > 8) {
    uint32_t spill = 8 - c;
    dst[1] = uint8_t((dst[1] & ~uint8_t(mask << spill)) | uint8_t(bits << spill));
  }
}

// The k (1 to 8) bits at bit c of src[0] (and src[1] when they run on),
// top-aligned.
uint8_t GetBits(const uint8_t* src, uint32_t c, uint32_t k) {
  uint32_t v = uint32_t(src[0]) << c;
  if (c + k > 8) v |= src[1] >> (8 - c);
  return uint8_t(v) & TopMask(k);
}

}  // namespace

void BitStream::Assign(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.assign(p, p + size);
  // Writing after an Assign appends behind the given bytes.
  writePosition_ = uint32_t(size * 8);
  readPosition_ = 0;
  failed_ = false;
}

void BitStream::Clear() {
  bytes_.clear();
  writePosition_ = 0;
  readPosition_ = 0;
  failed_ = false;
}

bool BitStream::SetReadPosition(uint32_t bits) {
  // The exact end is allowed. The limit is in whole bytes, so the padding after the last written
  // bit counts as readable.
  if (bits > UsedBytes() * 8) {
    failed_ = true;
    return false;
  }
  readPosition_ = bits;
  return true;
}

void BitStream::WriteBits(const void* source, uint32_t n) {
  if (n == 0) return;
  const auto* src = static_cast<const uint8_t*>(source);
  size_t needed = (size_t(writePosition_) + n + 7) / 8;
  // Grows but never shrinks, so overwriting earlier bits keeps what follows. New bytes are zero,
  // and so is unused padding.
  if (bytes_.size() < needed) bytes_.resize(needed, 0);

  uint8_t* dst = bytes_.data() + writePosition_ / 8;
  uint32_t c = writePosition_ & 7;
  uint32_t whole = n / 8, rest = n & 7;
  writePosition_ += n;
  if (c == 0) {
    std::memcpy(dst, src, whole);
  } else {
    // Each source byte straddles two bytes: with c = 3 its top five bits fill the low end of
    // dst[i] and its low three the top of dst[i + 1].
    uint8_t keep = uint8_t(0xFFu >> c);
    for (uint32_t i = 0; i < whole; ++i) {
      dst[i] = uint8_t((dst[i] & ~keep) | (src[i] >> c));
      dst[i + 1] = uint8_t((dst[i + 1] & keep) | (src[i] << (8 - c)));
    }
  }
  if (rest) PutBits(dst + whole, c, src[whole], rest);
}

bool BitStream::ReadBits(void* destination, uint32_t n) {
  // Checked before anything moves, so a refusal changes only the failed mark.
  if (n > BitsLeft()) {
    failed_ = true;
    return false;
  }
  if (n == 0) return true;
  auto* dst = static_cast<uint8_t*>(destination);
  const uint8_t* src = bytes_.data() + readPosition_ / 8;
  uint32_t c = readPosition_ & 7;
  uint32_t whole = n / 8, rest = n & 7;
  readPosition_ += n;
  if (c == 0) {
    std::memcpy(dst, src, whole);
  } else {
    for (uint32_t i = 0; i < whole; ++i) dst[i] = uint8_t((src[i] << c) | (src[i + 1] >> (8 - c)));
  }
  if (rest) {
    uint8_t mask = TopMask(rest);
    dst[whole] = uint8_t((dst[whole] & ~mask) | GetBits(src + whole, c, rest));
  }
  return true;
}

void BitStream::WriteInt(uint32_t value, uint32_t n) {
  assert(n >= 1 && n <= 32);
  uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  // WriteBits takes bits from the top of a byte. For 0xABC in 12 bits the bytes are 0xBC and 0x0A,
  // and the second becomes 0xA0. With n = 32 there is no partial byte, so bytes[4] is not reached.
  if (uint32_t rest = n & 7) bytes[n / 8] = uint8_t(bytes[n / 8] << (8 - rest));
  WriteBits(bytes, n);
}

void BitStream::WriteMasked(uint32_t value, uint32_t n) {
  // Shifting by 32 would be undefined, and a full-width value needs no mask.
  if (n < 32) value &= (1u << n) - 1u;
  WriteInt(value, n);
}

uint32_t BitStream::ReadUnsigned(uint32_t n) {
  assert(n >= 1 && n <= 32);
  uint8_t bytes[4] = {};
  if (!ReadBits(bytes, n)) return 0;
  // Undoes the shift made by WriteInt, so 0xA0 becomes 0x0A again.
  if (uint32_t rest = n & 7) bytes[n / 8] = uint8_t(bytes[n / 8] >> (8 - rest));
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

int32_t BitStream::ReadSigned(uint32_t n) {
  uint32_t value = ReadUnsigned(n);
  // Four bits 1101 read as 13; bit 3 is set, so the upper bits are filled and the result is -3.
  if (n < 32 && (value >> (n - 1)) & 1u) value |= ~0u << n;
  return int32_t(value);
}

}  // namespace vv
