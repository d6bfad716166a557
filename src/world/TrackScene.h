#pragma once

// The track's scene container: what a view's culling needs of the world.
// The scene grid files the moving objects (cars, their parts, drivers, the
// dynamic objects' instance items) that the render layer's scene nodes
// hand it; the bounding-volume tree and the potentially-visible set hold
// the static geometry; the frustum is rewritten for every view.

#include "render/SceneContainer.h"
#include "world/BoundingVolumeTree.h"
#include "world/PotentiallyVisibleSet.h"
#include "world/SceneGrid.h"
#include "world/VegetationTree.h"
#include "world/ViewFrustum.h"

namespace vv {

class TrackLoadingProgress;
class VisibleList;

class TrackScene : public SceneContainer {
 public:
  // The grid every track uses: 6 levels over the box from (-512, -50,
  // -512) to (512, 300, 512), leaf cells of 32 x 32 grown by 8.
  static constexpr Vector3 kGridMin{-512, -50, -512};
  static constexpr Vector3 kGridMax{512, 300, 512};
  static constexpr float kGridMargin = 8;
  // A grid traversal's capacities.
  static constexpr size_t kStackCapacity = 1024;
  static constexpr size_t kListCapacity = 512;

  TrackScene();

  // Files a node by its world bounding sphere (its own centre and radius);
  // a size not above 0 culls it by its radius. A node already filed is
  // re-filed instead.
  void Insert(SceneNode& node, float size) override;

  // Reads the static geometry's tree (required) and set (optional),
  // advancing the loading bar by 0.1 and 0.15 of `share` after each; a
  // leaf whose visibility index lies past the set's bitmap is fatal,
  // naming the tree's file.
  void LoadVisibility(const char* treePath, const char* setPath, TrackLoadingProgress* progress = nullptr,
                      float share = 0);
  // The same check for a tree and set taken from bytes; false with the
  // reason.
  bool CheckLeafIndices(std::string& error) const;

  // Appends the grid's objects inside the frustum that cover more than
  // about a pixel: sizeFactor x size above the distance from the near
  // plane.
  void CullObjects(VisibleList& list, float sizeFactor);

  SceneGrid grid;
  ViewFrustum frustum;
  BoundingVolumeTree tree;
  PotentiallyVisibleSet visibleSet;
  // The plants' cells (empty: no plants).
  VegetationTree plantTree;

 protected:
  void Unfile(SceneNode& node) override;
  void Refile(SceneNode& node) override;
};

}  // namespace vv
