#pragma once

// The rag-doll's gravity as the game keeps it: -9.81 m/s² until the
// aftertouch of a stunt flight writes another value.

#include "car/RagdollGravity.h"

namespace vv {

class GameRagdollGravity : public RagdollGravity {
 public:
  float Get() const override { return value; }
  float value = kDefault;
};

}  // namespace vv
