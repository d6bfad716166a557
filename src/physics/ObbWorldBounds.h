#pragma once

#include "core/Matrix4.h"
#include "physics/BoxShape.h"

namespace vv {

// The axis-aligned world box around an oriented box: its centre is the box
// centre through the matrix (rows = axes, row 3 = position) and each half
// extent the sum over the box's axes of |half extent x axis component|.
void ObbWorldBounds(const BoxShape& box, const Matrix4& matrix, Vector3& centre, Vector3& halfExtents);

}  // namespace vv
