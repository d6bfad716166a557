#pragma once

// A recorded orientation: direction components, signs and w, each with its
// own class table, behind one flag bit.

#include "core/Quaternion.h"
#include "replay/ClassTable.h"
#include "replay/RotationQuantiser.h"

namespace vv {

class BitStream;

class RotationChannel {
 public:
  // Codes absolute, the running value the identity.
  void Clear();
  void Encode(const Quaternion& value);
  void Repeat();
  Quaternion Decode() const { return running.Dequantise(); }
  void Write(BitStream& stream);
  bool Read(BitStream& stream);

  ClassTable tables[4];
  RotationQuantiser scratch;
  RotationQuantiser running;
};

}  // namespace vv
