/*
 * Records a 3-D vector axis by axis, with one choice for all three between codes and absolute
 * values; Encode or Repeat has to precede each Write, which sends the running value they set.
 */
#include "replay/VectorChannel.h"

#include "replay/StateCoder.h"

namespace vv {

void VectorChannel::Clear() {
  for (int i = 0; i < 3; ++i) {
    tables[i].code = ClassTable::kAbsolute;
    tables[i].lastDifference = 0;
  }
  running.Quantise(Vector3{});
  scratch = running;
}

void VectorChannel::Encode(const Vector3& value) {
  scratch.Quantise(value);
  for (int i = 0; i < 3; ++i) StateCoder::ChooseClass(tables[i], scratch[i], running[i]);
}

void VectorChannel::Repeat() {
  scratch = running;
  for (int i = 0; i < 3; ++i) StateCoder::ChooseClass(tables[i], scratch[i], running[i]);
}

void VectorChannel::Write(BitStream& stream) { StateCoder::WriteComponents(stream, tables, running.axes, 3); }

bool VectorChannel::Read(BitStream& stream) { return StateCoder::ReadComponents(stream, tables, running.axes, 3); }

}  // namespace vv
