/*
 * Turns a row-vector view-projection matrix into six inward-facing unit planes, and keeps each
 * plane's absolute components beside it so that TestBox gets a box's reach along a normal from one
 * dot product.
 */
#include "world/ViewFrustum.h"

#include <cmath>

namespace vv {

void ViewFrustum::SetFromMatrix(const Matrix4& m) {
  auto column = [&](int k) { return Plane{{m.m[0][k], m.m[1][k], m.m[2][k]}, m.m[3][k]}; };
  auto sum = [](const Plane& a, const Plane& b, float s) {
    return Plane{a.normal + b.normal * s, a.distance + b.distance * s};
  };
  const Plane c0 = column(0), c1 = column(1), c2 = column(2), c3 = column(3);
  // Depth starts at 0, so column 2 alone bounds the near side.
  planes[kNear] = c2;
  planes[kFar] = sum(c3, c2, -1);
  planes[kLeft] = sum(c3, c0, 1);
  planes[kRight] = sum(c3, c0, -1);
  planes[kTop] = sum(c3, c1, -1);
  planes[kBottom] = sum(c3, c1, 1);
  for (int i = 0; i < kPlaneCount; ++i) {
    Plane& p = planes[i];
    const float length = p.normal.Length();
    // A degenerate matrix leaves the plane as it is rather than dividing
    // by zero.
    if (length > 0) {
      p.normal = p.normal * (1 / length);
      p.distance /= length;
    }
    // Taken after the scaling, so reach and distance share one unit.
    absolute[i] = {{std::fabs(p.normal.x), std::fabs(p.normal.y), std::fabs(p.normal.z)}, std::fabs(p.distance)};
  }
}

}  // namespace vv
