/*
 * Runs a camera's components in order: the animation picks the key, SyncKeys hands it to position,
 * target and zoom, and the tracker then reads those to place the context's node. Activate restarts
 * the update count, on which the smoothing delay and the view reset depend.
 */
#include "camera/Camera.h"

#include "camera/CameraContext.h"
#include "render/CameraNode.h"

namespace vv {

void Camera::SyncKeys() {
  int32_t key = 0;
  float fraction = 0.0f;
  if (forcedKey != -1)
    key = forcedKey;
  else if (animation)
    animation->GetKey(key, fraction);
  if (position) position->key = key, position->fraction = fraction;
  if (target) target->key = key, target->fraction = fraction;
  if (zoom) zoom->key = key, zoom->fraction = fraction;
}

void Camera::Update(float dt) {
  CameraNode* node = CameraContext::Current().node;
  if (!node || !complete || !CanRun()) return;
  // Read before the tracker overwrites the node, for the velocity below.
  const Vector3 oldPosition = node->local.Translation();
  if (animation) animation->Advance(dt);
  SyncKeys();
  position->dt = dt;
  // The first updates after an activation follow the keys exactly, so the
  // smoothing starts from speeds measured on them.
  position->carDriven = updateCount >= kSmoothingAfter && animation && animation->IsCarDriven();
  // Raised after the test above, so updates one to four run unsmoothed and the fifth is the first
  // that may smooth.
  ++updateCount;
  if (target) target->dt = dt;
  zoom->dt = dt;
  tracker->Update(dt, *node);
  // The step is valid only during the tracker's call; a component evaluated outside it sees no
  // time pass.
  position->dt = 0.0f;
  position->carDriven = false;
  if (target) target->dt = 0.0f;
  zoom->dt = 0.0f;
  node->nearZ = zoom->GetType() == 2 ? kZoomedNear : nearClip;
  node->farZ = farClip;
  // Displacement times the step, not over it: what the listener is given.
  node->velocity = (node->local.Translation() - oldPosition) * dt;
  if (updateCount == 1) node->ResetViewHistory();
}

void Camera::Activate(CameraNode* node, RigidBody* primaryTarget, RigidBody* secondaryTarget) {
  if (tracker) tracker->Activate(node, primaryTarget, secondaryTarget);
  updateCount = 0;
  if (node) node->velocity = {};
}

std::unique_ptr<Camera> Camera::Clone() const {
  // Copying is deleted for this class, so a new field has to be added here by hand. Components
  // with an owner are bound to the copy, or they would still refer to the template.
  std::unique_ptr<Camera> copy(new Camera);
  copy->nearClip = nearClip;
  copy->farClip = farClip;
  copy->lodLevel = lodLevel;
  copy->complete = complete;
  copy->forcedKey = forcedKey;
  copy->minDisplayTime = minDisplayTime;
  copy->maxDisplayTime = maxDisplayTime;
  copy->updateCount = updateCount;
  copy->speedEffect = speedEffect;
  if (position) copy->position = position->Clone(), copy->position->SetOwner(copy.get());
  if (target) copy->target = target->Clone(), copy->target->SetOwner(copy.get());
  if (zoom) copy->zoom = zoom->Clone(), copy->zoom->SetOwner(copy.get());
  if (animation) copy->animation = animation->Clone();
  if (area) copy->area = area->Clone();
  if (tracker) copy->tracker = tracker->Clone(copy.get());
  return copy;
}

}  // namespace vv
