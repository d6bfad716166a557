#pragma once

// Writers of the visibility files, for the data tool and the tests: the
// bounding-volume tree over leaf boxes and the potentially-visible set from
// cells, clusters and what each cell sees.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"

namespace vv {

struct BvhSourceLeaf {
  Vector3 centre, half;
  uint32_t visibilityIndex = 0;
};

// The tree over the leaves in their given order (leaf i of the file is
// leaf i here): node 0 covers them all and each node splits its run in
// halves until at most `leavesPerNode` remain. Neighbours in the order
// should be neighbours in space.
std::vector<uint8_t> WriteBoundingVolumeTree(const std::vector<BvhSourceLeaf>& leaves, int leavesPerNode = 4);

struct PvsSource {
  // A node of the cell tree: a leaf names its cell, an inner node splits by
  // a plane (unit normal, distance): points with normal . p + distance at
  // most 0 go to `negative`, the others to `positive` (indices into
  // `tree`; node 0 is the root).
  struct TreeNode {
    int cell = -1;
    Vector3 normal;
    float distance = 0;
    int negative = -1, positive = -1;
  };
  struct Cell {
    bool seesNothing = false;    // row -1
    std::vector<int> clusters;   // the clusters it sees
  };
  Vector3 boundsMin, boundsMax;
  std::vector<TreeNode> tree;
  std::vector<Cell> cells;
  int clusterCount = 0;
  std::vector<int16_t> indexClusters;   // per visibility index; -1: never visible

  // A tree of axis-aligned splits over a grid of columns (x) by rows (z)
  // between the bounds: cell = row x columns + column.
  void MakeGridTree(int columns, int rows);
};

// The set file: identical rows are stored once, and the rows' bytes are
// coded with a Huffman tree of byte symbols. False with the reason when a
// cluster or cell is out of range or the tree is too large for its links.
bool WritePotentiallyVisibleSet(const PvsSource& source, std::vector<uint8_t>& out, std::string& error);

}  // namespace vv
