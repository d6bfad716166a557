/*
 * Codes a single float against the value last sent: Encode or Repeat must run before each Write,
 * because they choose the code and advance the running value that Write sends.
 */
#include "replay/ScalarChannel.h"

#include "replay/StateCoder.h"

namespace vv {

void ScalarChannel::Clear() {
  table.code = ClassTable::kAbsolute;
  table.lastDifference = 0;
  running.Quantise(0.0f);
  // Only the level is copied; both quantisers already share width and range from InitFloat.
  scratch.value = running.value;
}

void ScalarChannel::Encode(float value) {
  scratch.Quantise(value);
  StateCoder::ChooseClass(table, scratch, running);
}

void ScalarChannel::Repeat() {
  scratch.value = running.value;
  StateCoder::ChooseClass(table, scratch, running);
}

void ScalarChannel::Write(BitStream& stream) { StateCoder::WriteComponents(stream, &table, &running, 1); }

bool ScalarChannel::Read(BitStream& stream) { return StateCoder::ReadComponents(stream, &table, &running, 1); }

}  // namespace vv
