/*
 * Packs the ejection and tire-loss messages into fixed-size byte arrays and unpacks them again.
 * Real numbers are mapped linearly from their range onto integer codes, and the decoder applies
 * the inverse, so encoder and decoder must change together. Codes are stored highest byte first,
 * but the clock lowest byte first.
 */
#include "car/CarNetMessages.h"

#include <algorithm>
#include <cmath>

#include "core/DirectionCodec.h"

namespace vv {
namespace {

constexpr uint32_t kCode16 = 65535;
constexpr uint32_t kCode24 = 16777215;
constexpr uint32_t kCode14 = 16383;
constexpr uint32_t kCode12 = 4095;

// round(value x scale) clamped into 0..top; not-a-number gives 0.
uint32_t Code(double value, double scale, uint32_t top) {
  const double c = std::round(value * scale);
  // Written so that not-a-number fails it too; the cast below then sees just values under top.
  if (!(c > 0.0)) return 0;
  return c >= double(top) ? top : uint32_t(c);
}

// 0.00005 is 1 / 20000, the width of the range, so a step is about 1.2 mm. Heights use 1 / 200
// over 16 bits, about 3 mm a step.
uint32_t PositionCode(float v) { return Code(double(v) + 10000.0, 0.00005 * kCode24, kCode24); }
uint32_t HeightCode(float v) { return Code(double(v) + 100.0, 0.005 * kCode16, kCode16); }
uint32_t SpeedCode(float v, uint32_t top) { return Code(double(v) + 100.0, 0.005 * top, top); }

float Position(uint32_t code) { return float(double(code) / kCode24 * 20000.0 - 10000.0); }
float Height(uint32_t code) { return float(double(code) / kCode16 * 200.0 - 100.0); }
float Speed(uint32_t code, uint32_t top) { return float(double(code) / top * 200.0 - 100.0); }

void PutBig(uint8_t* out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) out[i] = uint8_t(value);
}

uint64_t GetBig(const uint8_t* in, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | in[i];
  return value;
}

}  // namespace

void EncodeEjectionMessage(const EjectionMessage& m, uint8_t out[kEjectionMessageSize]) {
  out[0] = kEjectionMessageType;
  out[1] = kEjectionMessageSubtype;
  out[2] = m.playerIndex;
  const uint32_t clock = uint32_t(m.clockMs);
  for (int i = 0; i < 4; ++i) out[3 + i] = uint8_t(clock >> (8 * i));
  // The direction of the vector part takes three bytes and w two. Its length is not sent, so the
  // rotation must be a unit quaternion.
  DirectionCodec::Encode({m.rotation.x, m.rotation.y, m.rotation.z}, out + 7);
  PutBig(out + 10, Code((double(m.rotation.w) + 1.0) * 0.5, kCode16, kCode16), 2);
  PutBig(out + 12, PositionCode(m.start.x), 3);
  PutBig(out + 15, HeightCode(m.start.y), 2);
  PutBig(out + 17, PositionCode(m.start.z), 3);
  // 14 + 12 + 14 bits fill the five bytes exactly: x from bit 26, y from bit 14, z from bit 0. The
  // coarser y steps by about 0.05 m/s, the others by about 0.012.
  const uint64_t velocity = uint64_t(SpeedCode(m.velocity.x, kCode14)) << 26 |
                            uint64_t(SpeedCode(m.velocity.y, kCode12)) << 14 | SpeedCode(m.velocity.z, kCode14);
  PutBig(out + 20, velocity, 5);
}

bool DecodeEjectionMessage(std::span<const uint8_t> bytes, EjectionMessage& out) {
  // The size is compared first, so the bytes read after it exist.
  if (bytes.size() != kEjectionMessageSize || bytes[0] != kEjectionMessageType ||
      bytes[1] != kEjectionMessageSubtype)
    return false;
  const uint8_t* in = bytes.data();
  EjectionMessage m;
  m.playerIndex = in[2];
  uint32_t clock = 0;
  for (int i = 0; i < 4; ++i) clock |= uint32_t(in[3 + i]) << (8 * i);
  m.clockMs = int32_t(clock);
  const Vector3 d = DirectionCodec::Decode(in + 7);
  const float w = float(double(GetBig(in + 10, 2)) / kCode16 * 2.0 - 1.0);
  // Restores the length of the vector part from w: 0.6 gives 0.8. The max keeps a rounding error
  // near w = 1 from reaching the root as a negative number.
  const float h = std::sqrt(std::max(0.0f, 1.0f - w * w));
  m.rotation = {d.x * h, d.y * h, d.z * h, w};
  m.start = {Position(uint32_t(GetBig(in + 12, 3))), Height(uint32_t(GetBig(in + 15, 2))),
             Position(uint32_t(GetBig(in + 17, 3)))};
  const uint64_t v = GetBig(in + 20, 5);
  // The masks cut off the bits of the neighbouring components.
  m.velocity = {Speed(uint32_t(v >> 26) & kCode14, kCode14), Speed(uint32_t(v >> 14) & kCode12, kCode12),
                Speed(uint32_t(v) & kCode14, kCode14)};
  out = m;
  return true;
}

void EncodeTireLossMessage(const TireLossMessage& m, uint8_t out[kTireLossMessageSize]) {
  out[0] = kTireLossMessageType;
  out[1] = kTireLossMessageSubtype;
  out[2] = m.playerIndex;
  // Written unchecked: a wheel above 3 would be refused by the decoder.
  out[3] = m.wheel;
}

bool DecodeTireLossMessage(std::span<const uint8_t> bytes, TireLossMessage& out) {
  if (bytes.size() != kTireLossMessageSize || bytes[0] != kTireLossMessageType ||
      bytes[1] != kTireLossMessageSubtype || bytes[3] > 3)
    return false;
  out = {bytes[2], bytes[3]};
  return true;
}

}  // namespace vv
