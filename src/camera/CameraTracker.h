#pragma once

// The last step of every camera update: a tracker turns the camera's
// position, target and zoom components into the camera node's matrix and
// field of view. Trackers are bound to their camera and live in the camera
// component pool.

#include <memory>

#include "camera/CameraPool.h"

namespace vv {

class Camera;
class CameraNode;
struct RigidBody;

class CameraTracker : public CameraPoolObject {
 public:
  explicit CameraTracker(Camera* owner) : owner_(owner) {}
  virtual ~CameraTracker() = default;

  // A copy bound to another camera (the clone of the owner).
  virtual std::unique_ptr<CameraTracker> Clone(Camera* owner) const = 0;
  // Places the node; returns true.
  virtual bool Update(float dt, CameraNode& node) = 0;
  // Restarts the tracker's state; all null when a tracker is installed.
  virtual void Activate(CameraNode* node, RigidBody* primaryTarget, RigidBody* secondaryTarget) = 0;
  // 1 basic, 2 car, 3 rag-doll, 4 stunt, 5 goal.
  virtual int GetType() const = 0;
  virtual void Shake(float strength) = 0;

  Camera* Owner() const { return owner_; }

 protected:
  Camera* owner_;
};

}  // namespace vv
