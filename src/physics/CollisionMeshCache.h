#pragma once

// One caller's memory of the collision mesh around it: the leaves a walk of
// the tree over a grid range somewhat wider than the caller's last query
// reaches, in walk order, with what each leaf asks of a query's range for
// the walk to reach it. A query inside that range lists the same leaves in
// the same order as a walk of the tree would, so its answer is the mesh's
// own; a query outside it first fills it anew around that query, reaching
// further ahead the way the queries have been moving. A car keeps one for
// its wheel probes and one for its body: it moves a few centimetres a step,
// and most of a query that finds one triangle or none was the walk.

#include <cstdint>
#include <span>
#include <vector>

#include "physics/CollisionMesh.h"

namespace vv {

class CollisionMeshCache {
 public:
  // A leaf the wide walk reached: the walk reaches it for a query range
  // qmin..qmax when, on every axis, qmin <= needLow and qmax >= needHigh.
  struct Leaf {
    TreeLeaf leaf;
    GridRegion region;
    int64_t needLow[3];
    int64_t needHigh[3];
  };

  // Whether a query of `mask` over qmin..qmax can be answered from here,
  // after filling the memory anew around it where it lies outside. False
  // when the wide walk outgrew the walk's fixed stack: the mesh's own query
  // must answer.
  // A fill reaches ahead of the query only when `ahead` (the world
  // triangles' gathers, which reach ahead themselves, fill without).
  bool Prepare(const CollisionMesh& mesh, uint32_t mask, const int64_t qmin[3], const int64_t qmax[3],
               bool ahead = true);

  const std::vector<Leaf>& leaves() const { return leaves_; }
  // The triangles of all the leaves kept: with fewer leaves than a query
  // lists and no more triangles than it looks at, no query from here can
  // reach its limits.
  int64_t triangleCount() const { return triangles_; }
  // How many times the memory was filled (for tests and benchmarks).
  int fills() const { return fills_; }

  // Closer in, the triangles themselves: those of `mask` selected with
  // these surfaces whose world bounds touch a box somewhat wider than the
  // query's, in world units with their bounds and leaves, in the walk's
  // order. A query over the world box lo..hi inside that box, whose limits
  // no walk over the wider box could reach, finds every triangle it could
  // want among them, in the tree's order: those whose bounds touch its box
  // in leaves its walk reaches and its leaf filter passes, without a walk,
  // a decode or the grid filters. Near answers whether they can serve such
  // a query, after gathering them anew (from the kept leaves) around it
  // where it lies outside; false when the mesh's own query must answer.
  struct NearTriangle {
    CollisionTriangle triangle;
    Vector3 lo, hi;
    uint32_t leaf;  // its leaf in leaves()
    SweepFace face;  // for the sweeps: worked out once a gather, not every query
  };
  bool Near(const CollisionMesh& mesh, std::span<const PhysicsSurface> surfaces, uint32_t mask, const Vector3& lo,
            const Vector3& hi, int limit);
  const std::vector<NearTriangle>& nearTriangles() const { return near_; }
  int nearFills() const { return nearFills_; }

  // How far the filled range reaches beyond the query on each side, and
  // ahead of it by so many steps of its last move (a move counted at most
  // the margin a step).
  static constexpr float kMarginMetres = 2.0f;
  static constexpr int kStepsAhead = 24;

 private:
  void Fill(const CollisionMesh& mesh, uint32_t mask, const int64_t qmin[3], const int64_t qmax[3], bool ahead);

  uint64_t meshSerial_ = 0;  // 0: empty
  uint32_t mask_ = 0;
  int64_t low_[3] = {};
  int64_t high_[3] = {};
  int64_t last_[3] = {};  // the last query's minimum
  bool overflowed_ = false;
  int fills_ = 0;
  int64_t triangles_ = 0;
  std::vector<Leaf> leaves_;
  // The gathered triangles: for which mesh, mask and surface table, within
  // which box, and how many leaves and triangles the walk over that box
  // reaches (nearSerial_ 0: none gathered).
  void GatherNear(const CollisionMesh& mesh, std::span<const PhysicsSurface> surfaces, uint32_t mask,
                  const Vector3& lo, const Vector3& hi);
  uint64_t nearSerial_ = 0;
  uint32_t nearMask_ = 0;
  const PhysicsSurface* nearSurfaces_ = nullptr;
  size_t nearSurfaceCount_ = 0;
  Vector3 nearLo_, nearHi_, nearLast_;
  int nearLeafFill_ = 0;  // the fill of the leaves they come from
  int nearLeaves_ = 0;
  int64_t nearReached_ = 0;
  int nearFills_ = 0;
  std::vector<NearTriangle> near_;
};

}  // namespace vv
