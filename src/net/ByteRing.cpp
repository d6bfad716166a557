/*
 * Stores length-prefixed entries in a fixed circular buffer, with read_ and write_ as offsets
 * below kSize and equal offsets meaning empty. Push writes at write_ and moves it on; Front peeks
 * at read_, and PopFront or TrimFront then moves read_ forward. The private helpers take no lock
 * and rely on the caller holding lock_, which is not recursive, so methods that lock must not call
 * one another.
 */
#include "net/ByteRing.h"

#include <cstring>

#include "core/LittleEndian.h"

namespace vv {

void ByteRing::CopyOut(uint32_t from, void* out, uint32_t n) const {
  uint8_t* o = static_cast<uint8_t*>(out);
  // With from 4094 and n 4, two bytes come from the end and two from the start. Needs from below
  // kSize and n at most kSize.
  uint32_t first = n < kSize - from ? n : kSize - from;
  std::memcpy(o, buffer_ + from, first);
  std::memcpy(o + first, buffer_, n - first);
}

void ByteRing::CopyIn(uint32_t to, const void* bytes, uint32_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  uint32_t first = n < kSize - to ? n : kSize - to;
  std::memcpy(buffer_ + to, b, first);
  std::memcpy(buffer_, b + first, n - first);
}

uint32_t ByteRing::LengthAt(uint32_t offset) const {
  uint8_t b[4];
  CopyOut(offset, b, 4);
  return LoadLE32(b);
}

bool ByteRing::Push(const Piece* pieces, size_t count) {
  // Summed in 64 bits so that large piece lengths cannot wrap to a small total and pass the space
  // check.
  uint64_t total = 0;
  for (size_t i = 0; i < count; ++i) total += pieces[i].length;
  std::lock_guard<std::mutex> guard(lock_);
  // One byte stays free so that a full ring is not taken for an empty one.
  if (total + kLengthWord > kSize - 1 - Used()) return false;
  uint8_t word[4];
  StoreLE32(word, uint32_t(total));
  uint32_t at = write_;
  CopyIn(at, word, 4);
  at = (at + 4) % kSize;
  for (size_t i = 0; i < count; ++i) {
    if (pieces[i].length == 0) continue;
    CopyIn(at, pieces[i].bytes, pieces[i].length);
    at = (at + pieces[i].length) % kSize;
  }
  write_ = at;
  return true;
}

int64_t ByteRing::Front(void* out, uint32_t room) {
  std::lock_guard<std::mutex> guard(lock_);
  uint32_t used = Used();
  if (used == 0) return -1;
  // The first test keeps the unsigned subtraction in the second from wrapping.
  if (used < kLengthWord || LengthAt(read_) > used - kLengthWord) {
    read_ = write_;
    return -1;
  }
  uint32_t length = LengthAt(read_);
  if (out && room) CopyOut((read_ + 4) % kSize, out, room < length ? room : length);
  // This is the full length even if room was smaller, so a caller can detect a partial copy.
  return length;
}

void ByteRing::PopFront() {
  std::lock_guard<std::mutex> guard(lock_);
  uint32_t used = Used();
  if (used == 0) return;
  if (used < kLengthWord || LengthAt(read_) > used - kLengthWord) {
    read_ = write_;
    return;
  }
  read_ = (read_ + kLengthWord + LengthAt(read_)) % kSize;
}

void ByteRing::TrimFront(uint32_t keep, uint32_t drop, const void* prefix) {
  std::lock_guard<std::mutex> guard(lock_);
  uint32_t used = Used();
  if (used < kLengthWord) return;
  uint32_t length = LengthAt(read_);
  if (length > used - kLengthWord || uint64_t(keep) + drop > length) return;
  // The shortened entry starts `drop` bytes later; its length word and the
  // kept bytes land on bytes already consumed.
  uint32_t start = (read_ + drop) % kSize;
  // With read_ 0, length 10, keep 2 and drop 3, the word 7 goes to offsets 3 to 6, the prefix to 7
  // and 8, and the untouched tail starts at 9.
  uint32_t rest = length - drop;
  uint8_t word[4];
  StoreLE32(word, rest);
  CopyIn(start, word, 4);
  CopyIn((start + 4) % kSize, prefix, keep);
  read_ = start;
}

void ByteRing::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  read_ = write_ = 0;
}

bool ByteRing::Empty() {
  std::lock_guard<std::mutex> guard(lock_);
  return read_ == write_;
}

uint32_t ByteRing::FreePayload() {
  std::lock_guard<std::mutex> guard(lock_);
  uint32_t free = kSize - 1 - Used();
  return free > kLengthWord ? free - kLengthWord : 0;
}

void ByteRing::LoadRaw(uint32_t offset, const void* bytes, uint32_t length) {
  std::lock_guard<std::mutex> guard(lock_);
  offset %= kSize;
  // A full kSize bytes would bring write_ back to read_ and look empty.
  if (length > kSize - 1) length = kSize - 1;
  CopyIn(offset, bytes, length);
  read_ = offset;
  write_ = (offset + length) % kSize;
}

}  // namespace vv
