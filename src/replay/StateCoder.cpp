/*
 * Turns quantised levels into a compact bit stream and back. The Init functions set up a channel's
 * quantisers and class tables and end by clearing it. When writing, ChooseClass picks a code and
 * advances the running value, then WriteComponents compares costs and sends codes or absolute
 * values behind a flag bit. The reader mirrors this on its own tables and running values, so both
 * sides need the same descriptors and the same sequence of values.
 */
#include "replay/StateCoder.h"

#include "core/BitStream.h"
#include "replay/RotationChannel.h"
#include "replay/ScalarChannel.h"
#include "replay/VectorChannel.h"

namespace vv::StateCoder {

namespace {

// Scratch and running get the same width and range, because ChooseClass subtracts their raw
// levels.
void InitComponent(const FieldDescriptor& field, ClassTable& table, Quantiser& scratch, Quantiser& running) {
  const int width = FieldWidth(field.min, field.max, field.step);
  scratch.Init(width, field.min, field.max);
  running.Init(width, field.min, field.max);
  BuildClassTable(field.classes, width, table);
}

}  // namespace

void InitFloat(const FieldDescriptor& field, ScalarChannel& channel) {
  InitComponent(field, channel.table, channel.scratch, channel.running);
  // Comes last: Clear quantises 0, which needs the width and range set above.
  channel.Clear();
}

void InitVector3(const FieldDescriptor& x, const FieldDescriptor& y, const FieldDescriptor& z,
                 VectorChannel& channel) {
  const FieldDescriptor* axes[3] = {&x, &y, &z};
  for (int i = 0; i < 3; ++i) InitComponent(*axes[i], channel.tables[i], channel.scratch[i], channel.running[i]);
  channel.Clear();
}

void InitVector3(const FieldDescriptor (&axes)[3], VectorChannel& channel) {
  InitVector3(axes[0], axes[1], axes[2], channel);
}

void InitRotation(RotationChannel& channel, int32_t directionBudget, int32_t wWidth,
                  const int32_t directionClasses[6], const int32_t wClasses[6]) {
  static constexpr int32_t kDerived[6] = {};
  // Three bits of the budget go to the signs and the rest is halved, an odd bit being dropped: a
  // budget of 20 gives k = 8 and m = 255.
  const int k = (directionBudget - 3) / 2;
  const float m = float((1u << k) - 1u);
  for (int i = 0; i < 2; ++i) {
    channel.scratch[i].Init(k, 0.0f, m);
    channel.running[i].Init(k, 0.0f, m);
    // The tables take W = A although the components are written with k
    // bits: the costs, and so the flag bits, were fixed that way.
    BuildClassTable(directionClasses, directionBudget, channel.tables[i]);
  }
  channel.scratch[2].Init(3, 0.0f, 7.0f);
  channel.running[2].Init(3, 0.0f, 7.0f);
  // A full width of 1 leaves no usable class, so the signs are sent either unchanged or raw; they
  // are costed as 1 bit but written with 3.
  BuildClassTable(kDerived, 1, channel.tables[2]);
  channel.scratch[3].Init(wWidth, -1.0f, 1.0f);
  channel.running[3].Init(wWidth, -1.0f, 1.0f);
  BuildClassTable(wClasses, wWidth, channel.tables[3]);
  channel.Clear();
}

void InitRotation(const RotationDescriptor& rotation, RotationChannel& channel) {
  InitRotation(channel, rotation.directionBudget, rotation.wWidth, rotation.directionClasses, rotation.wClasses);
}

void BuildClassTable(const int32_t classes[6], int fullWidth, ClassTable& table) {
  int c[6];
  if (classes[0] != 0) {
    for (int i = 0; i < 6; ++i) c[i] = classes[i];
  } else {
    for (int i = 0; i < 6; ++i) {
      // A full width of 9 makes the step 1 and the classes 2 to 7. With 4, rounding repeats
      // widths, so they are bumped to 2, 3, 4 and then 0 once past the full width; the count below
      // becomes 2, leaving 4 unused, and the selector takes 3 bits.
      int n = RoundHalfEven(float(fullWidth - 3) * (1.0f / 6.0f) * float(i) + 2.0f);
      if (n > fullWidth) n = fullWidth;
      if (i > 0 && n <= c[i - 1]) n = c[i - 1] + 1;
      c[i] = n <= fullWidth ? n : 0;
    }
  }
  int count = 6;
  for (int i = 1; i < 6; ++i) {
    if (c[i] == 0) {
      count = i - 1;
      break;
    }
  }
  for (int i = 0; i < 6; ++i) table.classes[i] = uint8_t(c[i] < 0 ? 0 : c[i] > 32 ? 32 : c[i]);
  table.count = uint8_t(count);
  table.selectorWidth = uint8_t(BitLength(uint32_t(count + 2)));
  table.code = ClassTable::kAbsolute;
  table.chosenWidth = 0;
  table.lastDifference = 0;
  table.fullWidth = uint16_t(fullWidth);
}

void ChooseClass(ClassTable& table, const Quantiser& scratch, Quantiser& running) {
  const int32_t difference = int32_t(scratch.value - running.value);
  const uint32_t magnitude = difference < 0 ? 0u - uint32_t(difference) : uint32_t(difference);
  // One bit more than the magnitude, for the sign: 5 needs 4 bits, and so does -5.
  const int needed = 1 + BitLength(magnitude);
  table.lastDifference = difference;
  // The running value moves on even for an absolute code, since the write takes it from there.
  // Each encode needs its own write: a second one would replace a difference the reader never
  // received.
  running.value = scratch.value;
  // An absolute mark stays until the component is written, as the reader may have no matching
  // value to add a difference to.
  if (table.code & ClassTable::kAbsolute) return;
  if (difference == 0) {
    table.code = ClassTable::kUnchanged;
    return;
  }
  for (int j = 0; j < table.count; ++j) {
    if (table.classes[j] >= needed) {
      table.code = uint8_t(ClassTable::kFirstClass + j);
      table.chosenWidth = table.classes[j];
      return;
    }
  }
  table.code = ClassTable::kRaw;
}

int Cost(const ClassTable& table) {
  if (table.code & ClassTable::kAbsolute) return table.fullWidth;
  switch (table.code) {
    case ClassTable::kRaw:
      return table.fullWidth + table.selectorWidth;
    case ClassTable::kUnchanged:
      return table.selectorWidth;
    default:
      return table.selectorWidth + table.classes[table.code - ClassTable::kFirstClass];
  }
}

void WriteComponent(BitStream& stream, ClassTable& table, const Quantiser& running) {
  if (table.code & ClassTable::kAbsolute) {
    // Ends the absolute state; otherwise ChooseClass would return early on each later encode.
    table.code = ClassTable::kRaw;
    stream.WriteInt(running.value, running.width);
    return;
  }
  stream.WriteInt(table.code, table.selectorWidth);
  if (table.code == ClassTable::kRaw) {
    stream.WriteInt(running.value, running.width);
  } else if (table.code >= ClassTable::kFirstClass) {
    stream.WriteMasked(uint32_t(table.lastDifference), table.classes[table.code - ClassTable::kFirstClass]);
  }
}

bool ReadComponent(BitStream& stream, ClassTable& table, Quantiser& running) {
  if (table.code & ClassTable::kAbsolute) {
    table.code = ClassTable::kRaw;
    running.value = stream.ReadUnsigned(running.width);
    return true;
  }
  const uint32_t code = stream.ReadUnsigned(table.selectorWidth);
  if (code == ClassTable::kRaw) {
    table.code = uint8_t(code);
    running.value = stream.ReadUnsigned(running.width);
    return true;
  }
  if (code == ClassTable::kUnchanged) {
    table.code = uint8_t(code);
    table.lastDifference = 0;
    return true;
  }
  const uint32_t index = code - ClassTable::kFirstClass;
  // The subtraction is unsigned, so one comparison refuses every selector outside the classes.
  // Table and running value are still unchanged here.
  if (index >= table.count) return false;
  const int width = table.classes[index];
  const int32_t difference = stream.ReadSigned(uint32_t(width));
  // A reader out of step (or bad bits) can step past the levels: it then
  // decodes a wrong value, but one inside the field's range.
  const int64_t value = int64_t(running.value) + difference;
  const int64_t levels = int64_t(running.Levels());
  table.code = uint8_t(code);
  table.chosenWidth = uint8_t(width);
  table.lastDifference = difference;
  running.value = uint32_t(value < 0 ? 0 : value > levels ? levels : value);
  return true;
}

void WriteComponents(BitStream& stream, ClassTable* tables, const Quantiser* running, int count) {
  int cost = 0, full = 0;
  for (int i = 0; i < count; ++i) {
    cost += Cost(tables[i]);
    full += tables[i].fullWidth;
  }
  // A tie goes to absolute. With a full width of 9 and a 4-bit selector, a difference of 1 costs 4
  // + 2 = 6 and is coded; 20 needs class width 6, costs 10 and is sent absolute.
  const bool coded = cost < full;
  stream.WriteInt(coded ? 1u : 0u, 1);
  if (!coded)
    for (int i = 0; i < count; ++i) tables[i].code = ClassTable::kAbsolute;
  for (int i = 0; i < count; ++i) WriteComponent(stream, tables[i], running[i]);
}

bool ReadComponents(BitStream& stream, ClassTable* tables, Quantiser* running, int count) {
  if (stream.Failed()) return false;
  if (stream.ReadUnsigned(1) == 0)
    for (int i = 0; i < count; ++i) tables[i].code = ClassTable::kAbsolute;
  for (int i = 0; i < count; ++i) {
    if (!ReadComponent(stream, tables[i], running[i])) {
      stream.MarkFailed();
      return false;
    }
  }
  return !stream.Failed();
}

}  // namespace vv::StateCoder
