#pragma once

// The tree of boxes over the track's static geometry ("track_bvh.gen"):
// each leaf holds one drawable (a batch or a fade object, attached by the
// geometry reader) and its bit in the potentially-visible set; each node
// either has two child nodes stored side by side or a run of consecutive
// leaves. Node 0 is the root.
//
// File (little-endian): two words the reader skips, int32 leaf count, the
// leaves, int32 node count, the nodes. A leaf is 32 bytes: box centre and
// half extents (6 floats), u32 visibility index, u32 filled at load. A
// node is 32 bytes: box centre and half extents, u32 byte offset of its
// children (into the nodes, or into the leaves when it has leaves), u32
// leaf count (0: two child nodes).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"

namespace vv {

class Renderable;
class VisibleList;
struct ViewFrustum;

struct BvhLeaf {
  Vector3 centre, half;
  uint32_t visibilityIndex = 0;
  Renderable* drawable = nullptr;
};

struct BvhNode {
  Vector3 centre, half;
  uint32_t child = 0;       // index of the first child node or leaf
  uint32_t leafCount = 0;   // 0: two child nodes
};

class BoundingVolumeTree {
 public:
  static constexpr size_t kRecordSize = 32;
  static constexpr size_t kStackCapacity = 1024;
  static constexpr size_t kRunCapacity = 2048;

  // Reads a tree file's bytes; false with the reason when any count,
  // offset or child reference would lead outside the arrays, misaligned,
  // backwards or to a node that already has a parent (so every walk ends),
  // or when bytes are left over. The tree is empty after a refusal.
  bool Parse(const uint8_t* data, size_t size, std::string& error);
  // Reads the file through the file layer: a missing file is fatal with
  // the file layer's message, a damaged one naming it.
  void Load(const char* path);
  void Clear();

  // Appends the drawables of the leaves inside the frustum whose bit is
  // set in the bitmap (bits past bitCount are clear).
  void Cull(const ViewFrustum& frustum, const uint8_t* bitmap, size_t bitCount, VisibleList& list) const;

  std::vector<BvhLeaf> leaves;
  std::vector<BvhNode> nodes;
};

}  // namespace vv
