#pragma once

// A car's state in the 51 bytes a network race sends of it (multi-byte
// fields big-endian unless noted; q(v, lo, hi, n) is v's level of n bits
// over lo..hi, clamped):
//    0 time, ms (LE; the sender's time stamp)
//    4 throttle x 255    5 brake x 255    6 handbrake x 255
//    7 steering x 127 (signed)    8 rpm (LE)
//   10 orientation direction (three-byte DirectionCodec)   13 w q(-1, 1, 16)
//   15 position x q(-1000, 1000, 24), y q(-50, 250, 16), z as x
//   23 velocity 14 + 12 + 14 bits over -100..100   28 spin, over -20..20
//   33 suspension x 255 per wheel   37 wheel spin q(-450, 450, 16) per wheel
//   45 wheel rate q(-10, 10, 8) per wheel   49 nitro x 255
//   50 flags: bits 0-2 gear + 1, 3 active, 4 reversing, 5 ejected,
//      6 alternate look, 7 resetting
// A second record of 19 bytes carries the damage.

#include <cstdint>

#include "game/GameReplay.h"

namespace vv {

class Car;

struct CarStateRecord {
  static constexpr int kBytes = 51;
  static constexpr int kDamageBytes = 19;
  static constexpr uint8_t kActive = 0x08, kReversing = 0x10, kEjected = 0x20, kAlternateLook = 0x40,
                           kResetting = 0x80;

  // A car out of the race clears only the active bit: the rest repeats the
  // last record. The ejected and reset bits are the network's own one-shot
  // marks of those events (the recorder keeps others).
  static void Pack(Car& car, const GameReplay::CarStateFlags& flags, uint8_t out[kBytes]);
  static void Apply(const uint8_t in[kBytes], Car& car);
  // Bytes 0-3 belong to the message that carries the record.
  static void PackDamage(const Car& car, uint8_t out[kDamageBytes]);
  static void UnpackDamage(const uint8_t in[kDamageBytes], Car& car);
};

}  // namespace vv
