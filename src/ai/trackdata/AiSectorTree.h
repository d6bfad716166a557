#pragma once

// A box tree over the sectors of every route, read from the AI data file.
// While loaded it answers the point-to-sector search: a car far from its
// last sector is still placed, and where routes overlap the caller's route
// is preferred.

#include <cstdint>
#include <vector>

#include "core/Vector3.h"

namespace vv {

struct AiSector;
class AiRoute;
struct AiTrackFile;

class AiSectorTree {
 public:
  // Takes the checked tree of the file; leaves resolve through the routes
  // (which must outlive the tree or be cleared with it). Boxes are built:
  // each leaf node's over its leaves, each inner node's (x and z) over the
  // leaf nodes below it.
  void Read(const AiTrackFile& file, AiRoute* routes);
  void Clear();
  bool IsLoaded() const { return loaded_; }

  // The sector that holds p. With a hint: the hint or its next when they
  // hold it; else, of the leaves within `searchWindow` of the hint along a
  // lap of `lapLength`, the first on the hint's route, or failing that the
  // nearest on another route, in the first leaf node that offers one.
  // Without a hint the first leaf that holds p. Null when none does.
  AiSector* FindSector(const Vector3& p, AiSector* hint, float lapLength);

  // Along-track distance within which a hinted search accepts a sector;
  // callers set it before searching, and it stays until set again.
  float searchWindow = 100.0f;
  // Set while a search runs and after one that found a sector.
  bool found = false;

  struct Leaf {
    Vector3 min, max;
    int32_t spare = 0;
    AiSector* sector = nullptr;
  };
  struct Node {
    Vector3 min, max;
    int32_t first = 0;  // inner node: the left child (the right is first + 1); leaf node: its first leaf
    int32_t count = 0;  // leaf node: its leaves; 0 for an inner node
  };
  const std::vector<Leaf>& Leaves() const { return leaves_; }
  const std::vector<Node>& Nodes() const { return nodes_; }

 private:
  bool SearchLeafNode(const Node& node, const Vector3& p, AiSector* hint, float lapLength, AiSector*& result) const;

  std::vector<Leaf> leaves_;
  std::vector<Node> nodes_;
  std::vector<int32_t> pending_;  // the search's stack of nodes, sized to the tree's depth
  bool loaded_ = false;
};

}  // namespace vv
