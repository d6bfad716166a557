/*
 * Sends a float as the uint32_t with the same bytes, copied by memcpy because reading it through a
 * cast pointer would break the aliasing rules.
 */
#include "game/replication/ReplicatedValues.h"

#include <cstring>

namespace vv {

void FloatCodec::Write(BitStream& stream, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  stream.WriteInt(bits, 32);
}

float FloatCodec::Read(BitStream& stream) {
  const uint32_t bits = stream.ReadUnsigned(32);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace vv
