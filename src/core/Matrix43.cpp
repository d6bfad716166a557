/*
 * Moves a frame in place, turning all four rows before translating the last.
 */
#include "core/Matrix43.h"

namespace vv {

void Matrix43::Transform(Matrix43& frame, const Matrix4& matrix) {
  for (Vector3& row : frame.rows) row = matrix.TransformVector(row);
  frame.rows[3] += matrix.Translation();
}

}  // namespace vv
