#pragma once

#include "core/Matrix4.h"
#include "core/Vector3.h"

namespace vv {

// A frame of four rows of three floats: the x, y and z axes and the position.
struct Matrix43 {
  Vector3 rows[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

  // Each row times the matrix's rotation part; the position row also gets
  // the matrix's translation.
  static void Transform(Matrix43& frame, const Matrix4& matrix);
};

}  // namespace vv
