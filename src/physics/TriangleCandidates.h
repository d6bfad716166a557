#pragma once

// The mesh triangles near a moving box, gathered once for a larger region
// and kept while the box stays inside it, so that a query made every step
// (a car's wheel probes) walks the mesh's tree only when the box has moved
// out. What a query gives is what CollisionMesh::CollideBox would give for
// the box, in the same order: the kept triangles come in the tree's walking
// order, which a larger region keeps, and each passes the same overlap
// test. With them come their sweep faces, worked out once.

#include <span>
#include <vector>

#include "physics/CollisionMesh.h"

namespace vv {

class TriangleCandidates {
 public:
  // The region gathered reaches this far beyond the box on every side.
  explicit TriangleCandidates(float margin = 3.0f) : margin_(margin) {}

  // The triangles overlapping the box (in the frame of `matrix`) with
  // their sweep faces, up to maxOut; returns the number written.
  int CollideBox(const CollisionMesh& mesh, std::span<const PhysicsSurface> surfaces, const BoxShape& box,
                 const Matrix4& matrix, uint32_t mask, CollisionTriangle* out, SweepFace* faces, int maxOut);

  // Forgets the region (the next query gathers afresh).
  void Clear() { mesh_ = nullptr; }

  // The times the region was gathered, for tests and benchmarks.
  int refreshes = 0;

 private:
  // The most triangles a region keeps; a region that would hold more is
  // queried straight from the mesh until the box leaves it.
  static constexpr int kCapacity = 256;

  void Refresh(const CollisionMesh& mesh, std::span<const PhysicsSurface> surfaces, uint32_t mask,
               const Vector3& lo, const Vector3& hi);

  float margin_;
  const CollisionMesh* mesh_ = nullptr;
  const PhysicsSurface* surfaces_ = nullptr;
  size_t surfaceCount_ = 0;
  uint32_t mask_ = 0;
  bool complete_ = false;
  Vector3 lo_, hi_;
  std::vector<CollisionTriangle> triangles_;
  std::vector<SweepFace> faces_;
};

}  // namespace vv
