#pragma once

// A view's volume as six planes taken from its view-projection matrix, for
// the per-view culling: boxes and spheres are tested only against the
// planes that still cut their parent (a plane mask), so the deeper a walk
// goes the fewer planes it tests. (The skid marks use the corner-point
// Frustum instead.)

#include <cstdint>

#include "core/Matrix4.h"
#include "core/Vector3.h"

namespace vv {

struct ViewFrustum {
  enum : int { kNear, kFar, kLeft, kRight, kTop, kBottom, kPlaneCount };
  static constexpr uint32_t kAllPlanes = 63;

  // A point p is inside when normal . p + distance >= 0.
  struct Plane {
    Vector3 normal;
    float distance = 0;
  };
  Plane planes[kPlaneCount];
  // The absolute values of each plane's four components.
  Plane absolute[kPlaneCount];

  // For row vectors (clip = p x M) with depth 0..1: near = column 2, far =
  // column 3 - column 2, left/right = column 3 +/- column 0, top/bottom =
  // column 3 -/+ column 1, each normalised.
  void SetFromMatrix(const Matrix4& viewProjection);

  // Whether a box (centre, half extents) survives the planes of `mask`;
  // `childMask` gets the planes that still cut it. A box touching a plane
  // from outside (distance exactly -extent) is kept.
  bool TestBox(const Vector3& centre, const Vector3& half, uint32_t mask, uint32_t& childMask) const {
    childMask = mask;
    for (int i = 0; i < kPlaneCount; ++i) {
      if (!(mask & (1u << i))) continue;
      const float d = planes[i].normal.Dot(centre) + planes[i].distance;
      const float r = absolute[i].normal.Dot(half);
      if (d < -r) return false;
      if (d > r) childMask &= ~(1u << i);
    }
    return true;
  }
  // The same rule for a sphere.
  bool TestSphere(const Vector3& centre, float radius, uint32_t mask, uint32_t& childMask) const {
    childMask = mask;
    for (int i = 0; i < kPlaneCount; ++i) {
      if (!(mask & (1u << i))) continue;
      const float d = planes[i].normal.Dot(centre) + planes[i].distance;
      if (d < -radius) return false;
      if (d > radius) childMask &= ~(1u << i);
    }
    return true;
  }
  // Signed distance from the near plane.
  float NearDistance(const Vector3& p) const { return planes[kNear].normal.Dot(p) + planes[kNear].distance; }
};

}  // namespace vv
