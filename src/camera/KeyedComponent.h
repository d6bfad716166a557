#pragma once

// What the position, target and zoom components share: the current key
// and its fraction towards the next, and the step time of the running
// update, all written by the camera around each update, and the owner.

#include <cstdint>

#include "camera/CameraPool.h"

namespace vv {

class KeyedComponent : public CameraPoolObject {
 public:
  void SetOwner(void* owner) { owner_ = owner; }

  int32_t key = 0;
  float fraction = 0.0f;  // 0..1 between key and key + 1
  float dt = 0.0f;        // 0 outside an update

 protected:
  void* owner_ = nullptr;
};

}  // namespace vv
