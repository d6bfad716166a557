#include "physics/CollisionMeshCache.h"

#include <algorithm>
#include <cmath>

#include "physics/CollisionMeshTree.h"

namespace vv {

using namespace mesh_tree;

namespace {

// How far the gathered triangles' box reaches beyond the query's, and ahead
// of it by so many steps of its last move (a move counted at most the
// margin): a car at speed gathers again every twenty-odd steps. A gather
// costs about as much whatever its box (most of it is passing over the
// kept leaves' triangles), while a query only tests each gathered
// triangle's bounds: reaching far ahead makes gathers rarer for a few
// more bounds tests a query.
constexpr float kNearMarginMetres = 0.5f;
constexpr float kNearStepsAhead = 24.0f;

}  // namespace

bool CollisionMeshCache::Prepare(const CollisionMesh& mesh, uint32_t mask, const int64_t qmin[3],
                                 const int64_t qmax[3], bool ahead) {
  bool inside = meshSerial_ != 0 && meshSerial_ == mesh.serial && mask_ == mask;
  for (int a = 0; a < 3 && inside; ++a) inside = low_[a] <= qmin[a] && qmax[a] <= high_[a];
  if (!inside) Fill(mesh, mask, qmin, qmax, ahead);
  for (int a = 0; a < 3; ++a) last_[a] = qmin[a];
  return !overflowed_;
}

// WalkTree's walk over the wide range, without an end but its stack's: the
// walk of a query inside the range goes down a subset of the same branches
// in the same order, and keeps no more nodes pending than this one at the
// same node, so it reaches exactly the leaves whose conditions it meets.
void CollisionMeshCache::Fill(const CollisionMesh& mesh, uint32_t mask, const int64_t qmin[3],
                              const int64_t qmax[3], bool ahead) {
  ++fills_;
  const bool moving = ahead && meshSerial_ != 0 && meshSerial_ == mesh.serial;
  leaves_.clear();
  triangles_ = 0;
  overflowed_ = false;
  meshSerial_ = mesh.serial;
  mask_ = mask;
  for (int a = 0; a < 3; ++a) {
    // The margin in grid units, at least one; a scale no number can use
    // leaves the query's own range.
    const double widen = std::fabs(double(kMarginMetres) * double(mesh.worldToGrid[a]));
    const int64_t units = std::isfinite(widen) ? int64_t(std::min(widen, 65536.0)) + 1 : 0;
    const int64_t drift = moving ? std::clamp<int64_t>(qmin[a] - last_[a], -units, units) * kStepsAhead : 0;
    low_[a] = qmin[a] - units + std::min<int64_t>(drift, 0);
    high_[a] = qmax[a] + units + std::max<int64_t>(drift, 0);
  }

  struct Pending {
    uint32_t offset;
    GridRegion region;
    int64_t needLow[3];
    int64_t needHigh[3];
  };
  Pending stack[kMaxPendingNodes];
  int pending = 0;
  Pending at{0, mesh.RootRegion(), {INT64_MAX, INT64_MAX, INT64_MAX}, {INT64_MIN, INT64_MIN, INT64_MIN}};
  const uint32_t layers = mask << 2;
  for (;;) {
    const uint8_t* node = mesh.tree + at.offset;
    const uint32_t word0 = LoadLE32(node), word1 = LoadLE32(node + 4);
    bool descended = false;
    if ((layers & word0) != 0) {
      if (IsLeaf(word0)) {
        if (LeafCount(word1) != 0) {
          Leaf& leaf = leaves_.emplace_back(Leaf{{word0, word1, at.offset}, at.region, {}, {}});
          triangles_ += LeafCount(word1);
          std::copy(at.needLow, at.needLow + 3, leaf.needLow);
          std::copy(at.needHigh, at.needHigh + 3, leaf.needHigh);
        }
      } else {
        const uint32_t axis = NodeAxis(word0), child = ChildOffset(word0);
        const int32_t low = LowMaximum(word1), high = HighMinimum(word1);
        const bool wantLow = low_[axis] <= low, wantHigh = high_[axis] >= high;
        if (wantLow && wantHigh) {
          if (pending == kMaxPendingNodes) {
            overflowed_ = true;
            return;
          }
          Pending& p = stack[pending++];
          p = at;
          p.offset = child + uint32_t(kTreeNodeSize);
          p.region.min[axis] = high;
          p.needHigh[axis] = std::max<int64_t>(p.needHigh[axis], high);
        }
        if (wantLow) {
          at.offset = child;
          at.region.max[axis] = low;
          at.needLow[axis] = std::min<int64_t>(at.needLow[axis], low);
          descended = true;
        } else if (wantHigh) {
          at.offset = child + uint32_t(kTreeNodeSize);
          at.region.min[axis] = high;
          at.needHigh[axis] = std::max<int64_t>(at.needHigh[axis], high);
          descended = true;
        }
      }
    }
    if (descended) continue;
    if (pending == 0) return;
    at = stack[--pending];
  }
}

bool CollisionMeshCache::Near(const CollisionMesh& mesh, std::span<const PhysicsSurface> surfaces, uint32_t mask,
                              const Vector3& lo, const Vector3& hi, int limit) {
  // Below, world bounds order as grid values do only on a finite positive
  // scale.
  for (int a = 0; a < 3; ++a)
    if (!(mesh.gridToWorld[a] > 0.0f && std::isfinite(mesh.gridToWorld[a]))) return false;
  bool inside = nearSerial_ != 0 && nearSerial_ == mesh.serial && nearMask_ == mask && nearLeafFill_ == fills_ &&
                nearSurfaces_ == surfaces.data() && nearSurfaceCount_ == surfaces.size();
  for (int a = 0; a < 3 && inside; ++a) inside = nearLo_[a] <= lo[a] && hi[a] <= nearHi_[a];  // NaN: outside
  if (!inside) GatherNear(mesh, surfaces, mask, lo, hi);
  nearLast_ = (lo + hi) * 0.5f;
  return nearSerial_ != 0 && nearLeaves_ < kMaxListedLeaves && nearReached_ <= limit;
}

void CollisionMeshCache::GatherNear(const CollisionMesh& mesh, std::span<const PhysicsSurface> surfaces,
                                    uint32_t mask, const Vector3& lo, const Vector3& hi) {
  ++nearFills_;
  const bool moving = nearSerial_ != 0 && nearSerial_ == mesh.serial;
  nearSerial_ = 0;
  near_.clear();
  for (int a = 0; a < 3; ++a) {
    // The box's centre moves as the body does; its bounds also grow and
    // shrink as it turns, which is no move.
    const float centre = (lo[a] + hi[a]) * 0.5f;
    const float step = std::clamp(centre - nearLast_[a], -kNearMarginMetres, kNearMarginMetres);
    const float drift = moving ? step * kNearStepsAhead : 0.0f;
    nearLo_[a] = lo[a] - kNearMarginMetres + std::min(drift, 0.0f);
    nearHi_[a] = hi[a] + kNearMarginMetres + std::max(drift, 0.0f);
  }
  int64_t qmin[3], qmax[3];
  if (!mesh.QuantiseBox(nearLo_, nearHi_, 0, qmin, qmax) || !Prepare(mesh, mask, qmin, qmax, false)) return;
  // The kept leaves a walk over the wider box reaches, and of their
  // triangles those that touch it.
  const GridBoxFilter filter(mesh, nearLo_, nearHi_);
  nearLeaves_ = 0;
  nearReached_ = 0;
  for (uint32_t k = 0; k < leaves_.size(); ++k) {
    const Leaf& c = leaves_[k];
    bool reached = true;
    for (int a = 0; a < 3; ++a) reached &= qmin[a] <= c.needLow[a] && qmax[a] >= c.needHigh[a];
    if (!reached) continue;
    ++nearLeaves_;
    nearReached_ += LeafCount(c.leaf.word1);
    const LeafIndex& index = mesh.LeafAt(c.leaf.node);
    if (!filter.Passes(index.bounds)) continue;
    ForNearLeaf(mesh, c.leaf, index, int(LeafCount(c.leaf.word1)), filter, [&](const MeshTriangle& decoded) {
      if (!TriangleSelected(decoded, surfaces, mask) || !filter.Passes(decoded)) return true;
      NearTriangle t;
      t.leaf = k;
      mesh.ToWorld(decoded, t.triangle);
      TriangleBounds(t.triangle, t.lo, t.hi);
      if (!BoundsTouch(t.lo, t.hi, nearLo_, nearHi_)) return true;
      CollisionMesh::PrepareSweepFaces(&t.triangle, 1, &t.face);
      near_.push_back(t);
      return true;
    });
  }
  nearSerial_ = mesh.serial;
  nearLeafFill_ = fills_;
  nearMask_ = mask;
  nearSurfaces_ = surfaces.data();
  nearSurfaceCount_ = surfaces.size();
}

}  // namespace vv
