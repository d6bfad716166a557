#pragma once

// Who hears of every blast the effects emit (car wrecks, destroyed
// objects): the race views install it to flash and shake the cameras
// near it. Null: nobody.

#include "core/Vector3.h"

namespace vv {

inline void (*blastHook)(const Vector3& position, float strength) = nullptr;

}  // namespace vv
