#pragma once

// A recorded 3-D vector: three quantised axes, each with its own classes,
// behind one flag bit.

#include "core/Vector3.h"
#include "replay/ClassTable.h"
#include "replay/Vec3Quantiser.h"

namespace vv {

class BitStream;

class VectorChannel {
 public:
  void Clear();
  void Encode(const Vector3& value);
  void Repeat();
  Vector3 Decode() const { return running.Dequantise(); }
  void Write(BitStream& stream);
  bool Read(BitStream& stream);

  ClassTable tables[3];
  Vec3Quantiser scratch;
  Vec3Quantiser running;
};

}  // namespace vv
