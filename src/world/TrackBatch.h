#pragma once

// The track's render items: a static batch (one surface of the track held
// by a leaf of the bounding-volume tree) and the drawable of a placed
// object instance, which moves with its dynamic object and is filed in the
// scene grid. (The distance-faded static objects are the render layer's
// FadedBatch.)

#include <cstdint>

#include "core/Vector3.h"
#include "render/SceneNode.h"

namespace vv {

struct SurfaceRecord;

class TrackBatch : public Renderable {
 public:
  // One item into the surface's bucket, at the depth of the box's far side
  // along the view for a blended surface and its near side for an opaque
  // one (the projected extent, scaled by 0.9).
  void Submit(const CameraNode& camera, uint32_t ignored, RenderQueue& queue) override;

  const SurfaceRecord* surface = nullptr;
  Vector3 centre, half;   // world space
};

// The levels of detail of an object type's part; centre and radius (object
// space) are those of level 0.
struct LodSet {
  struct Level {
    MeshLod* model = nullptr;
    float limit = 0;   // drawn while the distance is below it
  };
  Vector3 centre;
  float radius = 0;
  Level levels[3];
  int levelCount = 0;
  int forced = -1;

  // The forced level when set, else the first level whose limit exceeds
  // the distance, else none.
  MeshLod* Select(float distance) const;
  // The least detailed level's model, or none.
  MeshLod* Last() const { return levelCount > 0 && levelCount <= 3 ? levels[levelCount - 1].model : nullptr; }
};

// A placed object's drawable: its world matrix is the node's, copied from
// the object's body when it moves; its bounding sphere (for the grid) is
// its LOD set's.
class InstanceItem : public SceneNode {
 public:
  // The surfaces of the level for the distance (times the camera's
  // level-of-detail scale), at the depth of its position along the view.
  void Submit(const CameraNode& camera, uint32_t ignored, RenderQueue& queue) override;
  // The least detailed level's surfaces at depth 0, without a distance
  // test: what the sun flare's occlusion pass draws.
  void SubmitOccluder(RenderQueue& queue) const;
  void SetLodSet(const LodSet* set);

  // Zero while not placed; 1 once placed; the dynamic object stores
  // (ground light << 16) | 1.
  uint32_t lighting = 0;
  const LodSet* lodSet = nullptr;
};

}  // namespace vv
