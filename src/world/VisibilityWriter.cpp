/*
 * Serialises two culling structures into byte vectors. The bounding-volume tree is laid out
 * breadth first over the caller's leaf order, and each node's box is gathered from its run of
 * leaves. The visibility set passes through stages: cells become bit rows with duplicates merged,
 * the rows are Huffman coded into one bit stream, and the cell tree is flattened into relative
 * links. Its output is filled only after those stages have passed their checks, and the section
 * offsets go into the header last, once the sections have their places.
 */
#include "world/VisibilityWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "core/LittleEndian.h"
#include "world/BoundingVolumeTree.h"
#include "world/PotentiallyVisibleSet.h"

namespace vv {

namespace {

void AppendBox(std::vector<uint8_t>& out, const Vector3& centre, const Vector3& half) {
  for (int i = 0; i < 3; ++i) AppendLEF32(out, centre[i]);
  for (int i = 0; i < 3; ++i) AppendLEF32(out, half[i]);
}

void PadTo4(std::vector<uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}

// A Huffman code of byte symbols laid out as the reader's decoding tree:
// an inner entry holds the index of its 1-child, its 0-child follows it;
// a leaf holds the symbol's low byte in a negative value.
class ByteCode {
 public:
  // Byte values that occur come first in nodes_ and joined nodes are appended with symbol -1, so
  // the last node left open is the root. For weights 5, 2 and 1, the 1 and 2 join into 3, which
  // joins the 5: the codes are 1, 2 and 2 bits long.
  explicit ByteCode(const uint64_t (&frequency)[256]) {
    for (int s = 0; s < 256; ++s)
      if (frequency[s]) nodes_.push_back({frequency[s], s, -1, -1});
    // With no rows to code, one made-up symbol keeps open[0] valid below.
    if (nodes_.empty()) nodes_.push_back({1, 0, -1, -1});
    std::vector<int> open;
    for (size_t i = 0; i < nodes_.size(); ++i) open.push_back(int(i));
    // Join the two rarest, the earlier made first among equals, so the code
    // is the same on every run.
    while (open.size() > 1) {
      std::stable_sort(open.begin(), open.end(), [&](int a, int b) { return nodes_[size_t(a)].weight < nodes_[size_t(b)].weight; });
      const int a = open[0], b = open[1];
      open.erase(open.begin(), open.begin() + 2);
      nodes_.push_back({nodes_[size_t(a)].weight + nodes_[size_t(b)].weight, -1, a, b});
      open.push_back(int(nodes_.size() - 1));
    }
    std::vector<bool> path;
    Emit(open[0], path);
  }
  const std::vector<int16_t>& Tree() const { return tree_; }
  const std::vector<bool>& Code(uint8_t symbol) const { return codes_[symbol]; }

 private:
  struct Node {
    uint64_t weight;
    int symbol, zero, one;
  };
  // Writes the subtree in preorder while path holds the bits taken from the root. The entry for
  // the 1-child is reserved as 0 and filled in once the 0-side has been written and its size is
  // known. A root over two leaves therefore holds 2.
  void Emit(int index, std::vector<bool>& path) {
    const Node node = nodes_[size_t(index)];
    const size_t at = tree_.size();
    if (node.symbol >= 0) {
      // Subtracting 256 makes each symbol negative without touching its low byte: 65 becomes -191,
      // which is 0xFF41.
      tree_.push_back(int16_t(node.symbol - 256));
      codes_[node.symbol] = path;
      return;
    }
    tree_.push_back(0);
    path.push_back(false);
    Emit(node.zero, path);
    path.back() = true;
    tree_[at] = int16_t(tree_.size());
    Emit(node.one, path);
    path.pop_back();
  }
  std::vector<Node> nodes_;
  std::vector<int16_t> tree_;
  std::vector<bool> codes_[256];
};

}  // namespace

std::vector<uint8_t> WriteBoundingVolumeTree(const std::vector<BvhSourceLeaf>& leaves, int leavesPerNode) {
  const size_t perNode = size_t(std::max(1, leavesPerNode));
  struct Node {
    size_t first, count;
    // With a nonzero leafCount, child is the byte offset of the run's first leaf; with zero, it is
    // the byte offset of the first of two child nodes. Leaves and nodes are both written as six
    // floats and two words, so one record size serves both.
    uint32_t child = 0, leafCount = 0;
  };
  std::vector<Node> nodes;
  if (!leaves.empty()) nodes.push_back({0, leaves.size()});
  // Breadth first, so that children always follow their parent in pairs.
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Copied out, because the push_backs below can move the vector's storage.
    const size_t first = nodes[i].first, count = nodes[i].count;
    if (count <= perNode) {
      nodes[i].child = uint32_t(first * BoundingVolumeTree::kRecordSize);
      nodes[i].leafCount = uint32_t(count);
      continue;
    }
    nodes[i].child = uint32_t(nodes.size() * BoundingVolumeTree::kRecordSize);
    // A run split here has at least two leaves, so neither half is empty: 5 becomes 2 and 3. The
    // box pass below relies on that when it reads each node's first leaf.
    const size_t half = count / 2;
    nodes.push_back({first, half});
    nodes.push_back({first + half, count - half});
  }

