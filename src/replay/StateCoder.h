#pragma once

// Builds channels from their descriptors and does the work they share:
// class tables, the choice of a class per component, and the writing and
// reading of one component with its selector.

#include <cstdint>

#include "replay/ClassTable.h"
#include "replay/FieldDescriptor.h"
#include "replay/Quantiser.h"

namespace vv {

class BitStream;
class RotationChannel;
class ScalarChannel;
class VectorChannel;

namespace StateCoder {

void InitFloat(const FieldDescriptor& field, ScalarChannel& channel);
void InitVector3(const FieldDescriptor& x, const FieldDescriptor& y, const FieldDescriptor& z,
                 VectorChannel& channel);
void InitVector3(const FieldDescriptor (&axes)[3], VectorChannel& channel);
void InitRotation(RotationChannel& channel, int32_t directionBudget, int32_t wWidth,
                  const int32_t directionClasses[6], const int32_t wClasses[6]);
void InitRotation(const RotationDescriptor& rotation, RotationChannel& channel);

// Classes starting with 0 are derived from the full width W; K stops one
// short of the first zero class and S is the bit length of K + 2. The
// stream format depends on both quirks.
void BuildClassTable(const int32_t classes[6], int fullWidth, ClassTable& table);
// After quantising into `scratch`: the code for the difference to the
// running value, which then takes the scratch value.
void ChooseClass(ClassTable& table, const Quantiser& scratch, Quantiser& running);

// Bits the component's code costs, an absolute code never less than W.
int Cost(const ClassTable& table);
void WriteComponent(BitStream& stream, ClassTable& table, const Quantiser& running);
// False for a selector no writer makes; a difference that leaves the
// levels stops at the nearer end.
bool ReadComponent(BitStream& stream, ClassTable& table, Quantiser& running);

// A channel of `count` components: the flag bit (1 when the codes cost less
// than absolute values), then each component.
void WriteComponents(BitStream& stream, ClassTable* tables, const Quantiser* running, int count);
// False once the stream has failed or holds bits no writer makes; the
// stream is then marked failed.
bool ReadComponents(BitStream& stream, ClassTable* tables, Quantiser* running, int count);

}  // namespace StateCoder
}  // namespace vv
