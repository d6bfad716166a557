#pragma once

// The split tree's node layout and the walk that every query of the
// collision mesh shares. Internal to the physics library and its writer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <span>
#include <type_traits>
#include <vector>

#include "core/LittleEndian.h"
#include "physics/CollisionMesh.h"
#include "physics/CollisionMeshCache.h"

namespace vv::mesh_tree {

inline int32_t LoadLE16Signed(const uint8_t* p) { return int16_t(LoadLE16(p)); }

// word0 of every node: bits 0-1 the split axis (3 = leaf), bits 2-5 the
// query layers that have triangles below.
inline constexpr uint32_t kLeafAxis = 3;
inline uint32_t NodeAxis(uint32_t word0) { return word0 & 3; }
inline bool IsLeaf(uint32_t word0) { return NodeAxis(word0) == kLeafAxis; }
inline uint32_t LayerBits(uint32_t word0) { return (word0 >> 2) & 15; }

// Internal node: the child pair's byte offset, the low child's maximum and
// the high child's minimum on the split axis.
inline uint32_t ChildOffset(uint32_t word0) { return word0 >> 8; }
inline int32_t LowMaximum(uint32_t word1) { return int16_t(uint16_t(word1)); }
inline int32_t HighMinimum(uint32_t word1) { return int16_t(uint16_t(word1 >> 16)); }

// Leaf: encoding, the run's byte offset from the run data, triangle count,
// the run's surface and its base vertex reference.
inline uint32_t LeafEncoding(uint32_t word0) { return (word0 >> 6) & 7; }
inline uint32_t LeafRunOffset(uint32_t word0) { return word0 >> 9; }
inline uint32_t LeafCount(uint32_t word1) { return word1 & 127; }
inline uint32_t LeafSurface(uint32_t word1) { return (word1 >> 7) & 63; }
inline uint32_t LeafBase(uint32_t word1) { return word1 >> 13; }

// ---- triangle runs ----

// One packed triangle with its vertex references (counted in 16-bit words
// from the start of the vertex block).
struct PackedTriangle {
  uint8_t surface;
  uint8_t edges;
  uint8_t flags;
  uint32_t ref[3];
};

// Bytes of triangle `index` of a run: runs 0 and 1 open with a short first
// triangle whose first vertex is the run's base.
inline size_t TriangleBytes(uint32_t encoding, bool first) {
  static constexpr uint8_t kBytes[kRunEncodingCount] = {9, 8, 5, 4, 5, 3};
  return encoding <= kRunAbsolute && first ? 6 : kBytes[encoding];
}

// The 6-byte first triangle of runs 0 and 1: v0 = base, v1 and v2 whole.
inline void UnpackFirst(const uint8_t* p, uint32_t surface, uint32_t base, PackedTriangle& t) {
  t.flags = p[0] >> 6;
  t.surface = uint8_t(surface);
  t.ref[0] = base;
  t.ref[1] = uint32_t(p[3] & 7) << 16 | uint32_t(p[2]) << 8 | p[1];
  t.ref[2] = uint32_t(p[5]) << 13 | uint32_t(p[4]) << 5 | p[3] >> 3;
}

// Three 19-bit references packed from bit 7 of p[0] on.
inline void UnpackWhole(const uint8_t* p, PackedTriangle& t) {
  t.ref[0] = uint32_t(p[3] & 3) << 17 | uint32_t(p[2]) << 9 | uint32_t(p[1]) << 1 | p[0] >> 7;
  t.ref[1] = uint32_t(p[5] & 31) << 14 | uint32_t(p[4]) << 6 | p[3] >> 2;
  t.ref[2] = uint32_t(p[7]) << 11 | uint32_t(p[6]) << 3 | p[5] >> 5;
}

[[gnu::always_inline]] inline void Unpack(uint32_t encoding, const uint8_t* p, bool first, uint32_t surface, uint32_t base, PackedTriangle& t) {
  t.edges = p[0] & 63;
  if (encoding <= kRunAbsolute && first) {
    UnpackFirst(p, surface, base, t);
    return;
  }
  switch (encoding) {
    case kRunAbsoluteWithSurfaces:
      t.flags = p[0] >> 6;
      t.surface = p[1] & 63;
      UnpackWhole(p + 1, t);  // the references start at bit 7 of p[1]
      break;
    case kRunAbsolute:
      t.flags = (p[0] >> 6) & 1;
      t.surface = uint8_t(surface);
      UnpackWhole(p, t);
      break;
    case kRunBytesWithSurfaces:
      t.flags = p[0] >> 6;
      t.surface = p[1] & 63;
      t.ref[0] = base + p[2];
      t.ref[1] = base + p[3];
      t.ref[2] = base + p[4];
      break;
    case kRunBytes:
      t.flags = p[0] >> 6;
      t.surface = uint8_t(surface);
      t.ref[0] = base + p[1];
      t.ref[1] = base + p[2];
      t.ref[2] = base + p[3];
      break;
    case kRunElevenBits:
      t.flags = (p[0] >> 6) & 1;
      t.surface = uint8_t(surface);
      t.ref[0] = base + (uint32_t(p[2] & 3) << 9 | uint32_t(p[1]) << 1 | p[0] >> 7);
      t.ref[1] = base + (uint32_t(p[3] & 31) << 6 | p[2] >> 2);
      t.ref[2] = base + (uint32_t(p[4]) << 3 | p[3] >> 5);
      break;
    default:  // kRunSmall
      t.flags = p[0] >> 6;
      t.surface = uint8_t(surface);
      t.ref[0] = base + (p[1] & 31);
      t.ref[1] = base + (uint32_t(p[2] & 3) << 3 | p[1] >> 5);
      t.ref[2] = base + (p[2] >> 2);
      break;
  }
}

// A packed triangle as the queries take it.
inline MeshTriangle ToMeshTriangle(const CollisionMesh& mesh, const PackedTriangle& t) {
  MeshTriangle triangle;
  triangle.surfaceId = t.surface;
  triangle.edgeFlags = t.edges;
  triangle.triangleFlags = t.flags;
  for (int k = 0; k < 3; ++k) triangle.vertices[k] = mesh.vertices + 2 * size_t(t.ref[k]);
  return triangle;
}

// Calls `g` with the run encoding as a constant known when compiled (an
// std::integral_constant), so that loops over a run make the choice of
// layout once per leaf, not once per triangle.
template <typename G>
decltype(auto) WithRunEncoding(uint32_t encoding, G&& g) {
  using E = uint32_t;
  switch (encoding) {
    case kRunAbsoluteWithSurfaces: return g(std::integral_constant<E, kRunAbsoluteWithSurfaces>{});
    case kRunAbsolute: return g(std::integral_constant<E, kRunAbsolute>{});
    case kRunBytesWithSurfaces: return g(std::integral_constant<E, kRunBytesWithSurfaces>{});
    case kRunBytes: return g(std::integral_constant<E, kRunBytes>{});
    case kRunElevenBits: return g(std::integral_constant<E, kRunElevenBits>{});
    default: return g(std::integral_constant<E, kRunSmall>{});
  }
}

// Decodes the first `count` triangles of a leaf in order, handing each to
// `f`, which returns false to stop; false when it stopped.
template <typename F>
bool ForEachLeafTriangle(const CollisionMesh& mesh, const TreeLeaf& leaf, int count, F&& f) {
  return WithRunEncoding(LeafEncoding(leaf.word0), [&](auto encoding) {
    const uint32_t surface = LeafSurface(leaf.word1), base = LeafBase(leaf.word1);
    const uint8_t* p = mesh.runData + LeafRunOffset(leaf.word0);
    for (int i = 0; i < count; ++i) {
      PackedTriangle t;
      Unpack(encoding, p, i == 0, surface, base, t);
      p += TriangleBytes(encoding, i == 0);
      if (!f(ToMeshTriangle(mesh, t))) return false;
    }
    return true;
  });
}

// Whether a triangle's world bounding box (its vertices as VertexPosition
// gives them) touches lo..hi, judged on the grid values without converting
// them, with the same answer as comparing the converted values: for a
// positive finite scale a vertex's world value never falls as its grid
// value rises, so per axis the lowest grid value beyond hi and the highest
// short of lo decide. An axis with any other scale lets every triangle pass.
class GridBoxFilter {
 public:
  GridBoxFilter(const CollisionMesh& mesh, const Vector3& lo, const Vector3& hi);

