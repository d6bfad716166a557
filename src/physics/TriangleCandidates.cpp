#include "physics/TriangleCandidates.h"

#include "physics/ObbWorldBounds.h"

namespace vv {

void TriangleCandidates::Refresh(const CollisionMesh& mesh, std::span<const PhysicsSurface> surfaces, uint32_t mask,
                                 const Vector3& lo, const Vector3& hi) {
  ++refreshes;
  mesh_ = &mesh;
  surfaces_ = surfaces.data();
  surfaceCount_ = surfaces.size();
  mask_ = mask;
  const Vector3 widen{margin_, margin_, margin_};
  const BoxShape region{(lo + hi) * 0.5f, (hi - lo) * 0.5f + widen};
  // The bounds as the gathering tests them, so that a box inside them has
  // every triangle it touches among those gathered.
  lo_ = region.centre - region.halfExtents;
  hi_ = region.centre + region.halfExtents;
  triangles_.resize(kCapacity);
  const int count = mesh.CollectTriangles(region, surfaces, triangles_.data(), kCapacity, mask);
  // A full buffer may have left triangles out.
  complete_ = count < kCapacity;
  triangles_.resize(complete_ ? size_t(count) : 0);
  faces_.resize(triangles_.size());
  CollisionMesh::PrepareSweepFaces(triangles_.data(), int(triangles_.size()), faces_.data());
}

int TriangleCandidates::CollideBox(const CollisionMesh& mesh, std::span<const PhysicsSurface> surfaces,
                                   const BoxShape& box, const Matrix4& matrix, uint32_t mask, CollisionTriangle* out,
                                   SweepFace* faces, int maxOut) {
  if (!mesh.IsLoaded() || maxOut <= 0) return 0;
  Vector3 centre, half;
  ObbWorldBounds(box, matrix, centre, half);
  const Vector3 lo = centre - half, hi = centre + half;
  // NaN bounds fail every test and gather afresh, as the mesh answers them.
  const bool inside = lo.x >= lo_.x && lo.y >= lo_.y && lo.z >= lo_.z && hi.x <= hi_.x && hi.y <= hi_.y &&
                      hi.z <= hi_.z;
  if (!inside || mesh_ != &mesh || surfaces_ != surfaces.data() || surfaceCount_ != surfaces.size() || mask_ != mask)
    Refresh(mesh, surfaces, mask, lo, hi);
  if (!complete_) {
    const int count = mesh.CollideBox(box, matrix, surfaces, out, maxOut, mask);
    CollisionMesh::PrepareSweepFaces(out, count, faces);
    return count;
  }
  int count = 0;
  for (size_t i = 0; i < triangles_.size() && count < maxOut; ++i) {
    if (!TriangleBoxOverlap(triangles_[i], box, matrix, centre, half)) continue;
    out[count] = triangles_[i];
    faces[count] = faces_[i];
    ++count;
  }
  return count;
}

}  // namespace vv
