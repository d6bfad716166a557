#include <cmath>

#include "physics/CollisionMesh.h"
#include "physics/CollisionMeshTree.h"

namespace vv {

using namespace mesh_tree;

namespace {

// Möller-Trumbore against the decoded triangles, keeping the accepted hit.
class RayTest {
 public:
  RayTest(const CollisionMesh& mesh, const RayQuery& query, const Vector3& origin, const Vector3& direction)
      : mesh_(mesh), query_(query), origin_(origin), direction_(direction), limit_(query.maxLength) {}

  // Tests one triangle; true when it is accepted (and becomes the hit).
  bool Test(const MeshTriangle& triangle) {
    Vector3 v0 = mesh_.VertexPosition(triangle.vertices[0]);
    Vector3 e1 = mesh_.VertexPosition(triangle.vertices[1]) - v0;
    Vector3 e2 = mesh_.VertexPosition(triangle.vertices[2]) - v0;
    Vector3 p = direction_.Cross(e2);
    float det = e1.Dot(p);
    if (query_.frontOnly ? !(det >= 1e-6f) : !(std::fabs(det) >= 1e-6f)) return false;
    Vector3 s = origin_ - v0;
    float u = s.Dot(p) / det;
    if (!(u >= 0.0f && u <= 1.0f)) return false;
    Vector3 q = s.Cross(e1);
    float v = direction_.Dot(q) / det;
    if (!(v >= 0.0f && u + v <= 1.0f)) return false;
    float t = e2.Dot(q) / det;
    if (!(t > 0.0f && t < limit_)) return false;
    limit_ = t;
    u_ = u;
    v_ = v;
    triangle_ = triangle;
    hit_ = true;
    return true;
  }

  // Tests triangles in order; true when the cast is over (a hit with
  // nearest off).
  bool TestAll(const MeshTriangle* triangles, int count, uint32_t mask) {
    for (int i = 0; i < count; ++i) {
      if (!TriangleSelected(triangles[i], query_.surfaces, mask)) continue;
      if (Test(triangles[i]) && !query_.nearest) return true;
    }
    return false;
  }

  bool Finish(RayHit* hit) const {
    if (!hit_) return false;
    if (!hit) return true;
    hit->distance = limit_;
    hit->surfaceId = triangle_.surfaceId;
    Vector3 v[3];
    for (int k = 0; k < 3; ++k) v[k] = mesh_.VertexPosition(triangle_.vertices[k]);
    if (query_.wantNormal) hit->normal = (v[1] - v[0]).Cross(v[2] - v[0]).Normalized();
    if (query_.wantTriangle) {
      for (int k = 0; k < 3; ++k) hit->triangle[k] = v[k];
    }
    if (query_.wantValues) {
      // Only flagged triangles carry the two words after x, y and z.
      float w[3] = {1.0f - u_ - v_, u_, v_};
      hit->value1 = hit->value2 = 0.0f;
      if (triangle_.triangleFlags & 1) {
        for (int k = 0; k < 3; ++k) {
          hit->value1 += w[k] * (float(LoadLE16(triangle_.vertices[k] + 6)) / 65535.0f);
          hit->value2 += w[k] * (float(LoadLE16(triangle_.vertices[k] + 8)) / 65535.0f);
        }
      }
    }
    return true;
  }

 private:
  const CollisionMesh& mesh_;
  const RayQuery& query_;
  Vector3 origin_, direction_;
  float limit_;
  float u_ = 0.0f, v_ = 0.0f;
  MeshTriangle triangle_;
  bool hit_ = false;
};

// Whether the ray can pass through the region's box (grown by one grid unit
// on each side): slab entry distances, the largest of which must put the
// ray inside the other two slabs. A ray starting inside passes.
bool RayRegionTest(const CollisionMesh& mesh, const GridRegion& region, const Vector3& origin,
                   const Vector3& direction) {
  Vector3 lo, hi;
  for (int a = 0; a < 3; ++a) {
    lo[a] = float(int64_t(region.min[a]) - 1) * mesh.gridToWorld[a];
    hi[a] = float(int64_t(region.max[a]) + 1) * mesh.gridToWorld[a];
  }
  int entryAxis = -1;
  float entry = 0.0f;
  for (int a = 0; a < 3; ++a) {
    float magnitude = std::fabs(direction[a]);
    float inverse = magnitude <= 1e-9f ? 1e9f : 1.0f / magnitude;
    float outside;
    if (origin[a] < lo[a]) {
      if (direction[a] < 0.0f) return false;
      outside = lo[a] - origin[a];
    } else if (origin[a] > hi[a]) {
      if (direction[a] > 0.0f) return false;
      outside = origin[a] - hi[a];
    } else {
      continue;
    }
    float distance = outside * inverse;
    if (entryAxis < 0 || distance > entry) {
      entry = distance;
      entryAxis = a;
    }
  }
  if (entryAxis < 0) return true;
  for (int a = 0; a < 3; ++a) {
    if (a == entryAxis) continue;
    float x = origin[a] + entry * direction[a];
    if (x < lo[a] || x > hi[a]) return false;
  }
  return true;
}

// The grid range of the ray's segment, widened by one unit.
bool RayBox(const CollisionMesh& mesh, const RayQuery& query, const Vector3& origin, const Vector3& direction,
            int64_t qmin[3], int64_t qmax[3]) {
  Vector3 end = origin + direction * query.maxLength;
  Vector3 lo{std::fmin(origin.x, end.x), std::fmin(origin.y, end.y), std::fmin(origin.z, end.z)};
  Vector3 hi{std::fmax(origin.x, end.x), std::fmax(origin.y, end.y), std::fmax(origin.z, end.z)};
  return mesh.QuantiseBox(lo, hi, 1, qmin, qmax);
}

}  // namespace

bool CollisionMesh::CastRay(const RayQuery& query, const Vector3& origin, const Vector3& direction, RayHit* hit,
                            uint32_t mask) const {
  int64_t qmin[3], qmax[3];
  if (!IsLoaded() || !RayBox(*this, query, origin, direction, qmin, qmax)) return false;
  // The listed leaves' triangles in list order, each tested as it is
  // decoded: no list and no decoded block are made (and zero-filled) first.
  RayTest test(*this, query, origin, direction);
  ForEachListedTriangle(*this, qmin, qmax, mask, [](const GridRegion&) { return true; }, kMaxRayTriangles,
                        [&](const MeshTriangle& triangle) {
                          if (!TriangleSelected(triangle, query.surfaces, mask)) return true;
                          return !(test.Test(triangle) && !query.nearest);
                        });
  return test.Finish(hit);
}

bool CollisionMesh::CastRayEx(const RayQuery& query, const Vector3& origin, const Vector3& direction, RayHit* hit,
                              uint32_t mask) const {
  int64_t qmin[3], qmax[3];
  if (!IsLoaded() || !RayBox(*this, query, origin, direction, qmin, qmax)) return false;
  RayTest test(*this, query, origin, direction);
  WalkTree(*this, qmin, qmax, mask,
           [&](const GridRegion& region) { return RayRegionTest(*this, region, origin, direction); },
           [&](const TreeLeaf& leaf, const GridRegion&) {
             MeshTriangle decoded[kMaxRunTriangles];
             int count = DecodeRun(leaf, kMaxRunTriangles, decoded);
             return !test.TestAll(decoded, count, mask);
           });
  return test.Finish(hit);
}

}  // namespace vv