  bool Passes(const MeshTriangle& triangle) const {
    for (int a = 0; a < 3; ++a) {
      const int32_t v0 = LoadLE16Signed(triangle.vertices[0] + 2 * a);
      const int32_t v1 = LoadLE16Signed(triangle.vertices[1] + 2 * a);
      const int32_t v2 = LoadLE16Signed(triangle.vertices[2] + 2 * a);
      if (std::min(v0, std::min(v1, v2)) >= above_[a] || std::max(v0, std::max(v1, v2)) <= below_[a]) return false;
    }
    return true;
  }
  // The same for every triangle within the bounds at once: false when none
  // of them could pass (for one triangle's bounds, exactly its answer).
  bool Passes(const GridBounds& bounds) const {
    for (int a = 0; a < 3; ++a)
      if (bounds.lo[a] >= above_[a] || bounds.hi[a] <= below_[a]) return false;
    return true;
  }

 private:
  int32_t below_[3];  // a triangle whose highest value is at most this lies short of lo
  int32_t above_[3];  // one whose lowest value is at least this lies beyond hi
};

// As ForEachLeafTriangle, handing over only the triangles whose bounds (the
// leaf's table of them, in run order) `near` passes: each is decoded alone.
template <typename F>
bool ForEachNearLeafTriangle(const CollisionMesh& mesh, const TreeLeaf& leaf, int count, const GridBounds* bounds,
                             const GridBoxFilter& near, F&& f) {
  return WithRunEncoding(LeafEncoding(leaf.word0), [&](auto encoding) {
    const uint32_t surface = LeafSurface(leaf.word1), base = LeafBase(leaf.word1);
    const uint8_t* run = mesh.runData + LeafRunOffset(leaf.word0);
    const size_t first = TriangleBytes(encoding, true), size = TriangleBytes(encoding, false);
    for (int i = 0; i < count; ++i) {
      if (!near.Passes(bounds[i])) continue;
      PackedTriangle t;
      Unpack(encoding, i == 0 ? run : run + first + size_t(i - 1) * size, i == 0, surface, base, t);
      if (!f(ToMeshTriangle(mesh, t))) return false;
    }
    return true;
  });
}

inline constexpr uint32_t kMaxChildOffset = (1u << 24) - 1;
inline constexpr uint32_t kMaxRunOffset = (1u << 23) - 1;
inline constexpr uint32_t kMaxBaseReference = (1u << 19) - 1;

// Walks the nodes whose layer bits meet the mask and that `visit` (given the
// node's grid region) accepts, descending into the children the grid range
// qmin..qmax reaches. `leaf` gets each reached leaf with triangles and its
// region, and returns false to end the walk. The walk also ends when its
// fixed stack of pending nodes is full and another would be pushed.
template <typename Visit, typename Leaf>
void WalkTree(const CollisionMesh& mesh, const int64_t qmin[3], const int64_t qmax[3], uint32_t mask,
              Visit&& visit, Leaf&& leaf) {
  struct Pending {
    uint32_t offset;
    GridRegion region;
  };
  Pending stack[kMaxPendingNodes];
  int pending = 0;
  uint32_t offset = 0;
  GridRegion region = mesh.RootRegion();
  const uint32_t layers = mask << 2;
  for (;;) {
    const uint8_t* node = mesh.tree + offset;
    uint32_t word0 = LoadLE32(node), word1 = LoadLE32(node + 4);
    if ((layers & word0) != 0 && visit(region)) {
      if (IsLeaf(word0)) {
        if (LeafCount(word1) != 0 && !leaf(TreeLeaf{word0, word1, offset}, region)) return;
      } else {
        uint32_t axis = NodeAxis(word0), child = ChildOffset(word0);
        int32_t low = LowMaximum(word1), high = HighMinimum(word1);
        bool wantLow = qmin[axis] <= low, wantHigh = qmax[axis] >= high;
        if (wantLow && wantHigh) {
          if (pending == kMaxPendingNodes) return;
          Pending& p = stack[pending++];
          p.offset = child + uint32_t(kTreeNodeSize);
          p.region = region;
          p.region.min[axis] = high;
          region.max[axis] = low;
          offset = child;
          continue;
        }
        if (wantLow) {
          region.max[axis] = low;
          offset = child;
          continue;
        }
        if (wantHigh) {
          region.min[axis] = high;
          offset = child + uint32_t(kTreeNodeSize);
          continue;
        }
      }
    }
    if (pending == 0) return;
    --pending;
    offset = stack[pending].offset;
    region = stack[pending].region;
  }
}

// Lists the leaves the walk reaches that `leafWanted` (given the leaf's
// region) accepts, in walk order; the walk ends when the list is full.
template <typename LeafWanted>
int ListLeaves(const CollisionMesh& mesh, const int64_t qmin[3], const int64_t qmax[3], uint32_t mask,
               LeafWanted&& leafWanted, TreeLeaf (&leaves)[kMaxListedLeaves]) {
  int count = 0;
  WalkTree(mesh, qmin, qmax, mask, [](const GridRegion&) { return true; },
           [&](const TreeLeaf& leaf, const GridRegion& region) {
             if (!leafWanted(region)) return true;
             leaves[count++] = leaf;
             return count < kMaxListedLeaves;
           });
  return count;
}

// The triangles ListLeaves and then DecodeRuns (at most `limit` triangles)
// would give, in the same order, handed one by one to `f` as they are
// decoded; `f` returns false to end the query. Nothing is listed or decoded
// ahead, so a query that ends early or rejects most triangles pays only for
// what it looked at. Given `near`, `f` must pass over (return true for) every
// triangle `near` rejects: a leaf whose bounds `near` rejects then counts as
// looked at without being decoded, and of the others only the triangles
// whose own bounds it passes are decoded, with the same outcome.
// One listed leaf of ForEachListedTriangle: its first `count` triangles
// (those `near` passes, given it) handed to `f`; false when `f` ended the
// query.
template <typename F>
bool ForNearLeaf(const CollisionMesh& mesh, const TreeLeaf& leaf, const LeafIndex& index, int count,
                 const GridBoxFilter& near, F&& f) {
  const GridBounds* bounds = mesh.TriangleBoundsOf(index);
  return bounds ? ForEachNearLeafTriangle(mesh, leaf, count, bounds, near, f)
                : ForEachLeafTriangle(mesh, leaf, count, f);
}

template <typename F>
bool ForListedLeaf(const CollisionMesh& mesh, const TreeLeaf& leaf, int count, const GridBoxFilter* near, F&& f) {
  if (!near) return ForEachLeafTriangle(mesh, leaf, count, f);
  const LeafIndex& index = mesh.LeafAt(leaf.node);
  return !near->Passes(index.bounds) || ForNearLeaf(mesh, leaf, index, count, *near, f);
}

template <typename LeafWanted, typename F>
void ForEachListedTriangle(const CollisionMesh& mesh, const int64_t qmin[3], const int64_t qmax[3], uint32_t mask,
                           LeafWanted&& leafWanted, int limit, F&& f, const GridBoxFilter* near = nullptr) {
  int leaves = 0, decoded = 0;
  WalkTree(mesh, qmin, qmax, mask, [](const GridRegion&) { return true; },
           [&](const TreeLeaf& leaf, const GridRegion& region) {
             if (!leafWanted(region)) return true;
             ++leaves;
             const int count = std::min(int(LeafCount(leaf.word1)), limit - decoded);
             decoded += count;
             return ForListedLeaf(mesh, leaf, count, near, f) && leaves < kMaxListedLeaves && decoded < limit;
           });
}

// What ForEachListedTriangle hands over, in the same order and with the
// same limits, with the leaves taken from a cache prepared for the range:
// the cached leaves the walk would reach, without walking the tree. When
// the cache holds too little for any limit to be reached, a leaf's bounds
// are tried before the dearer `leafWanted`: the leaves then count for
// nothing, so the order of the two tests cannot change the answer.
template <typename LeafWanted, typename F>
void ForEachCachedTriangle(const CollisionMesh& mesh, const CollisionMeshCache& cache, const int64_t qmin[3],
                           const int64_t qmax[3], LeafWanted&& leafWanted, int limit, F&& f,
                           const GridBoxFilter& near) {
  const auto reached = [&](const CollisionMeshCache::Leaf& c) {
    bool in = true;
    for (int a = 0; a < 3; ++a) in &= qmin[a] <= c.needLow[a] && qmax[a] >= c.needHigh[a];
    return in;
  };
  if (cache.leaves().size() < size_t(kMaxListedLeaves) && cache.triangleCount() <= limit) {
    for (const CollisionMeshCache::Leaf& c : cache.leaves()) {
      if (!reached(c)) continue;
      const LeafIndex& index = mesh.LeafAt(c.leaf.node);
      if (!near.Passes(index.bounds) || !leafWanted(c.region)) continue;
      if (!ForNearLeaf(mesh, c.leaf, index, int(LeafCount(c.leaf.word1)), near, f)) return;
    }
    return;
  }
  int leaves = 0, decoded = 0;
  for (const CollisionMeshCache::Leaf& c : cache.leaves()) {
    if (!reached(c) || !leafWanted(c.region)) continue;
    ++leaves;
    const int count = std::min(int(LeafCount(c.leaf.word1)), limit - decoded);
    decoded += count;
    if (!(ForListedLeaf(mesh, c.leaf, count, &near, f) && leaves < kMaxListedLeaves && decoded < limit)) return;
  }
}

// std::fmin and std::fmax as the bounds tests need them (a NaN gives way to
// the other value), without a call into the maths library; a zero's sign
// may differ, which no comparison sees.
inline float MinOf(float a, float b) { return a < b || b != b ? a : b; }
inline float MaxOf(float a, float b) { return a > b || b != b ? a : b; }

// A world triangle's bounds.
inline void TriangleBounds(const CollisionTriangle& t, Vector3& lo, Vector3& hi) {
  for (int a = 0; a < 3; ++a) {
    const float v0 = t.vertices[0][a], v1 = t.vertices[1][a], v2 = t.vertices[2][a];
    lo[a] = MinOf(v0, MinOf(v1, v2));
    hi[a] = MaxOf(v0, MaxOf(v1, v2));
  }
}

// Whether bounds touch the box lo..hi (a NaN in the box fails no test).
inline bool BoundsTouch(const Vector3& tlo, const Vector3& thi, const Vector3& lo, const Vector3& hi) {
  return !(tlo.x > hi.x || thi.x < lo.x || tlo.y > hi.y || thi.y < lo.y || tlo.z > hi.z || thi.z < lo.z);
}

// After CollisionMeshCache::Near answered yes for lo..hi: the triangles the
// walk over qmin..qmax (lo..hi on the grid) would hand over whose bounds
// touch lo..hi, in the same order, handed to `f` until it returns false: of
// the gathered ones, those that touch the box in leaves the walk reaches
// and `leafWanted` (given the leaf's region) accepts, each as the cache keeps
// it (with its face).
template <typename LeafWanted, typename F>
void ForEachNearTriangle(const CollisionMeshCache& cache, const Vector3& lo, const Vector3& hi,
                         const int64_t qmin[3], const int64_t qmax[3], LeafWanted&& leafWanted, F&& f) {
  uint32_t judged = UINT32_MAX;
  bool wanted = false;
  for (const CollisionMeshCache::NearTriangle& t : cache.nearTriangles()) {
    if (!BoundsTouch(t.lo, t.hi, lo, hi)) continue;
    if (t.leaf != judged) {
      judged = t.leaf;
      const CollisionMeshCache::Leaf& c = cache.leaves()[t.leaf];
      wanted = true;
      for (int a = 0; a < 3; ++a) wanted &= qmin[a] <= c.needLow[a] && qmax[a] >= c.needHigh[a];
      wanted = wanted && leafWanted(c.region);
    }
    if (wanted && !f(t)) return;
  }
}

// ForEachListedTriangle with `near`, from the cache where it can answer for
// the range (filled anew around it where the range lies outside).
template <typename LeafWanted, typename F>
void ForEachListedTriangle(const CollisionMesh& mesh, const int64_t qmin[3], const int64_t qmax[3], uint32_t mask,
                           LeafWanted&& leafWanted, int limit, F&& f, const GridBoxFilter& near,
                           CollisionMeshCache* cache) {
  if (cache && cache->Prepare(mesh, mask, qmin, qmax))
    ForEachCachedTriangle(mesh, *cache, qmin, qmax, leafWanted, limit, f, near);
  else
    ForEachListedTriangle(mesh, qmin, qmax, mask, leafWanted, limit, f, &near);
}

}  // namespace vv::mesh_tree
