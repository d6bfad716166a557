#pragma once

// Reads little-endian fields from bytes in memory, for the parsers of the
// binary files the game reads. Every read checks the bytes left; the first
// failure's message is kept in `error`.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/LittleEndian.h"
#include "core/Matrix4.h"

namespace vv {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  size_t Left() const { return size_t(end_ - p_); }
  bool U32(uint32_t& v) {
    if (end_ - p_ < 4) return Fail("unexpected end of file");
    v = LoadLE32(p_);
    p_ += 4;
    return true;
  }
  bool I32(int32_t& v) {
    uint32_t bits;
    if (!U32(bits)) return false;
    v = int32_t(bits);
    return true;
  }
  bool U8(uint8_t& v) {
    if (p_ == end_) return Fail("unexpected end of file");
    v = *p_++;
    return true;
  }
  bool F32(float& v) {
    uint32_t bits;
    if (!U32(bits)) return false;
    std::memcpy(&v, &bits, 4);
    return true;
  }
  bool Skip(size_t n) {
    if (Left() < n) return Fail("unexpected end of file");
    p_ += n;
    return true;
  }
  bool Read(void* out, size_t n) {
    if (Left() < n) return Fail("unexpected end of file");
    std::memcpy(out, p_, n);
    p_ += n;
    return true;
  }
  bool Bytes(std::vector<uint8_t>& out, uint64_t n) {
    if (uint64_t(Left()) < n) return Fail("unexpected end of file");
    out.assign(p_, p_ + n);
    p_ += n;
    return true;
  }
  // Bytes up to a zero byte, which is consumed.
  bool String(std::string& s) {
    const void* zero = std::memchr(p_, 0, Left());
    if (!zero) return Fail("unterminated string");
    const auto* z = static_cast<const uint8_t*>(zero);
    s.assign(reinterpret_cast<const char*>(p_), size_t(z - p_));
    p_ = z + 1;
    return true;
  }
  bool Matrix(Matrix4& m) {
    for (auto& row : m.m)
      for (float& f : row)
        if (!F32(f)) return false;
    return true;
  }
  // A count of records each at least `minBytes` long: more than the bytes
  // left can hold is refused before anything is allocated.
  bool Count(uint32_t& n, size_t minBytes, const char* what) {
    if (!U32(n)) return false;
    if (uint64_t(n) * minBytes > uint64_t(Left())) return Fail(std::string("bad ") + what + " count");
    return true;
  }
  bool Fail(const std::string& message) {
    if (error.empty()) error = message;
    return false;
  }
  std::string error;

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace vv
