#pragma once

// What the scene graph needs of the world's spatial grid: nodes filed in it
// carry a grid entry, the world-transform walk lists them in MovedNodeList
// when they move, and once a frame the grid re-files the listed nodes and
// empties the list. The world implements the filing.

#include "render/SceneNode.h"

namespace vv {

class SceneContainer {
 public:
  virtual ~SceneContainer() = default;

  // Files the node with its bounds (radius -1: the node's own) and stores
  // its grid entry in it.
  virtual void Insert(SceneNode& node, float radius) = 0;
  // Files a node of a car, a part off it or its driver: such a node is
  // drawn after the skid marks and the water, which stay under it.
  void InsertOverGround(SceneNode& node) {
    node.flags |= kNodeOverGround;
    Insert(node, -1.0f);
  }
  // Takes a filed node's entry out of the grid, clears the node's entry and
  // takes it out of the moved list; a node that is not filed is left alone.
  void Remove(SceneNode& node) {
    if (!node.gridEntry) return;
    Unfile(node);
    node.gridEntry = nullptr;
    MovedNodeList::Remove(node);
  }
  // Once a frame: every listed node loses flags 0x1, 0x100 and 0x200 and is
  // re-filed in the cells of its new bounds; then the list is empty.
  void UpdateDirty() {
    PtrArray<SceneNode>& moved = MovedNodeList::Nodes();
    for (SceneNode* node : moved) {
      node->flags &= ~uint32_t(kNodeGridClearMask);
      Refile(*node);
    }
    moved.Clear();
  }

 protected:
  virtual void Unfile(SceneNode& node) = 0;
  virtual void Refile(SceneNode& node) = 0;
};

}  // namespace vv
