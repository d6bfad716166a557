#pragma once

// A camera's view volume as six world-space planes, for culling boxes.

#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "render/RenderTypes.h"

namespace vv {

struct Frustum {
  // A point p is on the inner side when normal . p + d >= 0.
  struct Plane {
    Vector3 normal;
    float d = 0;
  };
  enum { kLeft, kRight, kBottom, kTop, kNear, kFar, kPlaneCount };
  Plane planes[kPlaneCount];

  // The volume of a camera at cameraWorld (its third row looks forward)
  // with the given projection parameters, perspective or orthographic.
  static void Setup(const Matrix4& cameraWorld, Frustum& frustum, const FrustumBounds& bounds);
  // Whether the axis-aligned box reaches inside. Conservative: a box near
  // an edge of the volume but outside it may still pass, never the reverse.
  static bool TestBox(const Frustum& frustum, const Vector3& boxMin, const Vector3& boxMax);
};

}  // namespace vv
