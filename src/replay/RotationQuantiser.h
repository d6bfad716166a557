#pragma once

// A rotation as its direction (two components and the signs) and w over
// [-1, 1]: components in the order direction 1, direction 2, signs, w.

#include "core/Quaternion.h"
#include "replay/Quantiser.h"

namespace vv {

struct RotationQuantiser {
  Quantiser components[4];

  Quantiser& operator[](int i) { return components[i]; }
  const Quantiser& operator[](int i) const { return components[i]; }
  // A zero vector part keeps both direction components 0.
  void Quantise(const Quaternion& q);
  // w, and the decoded direction scaled by sqrt(1 - w^2).
  Quaternion Dequantise() const;
};

}  // namespace vv
