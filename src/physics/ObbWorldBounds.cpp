/*
 * Bounds a rotated box by summing the reach of its three axes, with no corner visited.
 */
#include "physics/ObbWorldBounds.h"

#include <cmath>

namespace vv {

void ObbWorldBounds(const BoxShape& box, const Matrix4& matrix, Vector3& centre, Vector3& halfExtents) {
  centre = matrix.TransformPoint(box.centre);
  for (int axis = 0; axis < 3; ++axis) {
    // Half extents 2 and 1 turned 45 degrees reach 2 * 0.707 + 1 * 0.707 = 2.12.
    halfExtents[axis] = std::fabs(box.halfExtents.x * matrix.m[0][axis]) +
                        std::fabs(box.halfExtents.y * matrix.m[1][axis]) +
                        std::fabs(box.halfExtents.z * matrix.m[2][axis]);
  }
}

}  // namespace vv