  std::vector<uint8_t> out;
  AppendLE32(out, 1);   // format version, not read by the game
  AppendLE32(out, 0);
  AppendLE32(out, uint32_t(leaves.size()));
  for (const BvhSourceLeaf& leaf : leaves) {
    AppendBox(out, leaf.centre, leaf.half);
    AppendLE32(out, leaf.visibilityIndex);
    AppendLE32(out, 0);
  }
  AppendLE32(out, uint32_t(nodes.size()));
  for (const Node& node : nodes) {
    Vector3 lo = leaves[node.first].centre - leaves[node.first].half, hi = leaves[node.first].centre + leaves[node.first].half;
    for (size_t l = node.first; l < node.first + node.count; ++l) {
      const Vector3 a = leaves[l].centre - leaves[l].half, b = leaves[l].centre + leaves[l].half;
      lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
      hi = {std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)};
    }
    AppendBox(out, (lo + hi) * 0.5f, (hi - lo) * 0.5f);
    AppendLE32(out, node.child);
    AppendLE32(out, node.leafCount);
  }
  return out;
}

// Both counts must be at least 1, since an empty range never reaches the single-cell case that
// ends the recursion. Each step halves the longer side in cells, columns on a tie.
void PvsSource::MakeGridTree(int columns, int rows) {
  tree.clear();
  const float width = (boundsMax.x - boundsMin.x) / float(columns), depth = (boundsMax.z - boundsMin.z) / float(rows);
  auto build = [&](auto& self, int c0, int c1, int r0, int r1) -> int {
    // The slot is taken before the children are built, which makes the root node 0.
    const int index = int(tree.size());
    tree.emplace_back();
    if (c1 - c0 == 1 && r1 - r0 == 1) {
      tree[size_t(index)].cell = r0 * columns + c0;
      return index;
    }
    // Filled apart and stored at the end, because the recursive calls grow the tree and would
    // leave a reference into it dangling.
    TreeNode split;
    if (c1 - c0 >= r1 - r0) {
      const int mid = (c0 + c1) / 2;
      split.normal = {1, 0, 0};
      // With a minimum of 0, a width of 10 and mid 2, the distance is -20. A point at x = 20 then
      // gives 0 and belongs to the negative side.
      split.distance = -(boundsMin.x + float(mid) * width);
      split.negative = self(self, c0, mid, r0, r1);
      split.positive = self(self, mid, c1, r0, r1);
    } else {
      const int mid = (r0 + r1) / 2;
      split.normal = {0, 0, 1};
      split.distance = -(boundsMin.z + float(mid) * depth);
      split.negative = self(self, c0, c1, r0, mid);
      split.positive = self(self, c0, c1, mid, r1);
    }
    tree[size_t(index)] = split;
    return index;
  };
  build(build, 0, columns, 0, rows);
}

