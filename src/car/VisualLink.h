#pragma once

#include <cstdint>

#include "core/Vector3.h"

namespace vv {

// Every mesh of a car, and the driver's, points at one (a loose wheel's
// tire at its wheel's own): the race view samples the track's light under
// the centre when the moved byte is set.
struct VisualLink {
  uint8_t moved = 1;
  uint8_t ambient = 255;
  uint8_t sun = 255;
  uint8_t spare = 0;
  Vector3 centre;
};

}  // namespace vv
