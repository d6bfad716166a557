#pragma once

// An effect emitter placed at a track dummy (a smoke stack, a fountain):
// the emitter types of the effect settings name the dummies they take by a
// prefix of the dummy's name.
// Stand-in: the emitter types and their effects.

#include <cstdint>
#include <memory>
#include <string>

#include "core/Matrix4.h"

namespace vv {

class AmbientEmitter {
 public:
  // A new emitter of the first type whose prefix begins `name`, or none.
  static std::unique_ptr<AmbientEmitter> FindType(const std::string& name);
  // One firing attempt of each enabled effect layer.
  void Update() {}

  Matrix4 placement;
  int32_t word = 0;
};

inline std::unique_ptr<AmbientEmitter> AmbientEmitter::FindType(const std::string&) { return nullptr; }

}  // namespace vv
