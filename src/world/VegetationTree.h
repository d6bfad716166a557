#pragma once

// The k-d tree over the track's plant cells ("geometry/plant_vdb.gen"),
// kept in the scene container. Nodes are numbered from 1 and the children
// of node i are 2i and 2i + 1; node i is word i - 1. A word's low two bits
// are its kind: 3 is a leaf, and the word with those bits cleared is the
// leaf's byte offset in the leaf array; 0, 1 and 2 split on x, y or z at
// the word read as a float (its low bits included).
//
// File (little-endian): three words the reader skips, int32 leaf count L,
// L leaves of 32 bytes (box centre and half extents, u32 visibility index,
// u32 the reader skips), a word it skips, the bounds' minimum and maximum
// (3 floats each), int32 node count N, N node words.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"

namespace vv {

struct VegetationLeaf {
  Vector3 centre, half;
  uint32_t visibilityIndex = 0;  // its bit in the potentially-visible set
  uint32_t cell = 0;             // leaf k holds plant cell k
};

class VegetationTree {
 public:
  static constexpr size_t kLeafSize = 32;
  static constexpr uint32_t kLeafKind = 3;

  // Takes a tree file's bytes; false with the reason when a count would
  // read past the file, bytes are left over, or a node reachable from
  // node 1 has a child past the node words, names a leaf outside the array or
  // misaligned, or names a leaf another node names already. The tree is
  // empty after a refusal.
  bool Parse(const uint8_t* data, size_t size, std::string& error);
  // Reads the file through the file layer: a missing file is fatal with
  // the file layer's message, a damaged one naming it.
  void Load(const char* path);
  void Clear();
  // False with the reason when a leaf's visibility index lies past a
  // bitmap of `bitCount` bits.
  bool CheckVisibilityIndices(uint32_t bitCount, std::string& error) const;

  size_t LeafCount() const { return leaves.size(); }

  std::vector<uint32_t> nodes;
  std::vector<VegetationLeaf> leaves;
  Vector3 boundsMin, boundsMax;
};

// A leaf of a tree to write: its box and its visibility index.
struct VegetationSourceLeaf {
  Vector3 boxMin, boxMax;
  uint32_t visibilityIndex = 0;
};

// The tree file over leaves in the given order (leaf k is the file's leaf
// k): each node halves its run of leaves, split on x or z (the longer side
// of the run's centres) halfway between the halves' boxes. No leaves: an
// empty tree (a track without plants).
std::vector<uint8_t> WriteVegetationTree(const std::vector<VegetationSourceLeaf>& leaves);

}  // namespace vv
