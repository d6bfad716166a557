/*
 * Fills in a shape's inertia per unit mass; no diagonal entry may be zero, since reciprocals are
 * stored.
 */
#include "physics/BodyShape.h"

namespace vv {

void BodyShape::SetUnitInertia(const Vector3& diagonal) {
  unitInertia = diagonal;
  unitInertiaInverse = {1.0f / diagonal.x, 1.0f / diagonal.y, 1.0f / diagonal.z};
  unitInertiaSpare = 0.0f;
  unitInertiaInverseSpare = 0.0f;
}

Vector3 BodyShape::BoxUnitInertia(const Vector3& halfExtents) {
  Vector3 size = halfExtents * 2.0f;
  float xx = size.x * size.x, yy = size.y * size.y, zz = size.z * size.z;
  // Half extents 1, 2, 3 give (16 + 36) / 12 = 4.33 about x.
  return {(yy + zz) / 12.0f, (xx + zz) / 12.0f, (xx + yy) / 12.0f};
}

}  // namespace vv
