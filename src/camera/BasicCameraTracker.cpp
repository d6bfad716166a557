/*
 * Writes the camera node's matrix and field of view each frame. A position with its own frame
 * supplies the whole matrix, which may be turned to look back; otherwise the view is built from an
 * eye and a target point. The shake is used first and stepped afterwards, in both cases.
 */
#include "camera/BasicCameraTracker.h"

#include "camera/Camera.h"
#include "camera/CameraContext.h"
#include "camera/CameraParticipant.h"
#include "render/CameraNode.h"

namespace vv {

std::unique_ptr<CameraTracker> BasicCameraTracker::Clone(Camera* owner) const {
  return std::unique_ptr<CameraTracker>(new BasicCameraTracker(owner));
}

void BasicCameraTracker::Activate(CameraNode*, RigidBody*, RigidBody*) { shake = shakeVelocity = 0.0f; }

void BasicCameraTracker::Shake(float strength) { ShakeAmount(strength, shake); }

bool BasicCameraTracker::Update(float, CameraNode& node) {
  const CameraContext& context = CameraContext::Current();
  const CameraParticipant* participant = context.participant;
  PositionComponent& position = *owner_->position;
  if (position.HasFrame()) {
    Matrix4 m;
    position.GetFrame(m);
    if (participant && participant->IsLookingBack()) {
      // The same camera turned round: mirrored to the front of the car.
      Vector3 v;
      position.GetLocalOffset(v);
      v.z = -v.z;
      const Matrix4& car = CameraContext::Frame(context.primaryTarget);
      m.SetTranslation(car.TransformPoint(v));
      // Both rows are negated because flipping just one would mirror the picture.
      m.SetRow(0, -car.Row(0));
      m.SetRow(2, -car.Row(2));
    }
    // When the frame's up axis points down, the eye is raised in proportion, by 0.3 when fully
    // upside down.
    if (m.m[1][1] < 0.0f) m.m[3][1] -= 0.3f * m.m[1][1];
    // The eye jumps across the car here, so the previous view is no guide to this one.
    if (participant && participant->LookBackChanged() && context.node) context.node->ResetViewHistory();
    ApplyShake(m, shake);
    node.local = m;
    node.fov = owner_->zoom->GetFov(0.0f);
  } else {
    // A camera without a target is refused when read, so one is here.
    const Vector3 target = owner_->target ? owner_->target->GetTarget() : Vector3{};
    Vector3 eye;
    position.GetPosition(eye);
    BuildLookAt(eye, *this, target, node);
  }
  StepShake(shake, shakeVelocity);
  return true;
}

}  // namespace vv
