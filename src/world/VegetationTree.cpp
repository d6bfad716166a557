/*
 * Reads, checks and writes the k-d tree whose leaves are the boxes of the plant cells. A node is a
 * single word and its children are found by number, 2n and 2n + 1, with node n stored at word n -
 * 1. Parse lets a tree in only after CheckNode has walked it from the root, which is what allows
 * later walks to index nodes and leaves directly. WriteVegetationTree builds the same layout from
 * source boxes by halving them along x or z.
 */
#include "world/VegetationTree.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "core/ByteReader.h"
#include "core/FatalError.h"
#include "core/File.h"
#include "core/LittleEndian.h"

namespace vv {

namespace {

// Stops at the first component that cannot be read, leaving the rest of the vector as it was.
bool ReadVector(ByteReader& r, Vector3& v) { return r.F32(v.x) && r.F32(v.y) && r.F32(v.z); }

uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// Walks every node reachable from node 1: children inside the words,
// leaves inside the array, aligned, each named once. The depth is at most
// 32, as node numbers double at every level.
bool CheckNode(const std::vector<uint32_t>& nodes, size_t leafCount, uint64_t index, std::vector<bool>& named,
               std::string& error) {
  // The caller guarantees that `index` lies inside the words: Parse refuses an empty array for
  // node 1, and the child test below covers the others.
  const uint32_t word = nodes[size_t(index - 1)];
  if ((word & 3) == VegetationTree::kLeafKind) {
    const uint32_t offset = word & ~3u;
    if (offset % VegetationTree::kLeafSize != 0 || offset / VegetationTree::kLeafSize >= leafCount) {
      error = "node " + std::to_string(index) + " names a leaf outside the leaf array";
      return false;
    }
    const size_t leaf = offset / VegetationTree::kLeafSize;
    // Without this, two nodes could put the same cell into the visible list twice. Leaves that no
    // node names are accepted.
    if (named[leaf]) {
      error = "leaf " + std::to_string(leaf) + " is named by two nodes";
      return false;
    }
    named[leaf] = true;
    return true;
  }
  // Testing the second child covers the first as well. With 6 words node 2 may split into 4 and 5,
  // but node 3 would need word 7.
  if (2 * index + 1 > nodes.size()) {
    error = "node " + std::to_string(index) + " has children past the node words";
    return false;
  }
  return CheckNode(nodes, leafCount, 2 * index, named, error) &&
         CheckNode(nodes, leafCount, 2 * index + 1, named, error);
}

}  // namespace

void VegetationTree::Clear() {
  nodes.clear();
  leaves.clear();
  boundsMin = boundsMax = Vector3{};
}

// The old tree is cleared first and the new one is stored only at the end, so a failure leaves an
// empty tree rather than a mixed one.
bool VegetationTree::Parse(const uint8_t* data, size_t size, std::string& error) {
  Clear();
  ByteReader r(data, size);
  uint32_t leafCount = 0, nodeCount = 0;
  if (!r.Skip(12) || !r.Count(leafCount, kLeafSize, "leaf")) {
    error = r.error;
    return false;
  }
  std::vector<VegetationLeaf> newLeaves(leafCount);
  // A failed read only ends the loop; the error is picked up by the test after it.
  for (VegetationLeaf& leaf : newLeaves) {
    uint32_t unused;
    if (!ReadVector(r, leaf.centre) || !ReadVector(r, leaf.half) || !r.U32(leaf.visibilityIndex) || !r.U32(unused))
      break;
  }
  Vector3 low, high;
  if (!r.error.empty() || !r.Skip(4) || !ReadVector(r, low) || !ReadVector(r, high) ||
      !r.Count(nodeCount, 4, "node")) {
    error = r.error;
    return false;
  }
  std::vector<uint32_t> newNodes(nodeCount);
  for (uint32_t& word : newNodes) r.U32(word);
  if (r.Left() != 0) {
    error = std::to_string(r.Left()) + " bytes after the nodes";
    return false;
  }
  // A file without leaves is valid, and its node words are then left unchecked.
  if (leafCount > 0) {
    if (newNodes.empty()) {
      error = "leaves without nodes";
      return false;
    }
    std::vector<bool> named(leafCount, false);
    if (!CheckNode(newNodes, leafCount, 1, named, error)) return false;
  }
  // Leaves and plant cells are matched by their order in the files, so leaf k owns cell k.
  for (size_t k = 0; k < newLeaves.size(); ++k) newLeaves[k].cell = uint32_t(k);
  leaves = std::move(newLeaves);
  nodes = std::move(newNodes);
  boundsMin = low;
  boundsMax = high;
  return true;
}

void VegetationTree::Load(const char* path) {
  const std::vector<uint8_t> bytes = ReadRequiredFile(path, kOpenRead | kOpenBinary);
  std::string error;
  if (!Parse(bytes.data(), bytes.size(), error)) FatalError("Damaged file %s: %s", path, error.c_str());
}

// Kept apart from Parse because the bit count comes from the scene, not from this file. Valid
// indices run from 0 to bitCount - 1.
bool VegetationTree::CheckVisibilityIndices(uint32_t bitCount, std::string& error) const {
  for (size_t k = 0; k < leaves.size(); ++k) {
    if (leaves[k].visibilityIndex >= bitCount) {
      error = "leaf " + std::to_string(k) + " has visibility index " + std::to_string(leaves[k].visibilityIndex) +
              " past the " + std::to_string(bitCount) + " bits of the visible set";
      return false;
    }
  }
  return true;
}

// Leaves are written in the order given, so that their positions still match the plant cells. Only
// the separate `order` list is rearranged while the nodes are built.
std::vector<uint8_t> WriteVegetationTree(const std::vector<VegetationSourceLeaf>& leaves) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 3; ++i) AppendLE32(out, 0);
  AppendLE32(out, uint32_t(leaves.size()));
  Vector3 low{0, 0, 0}, high{0, 0, 0};
  for (size_t k = 0; k < leaves.size(); ++k) {
    const VegetationSourceLeaf& l = leaves[k];
    const Vector3 centre = (l.boxMin + l.boxMax) * 0.5f, half = (l.boxMax - l.boxMin) * 0.5f;
    for (int i = 0; i < 3; ++i) AppendLEF32(out, centre[i]);
    for (int i = 0; i < 3; ++i) AppendLEF32(out, half[i]);
    AppendLE32(out, l.visibilityIndex);
    AppendLE32(out, 0);
    for (int i = 0; i < 3; ++i) {
      // The first leaf seeds the bounds; starting from the zero vectors would wrongly pull the
      // origin into them.
      low[i] = k == 0 ? l.boxMin[i] : std::min(low[i], l.boxMin[i]);
      high[i] = k == 0 ? l.boxMax[i] : std::max(high[i], l.boxMax[i]);
    }
  }
  AppendLE32(out, 0);
  for (int i = 0; i < 3; ++i) AppendLEF32(out, low[i]);
  for (int i = 0; i < 3; ++i) AppendLEF32(out, high[i]);

  std::vector<uint32_t> words;
  std::vector<uint32_t> order(leaves.size());
  std::iota(order.begin(), order.end(), 0u);
  auto centreOf = [&](uint32_t k, int axis) { return (leaves[k].boxMin[axis] + leaves[k].boxMax[axis]) * 0.5f; };
  // Node `index` over order[first, last).
  auto build = [&](auto&& self, size_t index, size_t first, size_t last) -> void {
    // Numbers that are skipped stay as zero words. Three leaves give one leaf at node 2 and two
    // more at 6 and 7, so words 4 and 5 are filler that no walk reaches.
    if (words.size() < index) words.resize(index, 0);
    if (last - first == 1) {
      words[index - 1] = uint32_t(order[first] * VegetationTree::kLeafSize) | VegetationTree::kLeafKind;
      return;
    }
    float lo[2] = {centreOf(order[first], 0), centreOf(order[first], 2)}, hi[2] = {lo[0], lo[1]};
    for (size_t i = first; i < last; ++i)
      for (int a = 0; a < 2; ++a) {
        lo[a] = std::min(lo[a], centreOf(order[i], a * 2));
        hi[a] = std::max(hi[a], centreOf(order[i], a * 2));
      }
    // Splits along the wider spread of box centres, with x winning a tie. Height is never
    // considered.
    const int axis = hi[0] - lo[0] >= hi[1] - lo[1] ? 0 : 2;
    // The stable sort keeps leaves with equal centres in their earlier order, so the same input
    // gives the same tree.
    std::stable_sort(order.begin() + ptrdiff_t(first), order.begin() + ptrdiff_t(last),
                     [&](uint32_t a, uint32_t b) { return centreOf(a, axis) < centreOf(b, axis); });
    // At least two leaves remain here, so neither half is empty and the recursion ends.
    const size_t middle = first + (last - first) / 2;
    float firstEnd = leaves[order[first]].boxMax[axis], secondStart = leaves[order[middle]].boxMin[axis];
    for (size_t i = first; i < middle; ++i) firstEnd = std::max(firstEnd, leaves[order[i]].boxMax[axis]);
    for (size_t i = middle; i < last; ++i) secondStart = std::min(secondStart, leaves[order[i]].boxMin[axis]);
    // Halfway between the end of the first half and the start of the second. If the boxes overlap,
    // say ending at 12 and starting at 10, the split is 11 and each side reaches 1 past it.
    const float split = (firstEnd + secondStart) * 0.5f;
    // The axis replaces the lowest two bits of the split value, at the cost of a tiny loss of
    // precision.
    words[index - 1] = (FloatBits(split) & ~3u) | uint32_t(axis);
    self(self, 2 * index, first, middle);
    self(self, 2 * index + 1, middle, last);
  };
  if (!leaves.empty()) build(build, 1, 0, leaves.size());
  AppendLE32(out, uint32_t(words.size()));
  for (uint32_t w : words) AppendLE32(out, w);
  return out;
}

}  // namespace vv
