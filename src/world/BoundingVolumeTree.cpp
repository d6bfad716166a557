/*
 * Reads the tree of boxes over the track and collects the drawables a frustum may see. Parse
 * checks the whole file before storing it, and Cull relies on those checks: it indexes nodes and
 * leaves without testing ranges. Culling first walks the nodes and gathers runs of leaves, then
 * filters each leaf by the visibility bitmap and its own box. Drawables have to be attached
 * between the two, as parsing leaves them null.
 */
#include "world/BoundingVolumeTree.h"

#include "core/ByteReader.h"
#include "core/FatalError.h"
#include "core/File.h"
#include "world/ViewFrustum.h"
#include "world/VisibleList.h"

namespace vv {

namespace {

bool ReadBox(ByteReader& r, Vector3& centre, Vector3& half) {
  return r.F32(centre.x) && r.F32(centre.y) && r.F32(centre.z) && r.F32(half.x) && r.F32(half.y) && r.F32(half.z);
}

bool CheckNodes(const std::vector<BvhNode>& nodes, size_t leafCount, std::string& error) {
  // Children always lie after their parent and belong to one parent only,
  // so a walk from the root visits each node at most once.
  std::vector<bool> hasParent(nodes.size(), false);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const BvhNode& n = nodes[i];
    // At this point child is still a byte offset; Parse turns it into an index only after this
    // check.
    if (n.child % BoundingVolumeTree::kRecordSize != 0) {
      error = "node " + std::to_string(i) + " has a misaligned child offset";
      return false;
    }
    // 64 bits wide, so that adding a large leaf count cannot wrap around and pass the test.
    const uint64_t first = n.child / BoundingVolumeTree::kRecordSize;
    if (n.leafCount != 0) {
      if (first + n.leafCount > leafCount) {
        error = "node " + std::to_string(i) + " names leaves beyond the leaf array";
        return false;
      }
      continue;
    }
    // Both children must exist: among 5 nodes a first child of 4 is refused, since 5 is missing.
    // Node 0 can never be a child, as a child's index is above its parent's.
    if (first <= i || first + 1 >= nodes.size()) {
      error = "node " + std::to_string(i) + " names child nodes outside the array or before itself";
      return false;
    }
    if (hasParent[first] || hasParent[first + 1]) {
      error = "node " + std::to_string(i) + " shares its children with another node";
      return false;
    }
    hasParent[first] = hasParent[first + 1] = true;
  }
  return true;
}

}  // namespace

void BoundingVolumeTree::Clear() {
  leaves.clear();
  nodes.clear();
}

bool BoundingVolumeTree::Parse(const uint8_t* data, size_t size, std::string& error) {
  Clear();
  ByteReader r(data, size);
  uint32_t leafCount = 0, nodeCount = 0;
  if (!r.Skip(8) || !r.Count(leafCount, kRecordSize, "leaf")) {
    error = r.error;
    return false;
  }
  std::vector<BvhLeaf> newLeaves(leafCount);
  for (BvhLeaf& leaf : newLeaves) {
    uint32_t unused;
    // A failed read only leaves the loop; the reader keeps the error, which is tested right after.
    if (!ReadBox(r, leaf.centre, leaf.half) || !r.U32(leaf.visibilityIndex) || !r.U32(unused)) break;
  }
  if (!r.error.empty() || !r.Count(nodeCount, kRecordSize, "node")) {
    error = r.error;
    return false;
  }
  std::vector<BvhNode> newNodes(nodeCount);
  for (BvhNode& node : newNodes)
    if (!ReadBox(r, node.centre, node.half) || !r.U32(node.child) || !r.U32(node.leafCount)) break;
  if (!r.error.empty()) {
    error = r.error;
    return false;
  }
  if (r.Left() != 0) {
    error = std::to_string(r.Left()) + " bytes after the nodes";
    return false;
  }
  if (!CheckNodes(newNodes, newLeaves.size(), error)) return false;
  // Offsets become indexes, 96 becoming 3, for node children and leaf runs alike.
  for (BvhNode& node : newNodes) node.child /= uint32_t(kRecordSize);
  // Stored only now, after every check, so a refusal leaves the tree as Clear made it.
  leaves = std::move(newLeaves);
  nodes = std::move(newNodes);
  return true;
}

void BoundingVolumeTree::Load(const char* path) {
  const std::vector<uint8_t> bytes = ReadRequiredFile(path, kOpenRead | kOpenBinary);
  std::string error;
  if (!Parse(bytes.data(), bytes.size(), error)) FatalError("Visibility tree file '%s' is corrupt: %s", path, error.c_str());
}

void BoundingVolumeTree::Cull(const ViewFrustum& frustum, const uint8_t* bitmap, size_t bitCount,
                              VisibleList& list) const {
  // The walk starts by reading node 0, which an empty tree does not have.
  if (nodes.empty()) return;
  struct Run {
    uint32_t first, count, mask;
  };
  BoundedList<CullItem, kStackCapacity> stack;
  BoundedList<Run, kRunCapacity> runs;
  stack.Push({0, ViewFrustum::kAllPlanes}, list.droppedNodes);
  while (!stack.Empty()) {
    const CullItem item = stack.Pop();
    const BvhNode& node = nodes[item.index];
    uint32_t mask;
    // A box outside drops its whole subtree; otherwise the mask it yields is passed down to the
    // children or the run.
    if (!frustum.TestBox(node.centre, node.half, item.mask, mask)) continue;
    if (node.leafCount != 0) {
      runs.Push({node.child, node.leafCount, mask}, list.droppedRuns);
      continue;
    }
    // The first child is visited first.
    stack.Push({node.child + 1, mask}, list.droppedNodes);
    stack.Push({node.child, mask}, list.droppedNodes);
  }
  for (const Run& run : runs) {
    for (uint32_t l = run.first; l < run.first + run.count; ++l) {
      const BvhLeaf& leaf = leaves[l];
      const uint32_t bit = leaf.visibilityIndex;
      // Bits are stored lowest first: index 13 is bit 5 of byte 1. An index past the bitmap counts
      // as hidden and is never read.
      if (bit >= bitCount || !((bitmap[bit >> 3] >> (bit & 7)) & 1)) continue;
      uint32_t mask = 0;
      // A run mask of 0 leaves no plane to test, so its leaves skip the box test and are appended
      // with mask 0.
      if (run.mask && !frustum.TestBox(leaf.centre, leaf.half, run.mask, mask)) continue;
      if (leaf.drawable) list.Append(leaf.drawable, mask);
    }
  }
}

}  // namespace vv
