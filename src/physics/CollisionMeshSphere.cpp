#include <bit>
#include <cmath>
#include <cstdint>

#include "physics/CollisionMesh.h"
#include "physics/CollisionMeshTree.h"

namespace vv {

namespace {

// The bit-level estimate of 1/sqrt(x) refined by two Newton steps: the
// sweep's face normals are normalised this way, and hits depend on it.
float InverseSqrtEstimate(float x) {
  float y = std::bit_cast<float>(0x5f3759dfu - (std::bit_cast<uint32_t>(x) >> 1));
  y = y * (1.5f - 0.5f * x * y * y);
  y = y * (1.5f - 0.5f * x * y * y);
  return y;
}

}  // namespace

bool CollisionMesh::OverlapSphere(SphereContact& result, const CollisionTriangle* triangles, int count,
                                  const Vector3& centre, float radius, bool wantNormal) {
  for (int i = 0; i < count; ++i) {
    const CollisionTriangle& t = triangles[i];
    Vector3 e1 = t.vertices[1] - t.vertices[0], e2 = t.vertices[2] - t.vertices[0];
    Vector3 closest;
    if (PointTriangleDistanceSquared(centre, e1, e2, closest, t.vertices[0]) > radius * radius) continue;
    result.point = closest;
    result.faceNormal = e1.Cross(e2).Normalized();
    result.surfaceId = uint8_t(t.surfaceId);
    if (wantNormal) {
      Vector3 away = centre - closest;
      result.normal = away.LengthSquared() <= 1e-6f ? result.faceNormal : away.Normalized();
    }
    return true;
  }
  return false;
}

namespace {

using mesh_tree::MaxOf;
using mesh_tree::MinOf;

float MaxAbs(const Vector3& v) { return MaxOf(std::fabs(v.x), MaxOf(std::fabs(v.y), std::fabs(v.z))); }

// Whether the triangle's bounds meet lo..hi; a NaN anywhere leaves the
// triangle to the full tests.
[[gnu::always_inline]] inline bool BoundsMeet(const Vector3* v, const Vector3& lo, const Vector3& hi) {
  for (int a = 0; a < 3; ++a) {
    if (v[0][a] < lo[a] && v[1][a] < lo[a] && v[2][a] < lo[a]) return false;
    if (v[0][a] > hi[a] && v[1][a] > hi[a] && v[2][a] > hi[a]) return false;
  }
  return true;
}

// The same for one edge of it.
[[gnu::always_inline]] inline bool EdgeBoundsMeet(const Vector3& a, const Vector3& b, const Vector3& lo,
                                                  const Vector3& hi) {
  for (int i = 0; i < 3; ++i)
    if ((a[i] < lo[i] && b[i] < lo[i]) || (a[i] > hi[i] && b[i] > hi[i])) return false;
  return true;
}

SweepFace FaceOf(const CollisionTriangle& triangle) {
  const Vector3* v = triangle.vertices;
  SweepFace face;
  face.normal = (v[1] - v[0]).Cross(v[2] - v[0]);
  face.unit = face.normal * InverseSqrtEstimate(face.normal.Dot(face.normal));
  face.offset = face.unit.Dot(v[0]);
  return face;
}

// The sweep against each triangle's face as `faceOf(i)` gives it.
template <typename FaceOfIndex>
bool Sweep(SphereContact& result, const Segment& motion, float radius, float& distance, bool wantNormal,
           const CollisionTriangle* triangles, int count, FaceOfIndex&& faceOf) {
  const Vector3& s = motion.start;
  const Vector3& d = motion.direction;
  if (d.LengthSquared() < 0.001f) {
    bool hit = CollisionMesh::OverlapSphere(result, triangles, count, s, radius, wantNormal);
    if (hit) distance = 0.0f;
    return hit;
  }
  // Every touch, on a face or an edge, lies within the radius of the swept
  // segment (as far as `distance` reaches along it), so a triangle whose
  // bounds stay clear of the segment's bounds widened by the radius cannot
  // be touched. The margin is centimetres where the tests' rounding is a
  // fraction of a millimetre even a kilometre out, so the answer is the one
  // the full tests give; most of a car's triangles lie under the other
  // wheels and are passed over here. A distance with no end widens the
  // bounds to everything.
  const Vector3 end = s + d * distance;
  const float reach = radius + 0.05f + 1e-4f * (MaxAbs(s) + MaxAbs(d) + MaxAbs(end));
  Vector3 sweptLo, sweptHi;
  for (int a = 0; a < 3; ++a) {
    sweptLo[a] = MinOf(s[a], end[a]) - reach;
    sweptHi[a] = MaxOf(s[a], end[a]) + reach;
  }
  bool hit = false, edgeHit = false;
  for (int i = 0; i < count; ++i) {
    const CollisionTriangle& tri = triangles[i];
    const Vector3* v = tri.vertices;
    if (!BoundsMeet(v, sweptLo, sweptHi)) continue;
    const SweepFace& face = faceOf(i);
    if (!(face.normal.Dot(d) < 0.0f)) continue;  // only while moving against the face
    const Vector3& unit = face.unit;
    float t = (face.offset + radius - unit.Dot(s)) / unit.Dot(d);
    if (!(t >= 0.0f && t < distance)) continue;
    Vector3 touch = s + d * t - unit * radius;
    if (PointInTriangle(v[0], touch, v[1], v[2])) {
      result.point = touch;
      result.normal = result.faceNormal = unit;
      result.surfaceId = uint8_t(tri.surfaceId);
      distance = t;
      hit = true;
      edgeHit = false;
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      if (tri.edgeFlags & (1 << k)) continue;
      // As for the whole triangle: an edge clear of the swept bounds cannot
      // be touched. Of a triangle next to the one under the probe, only
      // the edge they share usually comes near.
      const Vector3& e0 = v[k];
      const Vector3& e1 = v[(k + 1) % 3];
      if (!EdgeBoundsMeet(e0, e1, sweptLo, sweptHi)) continue;
      Segment edge{e0, e1 - e0};
      Vector3 point;
      if (RayCylinderIntersect(edge, Ray{s, d}, point, distance, radius)) {
        result.point = point;
        result.faceNormal = unit;
        result.surfaceId = uint8_t(tri.surfaceId);
        hit = true;
        edgeHit = true;
      }
    }
  }
  if (wantNormal && edgeHit) result.normal = (s + d * distance - result.point).Normalized();
  return hit;
}

}  // namespace

void CollisionMesh::PrepareSweepFaces(const CollisionTriangle* triangles, int count, SweepFace* faces) {
  for (int i = 0; i < count; ++i) faces[i] = FaceOf(triangles[i]);
}

bool CollisionMesh::SweepSphere(SphereContact& result, const Segment& motion, float radius, float& distance,
                                bool wantNormal, const CollisionTriangle* triangles, int count) {
  // A face is worked out only for a triangle that gets so far.
  SweepFace face;
  return Sweep(result, motion, radius, distance, wantNormal, triangles, count, [&](int i) -> const SweepFace& {
    face = FaceOf(triangles[i]);
    return face;
  });
}

bool CollisionMesh::SweepSphere(SphereContact& result, const Segment& motion, float radius, float& distance,
                                bool wantNormal, const CollisionTriangle* triangles, const SweepFace* faces,
                                int count) {
  return Sweep(result, motion, radius, distance, wantNormal, triangles, count,
               [&](int i) -> const SweepFace& { return faces[i]; });
}

}  // namespace vv
