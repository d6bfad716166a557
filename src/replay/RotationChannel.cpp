/*
 * Records an orientation as four quantised components: Encode or Repeat picks the codes and moves
 * the running value on, Write sends the result, and Read rebuilds that value for Decode.
 */
#include "replay/RotationChannel.h"

#include "replay/StateCoder.h"

namespace vv {

void RotationChannel::Clear() {
  for (ClassTable& table : tables) {
    table.code = ClassTable::kAbsolute;
    table.lastDifference = 0;
  }
  running.Quantise(Quaternion{});
  scratch = running;
}

void RotationChannel::Encode(const Quaternion& value) {
  scratch.Quantise(value);
  for (int i = 0; i < 4; ++i) StateCoder::ChooseClass(tables[i], scratch[i], running[i]);
}

void RotationChannel::Repeat() {
  // The difference is then 0, so each component not marked absolute codes as unchanged.
  scratch = running;
  for (int i = 0; i < 4; ++i) StateCoder::ChooseClass(tables[i], scratch[i], running[i]);
}

void RotationChannel::Write(BitStream& stream) {
  StateCoder::WriteComponents(stream, tables, running.components, 4);
}

bool RotationChannel::Read(BitStream& stream) {
  return StateCoder::ReadComponents(stream, tables, running.components, 4);
}

}  // namespace vv
