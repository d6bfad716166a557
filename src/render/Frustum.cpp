#include "render/Frustum.h"

#include <algorithm>

namespace vv {

void Frustum::Setup(const Matrix4& cameraWorld, Frustum& frustum, const FrustumBounds& b) {
  // Planes in the camera's own space (x right, y up, z forward); edges given
  // in either order bound the same volume.
  const float left = std::min(b.left, b.right), right = std::max(b.left, b.right);
  const float bottom = std::min(b.bottom, b.top), top = std::max(b.bottom, b.top);
  Plane local[kPlaneCount];
  if (b.orthographic) {
    local[kLeft] = {{1, 0, 0}, -left};
    local[kRight] = {{-1, 0, 0}, right};
    local[kBottom] = {{0, 1, 0}, -bottom};
    local[kTop] = {{0, -1, 0}, top};
  } else {
    // The side planes pass through the eye and the edges at the near plane.
    const float n = b.nearZ;
    local[kLeft] = {{n, 0, -left}, 0};
    local[kRight] = {{-n, 0, right}, 0};
    local[kBottom] = {{0, n, -bottom}, 0};
    local[kTop] = {{0, -n, top}, 0};
  }
  local[kNear] = {{0, 0, 1}, -b.nearZ};
  local[kFar] = {{0, 0, -1}, b.farZ};

  // A world point w is p = w x view in camera space, so n . p + d becomes
  // (view's rows 0-2 . n) . w + (view's translation . n + d).
  Matrix4 view;
  Matrix4::GetInverseAffine(cameraWorld, view);
  for (int i = 0; i < kPlaneCount; ++i) {
    const Vector3& n = local[i].normal;
    frustum.planes[i].normal = {view.Row(0).Dot(n), view.Row(1).Dot(n), view.Row(2).Dot(n)};
    frustum.planes[i].d = view.Row(3).Dot(n) + local[i].d;
  }
}

bool Frustum::TestBox(const Frustum& frustum, const Vector3& boxMin, const Vector3& boxMax) {
  for (const Plane& p : frustum.planes) {
    // The corner furthest along the plane's normal: when even it is
    // outside, the whole box is.
    const Vector3 corner{p.normal.x >= 0 ? boxMax.x : boxMin.x, p.normal.y >= 0 ? boxMax.y : boxMin.y,
                         p.normal.z >= 0 ? boxMax.z : boxMin.z};
    if (p.normal.Dot(corner) + p.d < 0) return false;
  }
  return true;
}

}  // namespace vv
