#pragma once

#include "core/Vector3.h"

namespace vv {

// A segment from `start` to start + `direction`.
struct Segment {
  Vector3 start;
  Vector3 direction;
};

// A ray from `origin` along `direction` (not normalised; the ray's
// parameter counts multiples of it).
struct Ray {
  Vector3 origin;
  Vector3 direction;
};

// Whether p lies in the triangle (a, b, c), edges included, judged by its
// projection onto the triangle's plane. Barycentric test without division.
bool PointInTriangle(const Vector3& a, const Vector3& p, const Vector3& b, const Vector3& c);

// Squared distance from `point` to the triangle {vertex, vertex + edge0,
// vertex + edge1}; `closest` receives the nearest point of the triangle.
float PointTriangleDistanceSquared(const Vector3& point, const Vector3& edge1, const Vector3& edge0,
                                   Vector3& closest, const Vector3& vertex);

// The point of the segment nearest to p.
void ClosestPointOnSegment(Vector3& out, const Vector3& p, const Segment& segment);

// First contact of a moving point with the capsule-like shape of the given
// radius around the segment (its start capped by a sphere, its end open).
// On a hit before tmax: tmax becomes the ray parameter of the hit, `point`
// the point of the axis (or the segment's start) touched, and the result is
// true.
bool RayCylinderIntersect(const Segment& segment, const Ray& ray, Vector3& point, float& tmax, float radius);

// In the x-y plane: solves aStart + t aDirection = bStart + u (bEnd - bStart).
// False when the directions are parallel (t and u untouched); otherwise t
// and u are written and the result is t > 0 and 0 < u < 1.
bool IntersectSegments2D(const Vector3& aStart, const Vector3& bStart, const Vector3& bEnd,
                         const Vector3& aDirection, float& t, float& u);

}  // namespace vv
