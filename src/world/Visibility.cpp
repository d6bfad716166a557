/*
 * Runs one view's culling in a fixed order: the frustum and the visible set are refreshed from the
 * camera first, because the tree walk is handed both.
 */
#include "world/Visibility.h"

#include "render/CameraNode.h"
#include "world/TrackScene.h"

namespace vv {

Matrix4 MakeViewProjection(const CameraNode& camera) {
  const Matrix4& w = camera.world;
  const Vector3 p = w.Translation();
  Matrix4 view;
  for (int i = 0; i < 3; ++i) {
    const Vector3 axis = w.Row(i);
    for (int j = 0; j < 3; ++j) view.m[j][i] = axis[j];
    // This inverts the camera only while its rows are orthonormal. With unit axes and a position
    // of x = 5, m[3][0] is -5.
    view.m[3][i] = -p.Dot(axis);
    view.m[i][3] = 0;
  }
  view.m[3][3] = 1;
  Matrix4 projection;
  MakeProjectionMatrix(camera.bounds, projection);
  return view * projection;
}

void CullBatches(const CameraNode& camera, TrackScene& scene, VisibleList& list, float sizeFactor) {
  scene.frustum.SetFromMatrix(MakeViewProjection(camera));
  scene.visibleSet.Update(camera.world.Translation());
  scene.tree.Cull(scene.frustum, scene.visibleSet.Bitmap(), scene.visibleSet.BitCount(), list);
  scene.CullObjects(list, sizeFactor);
}

}  // namespace vv
