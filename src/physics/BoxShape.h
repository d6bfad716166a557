#pragma once

#include "core/Vector3.h"

namespace vv {

// One collision box in its body's frame: the offset of its centre from the
// body's centre of mass, and its half extents along the body's axes.
struct BoxShape {
  Vector3 centre;
  Vector3 halfExtents;
};

}  // namespace vv
