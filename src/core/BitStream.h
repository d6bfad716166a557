#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vv {

// Values of any bit width packed into bytes, most significant bit first:
// bytes fill in address order, each from bit 7 down to bit 0. Replays and
// network replication are written through it, so the bit order is a file
// and wire format.
//
// An n-bit integer goes out as the n low bits of its little-endian bytes:
// the whole low bytes first (byte 0 first), then the n mod 8 low bits of the
// next byte, highest first. A 12-bit v is the 8 bits of v & 0xFF, then
// the 4 bits of (v >> 8) & 0xF.
//
// The stream owns a buffer that grows as it is written. Reads never pass
// the bytes in use: a read that would is refused, leaves the read position
// where it was and marks the stream failed, which a parser checks once
// after a record (Failed()).
class BitStream {
 public:
  BitStream() = default;
  // A stream to read back the given bytes (a packet or a replay block).
  BitStream(const void* data, size_t size) { Assign(data, size); }

  void Assign(const void* data, size_t size);
  // Empties the stream and clears the failed mark; the buffer is kept.
  void Clear();
  void Reserve(size_t bytes) { bytes_.reserve(bytes); }

  // Appends n bits from the source, from the most significant bit of its
  // first byte on. Bits of the last touched byte beyond the written ones
  // keep their value.
  void WriteBits(const void* source, uint32_t n);
  // Copies n bits into the destination from the most significant bit of its
  // first byte on; in a last, partly filled byte the bits not read keep
  // their value. False (and nothing copied) when fewer than n bits are left.
  bool ReadBits(void* destination, uint32_t n);

  // The n (1 to 32) low bits of the value. Higher bits are not written, so
  // WriteInt and WriteMasked store the same bits.
  void WriteInt(uint32_t value, uint32_t n);
  void WriteMasked(uint32_t value, uint32_t n);
  // Zero when the read is refused.
  uint32_t ReadUnsigned(uint32_t n);
  // Sign-extended from bit n - 1 (for n below 32).
  int32_t ReadSigned(uint32_t n);

  bool Failed() const { return failed_; }
  // For a parser that finds bits it cannot accept: later reads of the
  // record report the failure as a short stream would.
  void MarkFailed() { failed_ = true; }
  const uint8_t* Data() const { return bytes_.data(); }
  uint32_t UsedBytes() const { return uint32_t(bytes_.size()); }
  uint32_t WritePosition() const { return writePosition_; }
  uint32_t ReadPosition() const { return readPosition_; }
  // Bits between the read position and the end of the bytes in use.
  uint32_t BitsLeft() const { return UsedBytes() * 8 - readPosition_; }
  // Moves the write position (in bits); writing there overwrites.
  void SetWritePosition(uint32_t bits) { writePosition_ = bits; }
  // False (position kept, stream failed) beyond the bytes in use.
  bool SetReadPosition(uint32_t bits);

 private:
  std::vector<uint8_t> bytes_;
  uint32_t writePosition_ = 0;
  uint32_t readPosition_ = 0;
  bool failed_ = false;
};

}  // namespace vv
