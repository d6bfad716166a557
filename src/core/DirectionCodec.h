#pragma once

// A unit direction in three bytes: signs, and two of the three components
// of its octahedral form in 11 and 10 bits. The packed car state of replays
// and the network's driver ejection message carry directions this way; a
// pure function, so that the car and the replays share one codec.

#include <cstdint>

#include "core/Vector3.h"

namespace vv::DirectionCodec {

// Any vector; only its direction counts. A zero vector encodes as (0, 0, 1).
void Encode(const Vector3& direction, uint8_t out[3]);
// Unit length for every three bytes.
Vector3 Decode(const uint8_t in[3]);

}  // namespace vv::DirectionCodec
