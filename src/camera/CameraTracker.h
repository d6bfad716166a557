#pragma once

// The last step of every camera update: a tracker turns the camera's
// position, target and zoom components into the camera node's matrix and
// field of view. Trackers are bound to their camera and live in the camera
// component pool.

#include <cstdint>
#include <memory>
#include <string>

#include "camera/CameraPool.h"
#include "core/Matrix4.h"
#include "core/Vector3.h"

struct lua_State;

namespace vv {

class Camera;
class CameraBuilder;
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
  // The tracker's kind: 1 basic, 2 car, 3 rag-doll, 4 stunt, 5 goal.
  virtual int GetType() const = 0;
  virtual void Shake(float strength) = 0;

  Camera* Owner() const { return owner_; }

  // Reads TrackerData for the type and installs a new tracker of that type
  // on the builder's camera; false with the reason, nothing changed, when
  // the data or the type is refused.
  static bool ReadData(CameraBuilder& builder, lua_State* L, int data, int type, std::string& error);

  // Row 3 the eye, row 2 towards the target (away from it for a basic
  // tracker while looking back), up kept near the world's up; the zoom's
  // field of view.
  static void BuildLookAt(const Vector3& eye, const CameraTracker& tracker, const Vector3& target, CameraNode& node);
  // Lifts the eye and rolls the view about its forward axis by the shake.
  static void ApplyShake(Matrix4& matrix, float shake);
  // One step of the shake spring (updates come at a fixed rate).
  static void StepShake(float& shake, float& velocity);
  // The height of the track's collision mesh (layer mask 2) under `point`,
  // probing from half the probe length above it.
  static bool GroundHeight(const Vector3& point, float probeLength, float& height);
  // The track's collision mesh under layer mask 2, from `origin` along the
  // unit `direction`; the hit's distance.
  static bool CastObstacleRay(const Vector3& origin, const Vector3& direction, float maxLength, float& distance);

  // The horizontal heading of a frame: its forward axis (row 2), or its up
  // axis when the forward points nearly straight up or down.
  static void Heading(const Matrix4& m, float& hx, float& hz);
  // Turns the yaw towards the heading's (plus a half-turn) the short way
  // round at 1 - stiffness^dt, and keeps it in [0, 2pi).
  static void SmoothYaw(float& yaw, float hx, float hz, float stiffness, float dt);
  // Turns an offset about the vertical axis by the angle.
  static Vector3 TurnAboutY(const Vector3& o, float angle);

  static constexpr uint32_t kLayerMask = 2;
  static constexpr int32_t kShakeAfterUpdates = 10;

 protected:
  // The shake a strength starts, or false when it starts none (too weak,
  // or the camera not yet settled after its activation).
  bool ShakeAmount(float strength, float& shake) const;

  Camera* owner_;
};

}  // namespace vv
