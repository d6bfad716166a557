#pragma once

// One particle as the particle system stores it: a camera-facing billboard
// stepped in 40 ms ticks, or a streak or shard whose path is computed in
// closed form from its launch. Copied by value into the view lists.

#include <cstdint>

#include "core/Vector3.h"

namespace vv {

struct ParticleRecord {
  // Billboard: the current position. Streak and shard: the launch position.
  Vector3 position;
  // Fraction of life: 0 at birth, dead at 1 (streak, shard: at launch).
  float age = 0;
  // Billboard: units per tick. Streak and shard: units per second.
  Vector3 velocity;
  // The age gained per second: one over the lifetime.
  float ageRate = 0;
  // Billboard: added to the velocity each tick. Streak and shard: units per
  // second squared.
  Vector3 acceleration;
  // Billboard: half the quad's side. Streak: half its width. Shard: its
  // scale, which also chooses its shape and tumble.
  float size = 0;
  // Atlas cell bounds (left, top, right, bottom) on the atlas's 16 x 16
  // grid; kAnimatedCell in the last byte animates a billboard.
  uint8_t cell[4] = {0, 0, 1, 1};
  // ARGB; the alpha byte is a billboard's peak opacity.
  uint32_t color = 0xFFFFFFFFu;
  // Billboard: size growth per tick in 1/4096 units (never shrinks).
  // Streak and shard: the low 16 bits of the tick counter at spawn.
  uint16_t grow = 0;
  // Billboard rotation, 1024 units per turn, and its change per tick.
  uint16_t angle = 0;
  int16_t angleSpeed = 0;
  // Billboard: fraction of life (x / 255) at which the opacity peaks, and
  // the velocity kept per tick (x / 255).
  uint8_t fadePeak = 0;
  uint8_t retention = 255;
};
static_assert(sizeof(ParticleRecord) == 64);

// The top bit of the cell word (the bottom byte's) animates a billboard
// through eight frames, four across and two down.
inline constexpr uint8_t kAnimatedCell = 0x80;

}  // namespace vv