// After a refusal the output is empty, since nothing is appended before the last check.
bool WritePotentiallyVisibleSet(const PvsSource& source, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  if (source.cells.size() > PotentiallyVisibleSet::kNoCell) {
    error = "too many cells";
    return false;
  }
  if (source.clusterCount < 0 || source.clusterCount > int(PotentiallyVisibleSet::kMaxClusterBytes * 8)) {
    error = "bad cluster count";
    return false;
  }
  if (source.tree.empty()) {
    error = "the cell tree is empty";
    return false;
  }
  // Negative entries pass, and are written as -1 below.
  for (int16_t c : source.indexClusters) {
    if (c >= source.clusterCount) {
      error = "a visibility index names a cluster past the cluster count";
      return false;
    }
  }

  // The rows: each distinct set of clusters once.
  const size_t rowBytes = size_t(source.clusterCount + 7) / 8;
  // Keyed by the row's bytes. A std::map does not move its keys as it grows, so the pointers
  // gathered in rows stay valid.
  std::map<std::vector<uint8_t>, int> rowOf;
  std::vector<const std::vector<uint8_t>*> rows;
  std::vector<int16_t> cellRows;
  for (const PvsSource::Cell& cell : source.cells) {
    if (cell.seesNothing) {
      cellRows.push_back(-1);
      continue;
    }
    std::vector<uint8_t> bits(rowBytes, 0);
    for (int c : cell.clusters) {
      if (c < 0 || c >= source.clusterCount) {
        error = "a cell sees a cluster past the cluster count";
        return false;
      }
      // Cluster 10 is bit 2 of byte 1.
      bits[size_t(c) >> 3] |= uint8_t(1u << (c & 7));
    }
    auto [it, added] = rowOf.emplace(std::move(bits), int(rows.size()));
    if (added) rows.push_back(&it->first);
    // Row numbers are stored as signed 16-bit values, with -1 kept for cells that see nothing.
    if (it->second > 0x7FFF) {
      error = "too many rows";
      return false;
    }
    cellRows.push_back(int16_t(it->second));
  }

  uint64_t frequency[256] = {};
  for (const auto* row : rows)
    for (uint8_t b : *row) ++frequency[b];
  const ByteCode code(frequency);
  std::vector<uint8_t> stream;
  std::vector<uint32_t> rowStarts;
  uint64_t bit = 0;
  for (const auto* row : rows) {
    // A bit offset, not a byte offset: rows follow each other without padding, so one may begin in
    // the middle of a byte.
    rowStarts.push_back(uint32_t(bit));
    for (uint8_t b : *row) {
      for (bool one : code.Code(b)) {
        if (bit % 8 == 0) stream.push_back(0);
        // Each byte is filled from its lowest bit up.
        if (one) stream.back() |= uint8_t(1u << (bit % 8));
        ++bit;
      }
    }
  }

  // The cell tree, breadth first: an inner node's two children follow it
  // as a pair, n + 1 and n + 2 nodes after it.
  std::vector<int> order{0};
  std::vector<uint16_t> links;
  for (size_t i = 0; i < order.size(); ++i) {
    const PvsSource::TreeNode& node = source.tree[size_t(order[i])];
    if (node.cell >= 0) {
      if (node.cell > 0x7FFF) {
        error = "a cell-tree leaf names a cell past 32767";
        return false;
      }
      // The top bit marks a leaf, which leaves 15 bits for the cell; the same limit applies to an
      // inner node's link.
      links.push_back(uint16_t(0x8000 | node.cell));
      continue;
    }
    // For the root, n is 0 and its children are nodes 1 and 2. If node 1 is also an inner node,
    // the order then holds 3 entries, so n is 1 and its children are nodes 3 and 4.
    const size_t n = order.size() - i - 1;
    // The limit on the order's size also ends the walk when the source links run in a circle.
    if (n > 0x7FFF || node.negative < 0 || node.positive < 0 || size_t(node.negative) >= source.tree.size() ||
        size_t(node.positive) >= source.tree.size() || order.size() > 0x10000) {
      error = "the cell tree is too large or names a missing node";
      return false;
    }
    links.push_back(uint16_t(n));
    order.push_back(node.negative);
    order.push_back(node.positive);
  }

  out.assign(PotentiallyVisibleSet::kHeaderSize, 0);
  const size_t cellRowsAt = out.size();
  for (int16_t r : cellRows) AppendLE16(out, uint16_t(r));
  PadTo4(out);
  const size_t indexClustersAt = out.size();
  for (int16_t c : source.indexClusters) AppendLE16(out, uint16_t(c < 0 ? -1 : c));
  PadTo4(out);
  const size_t treeAt = out.size();
  for (size_t i = 0; i < order.size(); ++i) {
    const PvsSource::TreeNode& node = source.tree[size_t(order[i])];
    AppendLE16(out, links[i]);
    const bool leaf = links[i] & 0x8000;
    for (int k = 0; k < 3; ++k) {
      // Normals are stored as 16-bit fixed point, and the clamp keeps them in range: 1 becomes
      // 32767 and -0.5 rounds to -16384.
      const float v = leaf ? 0.0f : std::clamp(node.normal[k], -1.0f, 1.0f) * 32767.0f;
      AppendLE16(out, uint16_t(int16_t(std::lround(v))));
    }
    // A node takes 2 + 6 + 4 = 12 bytes, so the row table after it stays aligned without padding.
    AppendLEF32(out, leaf ? 0.0f : node.distance);
  }
  const size_t rowTableAt = out.size();
  for (uint32_t start : rowStarts) AppendLE32(out, start);
  const size_t decodeTreeAt = out.size();
  for (int16_t v : code.Tree()) AppendLE16(out, uint16_t(v));
  PadTo4(out);
  const size_t streamAt = out.size();
  out.insert(out.end(), stream.begin(), stream.end());

  StoreLE32(&out[0x00], 1);   // format version, not read by the game
  StoreLE32(&out[0x04], uint32_t(cellRowsAt));
  StoreLE32(&out[0x08], uint32_t(indexClustersAt));
  StoreLE32(&out[0x0C], uint32_t(treeAt));
  StoreLE32(&out[0x10], uint32_t(treeAt));
  StoreLE32(&out[0x14], uint32_t(rowTableAt));
  StoreLE32(&out[0x18], uint32_t(decodeTreeAt));
  StoreLE32(&out[0x1C], uint32_t(streamAt));
  for (int i = 0; i < 3; ++i) {
    uint32_t lo, hi;
    const float min = source.boundsMin[i], max = source.boundsMax[i];
    std::memcpy(&lo, &min, 4);
    std::memcpy(&hi, &max, 4);
    StoreLE32(&out[0x38 + 4 * size_t(i)], lo);
    StoreLE32(&out[0x44 + 4 * size_t(i)], hi);
  }
  StoreLE32(&out[0x54], uint32_t(source.cells.size()));
  StoreLE32(&out[0x58], uint32_t(source.clusterCount));
  StoreLE32(&out[0x68], uint32_t(source.indexClusters.size()));
  return true;
}

}  // namespace vv
