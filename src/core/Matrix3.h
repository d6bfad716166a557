#pragma once

#include "core/Matrix4.h"
#include "core/Vector3.h"

namespace vv {

// Three rows of three floats: a rotation without a position.
struct Matrix3 {
  Vector3 rows[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

  // The three rows times the matrix's rotation part, in place.
  static void MultiplyRotation(Matrix3& rows, const Matrix4& matrix);
};

}  // namespace vv
