/*
 * Builds a box tree over the sectors of all routes and finds the sector holding a point. Reading
 * copies the nodes and leaves, then works out boxes and depth from the back, relying on children
 * being stored after their parents. A search tries the hint and its successor first, then walks
 * down the boxes with an explicit stack. That stack is a shared member, so searches on one tree
 * must not overlap. Leaves hold bare sector pointers, which go stale if a route's sectors move.
 */
#include "ai/trackdata/AiSectorTree.h"

#include <algorithm>
#include <cmath>

#include "ai/trackdata/AiRoute.h"
#include "ai/trackdata/AiTrackFile.h"

namespace vv {

namespace {
constexpr float kFar = 100000000.0f;
}

void AiSectorTree::Read(const AiTrackFile& file, AiRoute* routes) {
  Clear();
  leaves_.resize(file.leaves.size());
  for (size_t i = 0; i < leaves_.size(); ++i) {
    const AiTreeLeafRecord& record = file.leaves[i];
    leaves_[i] = {record.min, record.max, record.spare,
                  routes[AiLeafRoute(record.reference)].GetSector(AiLeafSector(record.reference))};
  }
  nodes_.resize(file.nodes.size());
  for (size_t i = 0; i < nodes_.size(); ++i) {
    nodes_[i].first = file.nodes[i].first;
    nodes_[i].count = file.nodes[i].count;
  }
  // Children come after their parents, so one pass from the back sees every
  // child's box before its parent's.
  for (size_t i = nodes_.size(); i-- > 0;) {
    Node& node = nodes_[i];
    if (node.count > 0) {
      node.min = leaves_[size_t(node.first)].min;
      node.max = leaves_[size_t(node.first)].max;
      for (int32_t k = 1; k < node.count; ++k) {
        const Leaf& leaf = leaves_[size_t(node.first + k)];
        for (int a = 0; a < 3; ++a) {
          node.min[a] = std::min(node.min[a], leaf.min[a]);
          node.max[a] = std::max(node.max[a], leaf.max[a]);
        }
      }
    } else {
      // Starts inside out so that the first child replaces the values. Inner boxes keep y at 0,
      // which is harmless because the search compares only x and z.
      node.min = {999999.0f, 0.0f, 999999.0f};
      node.max = {-999999.0f, 0.0f, -999999.0f};
      for (int32_t c = node.first; c <= node.first + 1; ++c) {
        const Node& child = nodes_[size_t(c)];
        node.min.x = std::min(node.min.x, child.min.x);
        node.min.z = std::min(node.min.z, child.min.z);
        node.max.x = std::max(node.max.x, child.max.x);
        node.max.z = std::max(node.max.z, child.max.z);
      }
    }
  }
  // The depth below each node, again from the back: the search keeps at
  // most one pending node per level plus one.
  std::vector<int32_t> depth(nodes_.size(), 0);
  for (size_t i = nodes_.size(); i-- > 0;) {
    if (nodes_[i].count == 0)
      depth[i] = 1 + std::max(depth[size_t(nodes_[i].first)], depth[size_t(nodes_[i].first + 1)]);
  }
  // Reserved here so that searches need not allocate: a root over two leaf nodes has depth 1 and
  // reserves 3 entries.
  pending_.reserve(size_t(depth.empty() ? 0 : depth[0]) + 2);
  loaded_ = !nodes_.empty();
}

void AiSectorTree::Clear() {
  loaded_ = false;
  leaves_.clear();
  nodes_.clear();
  pending_.clear();
  pending_.shrink_to_fit();
}

AiSector* AiSectorTree::FindSector(const Vector3& p, AiSector* hint, float lapLength) {
  found = true;
  if (hint) {
    // The hint is tested without the tree, so this works even when no nodes are loaded. `Contains`
    // reads the hint's `next`, so the hint must be linked.
    if (hint->Contains(p) == kAiInside) return hint;
    if (hint->next && hint->next->Contains(p) == kAiInside) return hint->next;
  }
  AiSector* result = nullptr;
  pending_.clear();
  if (!nodes_.empty()) pending_.push_back(0);
  while (!pending_.empty()) {
    const Node& node = nodes_[size_t(pending_.back())];
    pending_.pop_back();
    if (p.x < node.min.x || p.x > node.max.x || p.z < node.min.z || p.z > node.max.z) continue;
    if (node.count == 0) {
      // The left child is searched first.
      pending_.push_back(node.first + 1);
      pending_.push_back(node.first);
      continue;
    }
    if (SearchLeafNode(node, p, hint, lapLength, result)) return result;
  }
  found = false;
  return nullptr;
}

bool AiSectorTree::SearchLeafNode(const Node& node, const Vector3& p, AiSector* hint, float lapLength,
                                  AiSector*& result) const {
  float bestSame = kFar, bestOther = kFar;
  AiSector* fallback = nullptr;
  for (int32_t k = 0; k < node.count; ++k) {
    // Ends the loop after the first accepted sector on the hint's route, even if a later leaf is
    // nearer.
    if (result) return true;
    AiSector* s = leaves_[size_t(node.first + k)].sector;
    if (!s || s->Contains(p) != kAiInside) continue;
    if (!hint) {
      result = s;
      return true;
    }
    float d = std::fabs(hint->distance - s->distance);
    // Distances wrap at the lap's end: on a lap of 1000, a hint at 980 and a sector at 20 are 960
    // apart, which becomes 40.
    if (d > lapLength * 0.5f) d = std::fabs(d - lapLength);
    if (!(d < searchWindow)) continue;
    if (s->route == hint->route && d < bestSame) {
      result = s;
      bestSame = d;
    } else if (d < bestOther) {
      bestOther = d;
      fallback = s;
    }
  }
  if (result) return true;
  // Another route's sector is used only when this node has none on the hint's route.
  result = fallback;
  return result != nullptr;
}

}  // namespace vv
