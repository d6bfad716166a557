#pragma once

// A camera: a scene node with the projection parameters of a view, the
// scale that turns distances into level-of-detail distances and a short
// history of its view matrices.

#include <cstdint>

#include "core/Matrix4.h"
#include "render/RenderTypes.h"
#include "render/SceneNode.h"

namespace vv {

class CameraNode : public SceneNode {
 public:
  static constexpr int kHistory = 8;

  CameraNode();
  virtual void Unused() {}

  // All entries of the history: the inverse of the local matrix (after a
  // cut).
  void ResetViewHistory();
  // Entries move back by one (the oldest is lost); entry 0 becomes the
  // inverse of the local matrix.
  void PushViewHistory();

  FrustumBounds bounds;
  float nearZ = 1;
  float farZ = 1000;
  float fov = 1.57079633f;   // horizontal, radians
  float aspect = 1;          // width over height, set by the view code
  float lodScale = 1;
  uint32_t words[3] = {0, 0, 0};
  // Written by the game camera at each update for the audio listener.
  Vector3 velocity;
  Matrix4 viewHistory[kHistory];
};

// Perspective bounds at the near plane; ratio is height over width.
void MakeFrustumFromFov(FrustumBounds& out, float fov, float ratio, float nearZ, float farZ);
// The left-handed off-centre projection (perspective or orthographic) for
// row vectors: depth 0 at the near plane, 1 at the far plane.
void MakeProjectionMatrix(const FrustumBounds& bounds, Matrix4& out);

}  // namespace vv
