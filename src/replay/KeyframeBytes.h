#pragma once

// Little-endian floats of the keyframes' file forms, and the check that
// what a file gives is a number.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/LittleEndian.h"
#include "core/Quaternion.h"
#include "core/Vector3.h"

namespace vv::KeyframeBytes {

struct Writer {
  uint8_t* p;
  void I32(int32_t v) {
    StoreLE32(p, uint32_t(v));
    p += 4;
  }
  void F32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    StoreLE32(p, bits);
    p += 4;
  }
  void Vec(const Vector3& v) {
    F32(v.x);
    F32(v.y);
    F32(v.z);
  }
  void Quat(const Quaternion& q) {
    F32(q.x);
    F32(q.y);
    F32(q.z);
    F32(q.w);
  }
  void U8(uint8_t v) { *p++ = v; }
};

// Reads and keeps the first field that is no finite number.
struct Reader {
  const uint8_t* p;
  const uint8_t* start;
  std::string error;

  int32_t I32() {
    const int32_t v = int32_t(LoadLE32(p));
    p += 4;
    return v;
  }
  float F32(const char* field) {
    const uint32_t bits = LoadLE32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    if (!std::isfinite(f) && error.empty())
      error = std::string(field) + " at byte " + std::to_string(p - start) + " is " + std::to_string(f);
    p += 4;
    return f;
  }
  Vector3 Vec(const char* field) {
    Vector3 v;
    v.x = F32(field);
    v.y = F32(field);
    v.z = F32(field);
    return v;
  }
  Quaternion Quat(const char* field) {
    Quaternion q;
    q.x = F32(field);
    q.y = F32(field);
    q.z = F32(field);
    q.w = F32(field);
    return q;
  }
  uint8_t U8() { return *p++; }
};

}  // namespace vv::KeyframeBytes
