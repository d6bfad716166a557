#pragma once

// A game camera, assembled from components: an animation that chooses the
// current key, a position, an optional target and a zoom that turn the key
// into an eye, a look-at point and a field of view, an optional area, and a
// tracker that runs them and places the camera node. Cameras read from
// files are templates; a director runs its own clone of one, which shares
// the template's keys.

#include <cstdint>
#include <memory>

#include "camera/AnimationComponent.h"
#include "camera/AreaComponent.h"
#include "camera/CameraPool.h"
#include "camera/CameraTracker.h"
#include "camera/PositionComponent.h"
#include "camera/TargetComponent.h"
#include "camera/ZoomComponent.h"

namespace vv {

class CameraNode;
struct RigidBody;

class Camera : public CameraPoolObject {
 public:
  static constexpr float kZoomedNear = 3.0f;  // near clip of a distance zoom
  static constexpr int32_t kSmoothingAfter = 4;  // updates before car-driven smoothing

  Camera() = default;
  virtual ~Camera() = default;
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // One step of a running camera, on the context's node.
  virtual void Update(float dt);
  int32_t GetLodLevel() const { return lodLevel; }
  virtual void Activate(CameraNode* node, RigidBody* primaryTarget, RigidBody* secondaryTarget);
  // A copy with its own state that shares this camera's keys; its tracker
  // is bound to the copy.
  virtual std::unique_ptr<Camera> Clone() const;
  Camera* GetCamera() { return this; }

  // The current key into the position, target and zoom: the animation's,
  // or the forced key with fraction 0.
  void SyncKeys();
  // Whether the camera has what an update needs.
  bool CanRun() const { return position && zoom && tracker && (animation || forcedKey != -1); }

  float nearClip = 0.5f;
  float farClip = 1000.0f;
  std::unique_ptr<PositionComponent> position;
  std::unique_ptr<TargetComponent> target;
  std::unique_ptr<ZoomComponent> zoom;
  std::unique_ptr<AnimationComponent> animation;
  std::unique_ptr<AreaComponent> area;
  std::unique_ptr<CameraTracker> tracker;
  int32_t lodLevel = 1;
  bool complete = false;
  int32_t forcedKey = -1;
  float minDisplayTime = 4.0f;
  float maxDisplayTime = 9.0f;
  int32_t updateCount = 0;
  bool speedEffect = true;
};

}  // namespace vv
