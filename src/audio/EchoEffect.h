#pragma once

// The echo effect of the audio output, freed before the output closes.
// Program-wide (RefCounted); start-up installs the implementation.

#include "core/RefCounted.h"

namespace vv {

class EchoEffect : public RefCounted<EchoEffect> {
 public:
  virtual ~EchoEffect() = default;
  virtual void Free() = 0;
};

}  // namespace vv
