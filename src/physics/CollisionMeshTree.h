#pragma once

// The split tree's node layout and the walk that every query of the
// collision mesh shares. Internal to the physics library and its writer.

#include <cstdint>

#include "core/LittleEndian.h"
#include "physics/CollisionMesh.h"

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
        if (LeafCount(word1) != 0 && !leaf(TreeLeaf{word0, word1}, region)) return;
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

}  // namespace vv::mesh_tree
