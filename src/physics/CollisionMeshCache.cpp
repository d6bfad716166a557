#include "physics/CollisionMeshCache.h"

#include <algorithm>
#include <cmath>

#include "physics/CollisionMeshTree.h"

namespace vv {

using namespace mesh_tree;

bool CollisionMeshCache::Prepare(const CollisionMesh& mesh, uint32_t mask, const int64_t qmin[3],
                                 const int64_t qmax[3]) {
  bool inside = meshSerial_ != 0 && meshSerial_ == mesh.serial && mask_ == mask;
  for (int a = 0; a < 3 && inside; ++a) inside = low_[a] <= qmin[a] && qmax[a] <= high_[a];
  if (!inside) Fill(mesh, mask, qmin, qmax);
  for (int a = 0; a < 3; ++a) last_[a] = qmin[a];
  return !overflowed_;
}

// WalkTree's walk over the wide range, without an end but its stack's: the
// walk of a query inside the range goes down a subset of the same branches
// in the same order, and keeps no more nodes pending than this one at the
// same node, so it reaches exactly the leaves whose conditions it meets.
void CollisionMeshCache::Fill(const CollisionMesh& mesh, uint32_t mask, const int64_t qmin[3],
                              const int64_t qmax[3]) {
  ++fills_;
  const bool moving = meshSerial_ != 0 && meshSerial_ == mesh.serial;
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

}  // namespace vv
