#pragma once

// Three quantisers, one per axis, each from its own field.

#include "core/Vector3.h"
#include "replay/Quantiser.h"

namespace vv {

struct Vec3Quantiser {
  Quantiser axes[3];

  Quantiser& operator[](int i) { return axes[i]; }
  const Quantiser& operator[](int i) const { return axes[i]; }
  void Quantise(const Vector3& v) {
    axes[0].Quantise(v.x);
    axes[1].Quantise(v.y);
    axes[2].Quantise(v.z);
  }
  Vector3 Dequantise() const { return {axes[0].Dequantise(), axes[1].Dequantise(), axes[2].Dequantise()}; }
};

}  // namespace vv
