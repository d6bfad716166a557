#pragma once

// The per-view culling: the frustum of the view's camera, the
// potentially-visible set of its cell, then the static geometry's tree and
// the scene grid's objects, all appended to the view's visible list.

#include "core/Matrix4.h"
#include "world/VisibleList.h"

namespace vv {

class CameraNode;
class TrackScene;

// The view matrix of a camera's world matrix (transposed rotation,
// translation -position . each axis) times its projection.
Matrix4 MakeViewProjection(const CameraNode& camera);

// One view; the caller resets the list before. sizeFactor is half the
// viewport's height in pixels over the tangent of half the vertical field
// of view.
void CullBatches(const CameraNode& camera, TrackScene& scene, VisibleList& list, float sizeFactor);

}  // namespace vv
