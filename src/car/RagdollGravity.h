#pragma once

// The gravity the thrown driver falls with, in m/s² along the world's y
// axis: -9.81 at the start; the aftertouch of a stunt flight may change it.
// The game owns the value and start-up installs it; while none is
// installed the rag-doll falls at kDefault.

#include "core/RefCounted.h"

namespace vv {

class RagdollGravity : public RefCounted<RagdollGravity> {
 public:
  static constexpr float kDefault = -9.81f;

  virtual ~RagdollGravity() = default;
  virtual float Get() const = 0;

  // The installed value, or kDefault.
  static float Current() {
    const RagdollGravity* g = Instance();
    return g ? g->Get() : kDefault;
  }
};

}  // namespace vv
