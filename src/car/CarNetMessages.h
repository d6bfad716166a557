#pragma once

// The messages a car sends to the other machines of a network race when its
// driver is thrown out or it loses a tire, and their decoders for the
// network race. What arrives from a peer is checked before anything of it
// is used: a decoder refuses a message of the wrong size, kind or wheel.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/Quaternion.h"
#include "core/Vector3.h"

namespace vv {

inline constexpr uint8_t kEjectionMessageType = 107;
inline constexpr uint8_t kEjectionMessageSubtype = 23;
inline constexpr size_t kEjectionMessageSize = 25;
inline constexpr uint8_t kTireLossMessageType = 109;
inline constexpr uint8_t kTireLossMessageSubtype = 2;
inline constexpr size_t kTireLossMessageSize = 4;

// A thrown driver as the sender placed him: the launch rotation, the start
// of his first segment's frame and the base velocity.
struct EjectionMessage {
  uint8_t playerIndex = 0;  // the sender's player number - 1
  int32_t clockMs = 0;      // the sender car's clock
  Quaternion rotation;
  Vector3 start;
  Vector3 velocity;
};

struct TireLossMessage {
  uint8_t playerIndex = 0;
  uint8_t wheel = 0;  // 0 to 3
};

// Every field is clamped into its code range: x and z within +-10000 m,
// y within -100..100 m, velocities within +-100 m/s.
void EncodeEjectionMessage(const EjectionMessage& message, uint8_t out[kEjectionMessageSize]);
// False (and `out` untouched) unless the bytes are one ejection message.
bool DecodeEjectionMessage(std::span<const uint8_t> bytes, EjectionMessage& out);

void EncodeTireLossMessage(const TireLossMessage& message, uint8_t out[kTireLossMessageSize]);
// False unless the bytes are one tire-loss message naming a wheel 0 to 3.
bool DecodeTireLossMessage(std::span<const uint8_t> bytes, TireLossMessage& out);

}  // namespace vv
