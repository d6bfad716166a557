#pragma once

#include "core/Vector3.h"
#include "physics/BoxShape.h"

namespace vv {

// What a body's `shape` points to: its whole box, the two further boxes of a
// compound body (a car's lower and upper hull), and its inertia per unit of
// mass. Shared by every collision test; the body's mass scales the inertia.
struct BodyShape {
  int userWord = 0;                   // not read by the collision code
  const BoxShape* extraBoxes = nullptr;  // two boxes, one after the other; compound bodies only
  BoxShape box;                       // the whole box
  Vector3 unitInertia;                // diagonal per unit mass
  float unitInertiaSpare = 0.0f;
  Vector3 unitInertiaInverse;         // its reciprocals
  float unitInertiaInverseSpare = 0.0f;

  // Stores the diagonal and its reciprocals and zeroes the spare words.
  void SetUnitInertia(const Vector3& diagonal);

  // The diagonal of a solid box per unit mass from its half extents:
  // (size² + size²) / 12 over the two other full sizes.
  static Vector3 BoxUnitInertia(const Vector3& halfExtents);
};

}  // namespace vv
