/*
 * Rotates three row vectors in place, each independent of the others.
 */
#include "core/Matrix3.h"

namespace vv {

void Matrix3::MultiplyRotation(Matrix3& rows, const Matrix4& matrix) {
  for (Vector3& row : rows.rows) row = matrix.TransformVector(row);
}

}  // namespace vv
