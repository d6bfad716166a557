#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vv {

// A locked ring of variable-length entries: a 32-bit little-endian length
// and that many bytes, continuing byte by byte at the start of the buffer
// when they reach its end (the length word too). One thread fills it and
// another empties it. An entry that does not fit into the free space is
// refused; a length word that claims more than the ring holds (a ring that
// was written over) empties the ring rather than hand out bytes it never
// took.
class ByteRing {
 public:
  static constexpr uint32_t kSize = 4096;
  static constexpr uint32_t kLengthWord = 4;

  // Appends one entry made of the given pieces; false when it does not fit.
  struct Piece {
    const void* bytes;
    uint32_t length;
  };
  bool Push(const Piece* pieces, size_t count);
  bool Push(const void* bytes, uint32_t length) {
    Piece p{bytes, length};
    return Push(&p, 1);
  }

  // The front entry's length, or -1 when the ring is empty; copies up to
  // `room` of its first bytes to `out` without taking it.
  int64_t Front(void* out, uint32_t room);
  void PopFront();
  // The front entry loses `drop` bytes after its first `keep` bytes; the
  // kept bytes become `prefix` (the new header of what is left).
  void TrimFront(uint32_t keep, uint32_t drop, const void* prefix);

  void Clear();
  bool Empty();
  // Bytes an entry's payload may have now (the length word aside).
  uint32_t FreePayload();
  // Places raw bytes as the ring's whole content starting at `offset`
  // (fuzzing and tests of wrapped entries).
  void LoadRaw(uint32_t offset, const void* bytes, uint32_t length);

 private:
  uint32_t Used() const { return (write_ + kSize - read_) % kSize; }
  void CopyOut(uint32_t from, void* out, uint32_t n) const;
  void CopyIn(uint32_t to, const void* bytes, uint32_t n);
  uint32_t LengthAt(uint32_t offset) const;

  std::mutex lock_;
  uint8_t buffer_[kSize] = {};
  uint32_t read_ = 0;
  uint32_t write_ = 0;
};

}  // namespace vv
