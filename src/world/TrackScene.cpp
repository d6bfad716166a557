/*
 * Keeps the moving nodes filed in a grid, loads the static geometry's visibility data and collects
 * a view's visible objects. A node's gridEntry links it to the grid: Insert sets it, and Refile
 * and Unfile work through it. The frustum has to be set for the view before CullObjects runs.
 */
#include "world/TrackScene.h"

#include "core/FatalError.h"
#include "world/TrackLoadingProgress.h"
#include "world/VisibleList.h"

namespace vv {

TrackScene::TrackScene() { grid.Build(kGridMin, kGridMax, kGridMargin); }

void TrackScene::Insert(SceneNode& node, float size) {
  if (node.gridEntry) {
    // The node keeps the size it was first filed with; the new `size` is ignored.
    grid.Move(*node.gridEntry);
    return;
  }
  node.gridEntry = grid.Insert(node, size);
}

// Call this for a filed node: the entry is dereferenced untested, unlike in Refile.
void TrackScene::Unfile(SceneNode& node) { grid.Remove(*node.gridEntry); }

void TrackScene::Refile(SceneNode& node) {
  if (node.gridEntry) grid.Move(*node.gridEntry);
}

void TrackScene::LoadVisibility(const char* treePath, const char* setPath, TrackLoadingProgress* progress,
                                float share) {
  tree.Load(treePath);
  if (progress) progress->Advance(share * 0.1f);
  visibleSet.Load(setPath);
  if (progress) progress->Advance(share * 0.15f);
  std::string error;
  if (!CheckLeafIndices(error)) FatalError("Visibility tree file '%s' is corrupt: %s", treePath, error.c_str());
}

bool TrackScene::CheckLeafIndices(std::string& error) const {
  for (size_t i = 0; i < tree.leaves.size(); ++i) {
    if (tree.leaves[i].visibilityIndex >= visibleSet.BitCount()) {
      error = "leaf " + std::to_string(i) + " has visibility index " + std::to_string(tree.leaves[i].visibilityIndex) +
              ", past the set's " + std::to_string(visibleSet.BitCount()) + " bits";
      return false;
    }
  }
  return true;
}

void TrackScene::CullObjects(VisibleList& list, float sizeFactor) {
  // Runs before the walk, which rejects whole cells by their boxes.
  grid.RefreshBoxes();
  struct Record {
    const GridEntry* objects;
    uint32_t mask;
  };
  BoundedList<CullItem, kStackCapacity> stack;
  BoundedList<Record, kListCapacity> records;
  stack.Push({0, ViewFrustum::kAllPlanes}, list.droppedNodes);
  while (!stack.Empty()) {
    const CullItem item = stack.Pop();
    const GridCell& cell = grid.Cell(item.index);
    const bool leaf = grid.IsLeafCell(item.index);
    if (leaf && !cell.objects) continue;
    uint32_t mask;
    // The returned mask is passed on to the child cells or the cell's objects, so that later tests
    // start from it.
    if (!frustum.TestBox(cell.centre, cell.half, item.mask, mask)) continue;
    if (leaf) {
      records.Push({cell.objects, mask}, list.droppedRuns);
      continue;
    }
    for (uint32_t c = 0; c < 4; ++c) stack.Push({cell.firstChild + c, mask}, list.droppedNodes);
  }
  for (const Record& record : records) {
    for (const GridEntry* e = record.objects; e; e = e->next) {
      uint32_t mask;
      if (!frustum.TestSphere(e->centre, e->radius, record.mask, mask)) continue;
      // With sizeFactor 500, an object of size 0.2 is listed while nearer than 100 units to the
      // near plane.
      if (sizeFactor * e->size > frustum.NearDistance(e->centre)) list.Append(e->object, mask, (e->object->flags & kNodeOverGround) != 0);
    }
  }
}

}  // namespace vv
