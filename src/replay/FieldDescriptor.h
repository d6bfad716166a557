#pragma once

// How one recorded float field is quantised and difference-coded: its range,
// its step (which fixes the full width W of an absolute value) and six
// difference widths, its classes. Classes starting with 0 are derived from W.
// The tables of the keyframe kinds are constants, so they need no start-up
// order.

#include <cstdint>

namespace vv {

struct FieldDescriptor {
  float min = 0.0f;
  float max = 1.0f;
  float step = 1.0f;
  int32_t classes[6] = {};
};

// A rotation: a direction of budget A (two components of (A - 3) / 2 bits
// and three sign bits) and w in B bits over [-1, 1].
struct RotationDescriptor {
  int32_t directionBudget = 24;
  int32_t wWidth = 16;
  int32_t directionClasses[6] = {};
  int32_t wClasses[6] = {};
};

}  // namespace vv
