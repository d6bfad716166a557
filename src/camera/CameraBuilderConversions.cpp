/*
 * Reads keys in the form of another type and rebuilds whole components that way. Components find
 * their targets in CameraContext, so a ReferenceScope swaps in bodies carrying the frames, AtKey
 * pins the component to one key, and an inverse matrix takes the world point into frame A or B
 * where the type asks for it. The Convert methods read every key before they drop the old
 * component, write through the ordinary setters, and put back the complete flag that the type
 * setters clear.
 */
#include <memory>

#include "camera/Camera.h"
#include "camera/CameraBuilder.h"
#include "camera/CameraContext.h"
#include "physics/RigidBody.h"

// The builder's conversions: keys are evaluated as a running camera would
// see them with the reference frames standing in for the targets.

namespace vv {

namespace {

// Copies the context in use, so the node and participant stay the same, and replaces only the two
// targets with bodies of its own. The destructor reinstalls the former context on every way out.
// Copying is deleted because context_ points at a_ and b_ inside this same object.
class ReferenceScope {
 public:
  ReferenceScope(const Matrix4* frameA, const Matrix4* frameB) : previous_(&CameraContext::Current()) {
    if (frameA) a_.transform = *frameA;
    if (frameB) b_.transform = *frameB;
    context_ = *previous_;
    context_.primaryTarget = &a_;
    context_.secondaryTarget = &b_;
    CameraContext::Install(&context_);
  }
  ~ReferenceScope() { CameraContext::Install(previous_); }
  ReferenceScope(const ReferenceScope&) = delete;
  ReferenceScope& operator=(const ReferenceScope&) = delete;

 private:
  CameraContext* previous_;
  CameraContext context_;
  RigidBody a_, b_;
};

Matrix4 Inverse(const Matrix4* frame) {
  Matrix4 out;
  if (frame) Matrix4::GetInverseAffine(*frame, out);
  return out;
}

// Places the component exactly on key i, with no fraction towards the next key and no time step.
// Its former playback state is overwritten and not put back.
template <typename Component>
void AtKey(Component& c, int32_t i) {
  c.key = i;
  c.fraction = 0.0f;
  c.dt = 0.0f;
}

}  // namespace

// Only the pointers are kept, so both matrices must outlive the conversions that use them.
void CameraBuilder::SetReferenceFrames(const Matrix4* frameA, const Matrix4* frameB) {
  frameA_ = frameA;
  frameB_ = frameB;
}

Vector3 CameraBuilder::GetAnimationKey(int32_t i) const {
  const AnimationComponent* a = current_->animation.get();
  if (a && a->GetType() == 2 && i >= 0 && i < a->GetKeyCount())
    return static_cast<const CarPositionAnimation*>(a)->GetKeyPoint(i);
  return frameB_ ? frameB_->Translation() : Vector3{};
}

float CameraBuilder::GetAnimationValue(int32_t i) const {
  const AnimationComponent* a = current_->animation.get();
  if (a && a->GetType() == 3 && i >= 0 && i < a->GetKeyCount()) return static_cast<const TimedAnimation*>(a)->Duration(i);
  return 1.0f;
}

CameraParams CameraBuilder::GetCameraParams() const {
  const Camera& c = *current_;
  CameraParams p;
  p.animationType = c.animation ? c.animation->GetType() : -1;
  p.positionType = c.position ? c.position->GetType() : -1;
  p.targetType = c.target ? c.target->GetType() : -1;
  p.zoomType = c.zoom ? c.zoom->GetType() : -1;
  p.trackerType = c.tracker ? c.tracker->GetType() : -1;
  p.nearClipping = c.nearClip;
  p.farClipping = c.farClip;
  p.minDisplayTime = c.minDisplayTime;
  p.maxDisplayTime = c.maxDisplayTime;
  p.lodLevel = c.lodLevel;
  return p;
}

// For types 2 and 3 the world point is taken into frame A: if A is a pure shift to (100, 0, 50),
// the point (103, 2, 50) reads as (3, 2, 0). Type 4 skips the world point altogether.
Vector3 CameraBuilder::GetPositionKeyAs(int type, int32_t i) {
  PositionComponent* position = current_->position.get();
  if (!position) return {};
  ReferenceScope scope(frameA_, frameB_);
  AtKey(*position, i);
  Vector3 out;
  if (type == 4) {
    position->GetLocalOffset(out);
    return out;
  }
  position->GetPosition(out);
  return type == 1 ? out : Inverse(frameA_).TransformPoint(out);
}

Vector3 CameraBuilder::GetTargetKeyAs(int type, int32_t i) {
  Vector3 world;
  {
    ReferenceScope scope(frameA_, frameB_);
    if (current_->target) {
      AtKey(*current_->target, i);
      world = current_->target->GetTarget();
    } else if (current_->position && current_->position->HasFrame()) {
      Matrix4 frame;
      current_->position->GetFrame(frame);
      world = frame.TransformPoint({0.0f, 0.0f, 10.0f});
    }
  }
  return type == 1 ? world : Inverse(frameB_).TransformPoint(world);
}

// An index outside the zoom's keys gives a default Key, which fills the gap when the position has
// more keys than the zoom.
ZoomComponent::Key CameraBuilder::GetZoomKeyAs2(int32_t i) const {
  const ZoomComponent* zoom = current_->zoom.get();
  if (!zoom || i < 0 || i >= zoom->GetKeyCount()) return {};
  ZoomComponent::Key k = zoom->KeyAt(i);
  if (zoom->GetType() == 1) k.virtualDistance = 10.0f;
  return k;
}

bool CameraBuilder::ConvertPositionType(int type) {
  if (type < 1 || type > 4 || !current_->position) return false;
  const int32_t n = GetPositionKeyCount();
  std::vector<Vector3> keys(size_t(n > 0 ? n : 0));
  for (int32_t i = 0; i < n; ++i) keys[size_t(i)] = GetPositionKeyAs(type, i);
  // With the old position moved aside, SetPositionType finds none and builds an empty one even if
  // the type is unchanged.
  std::unique_ptr<PositionComponent> old = std::move(current_->position);
  const bool complete = current_->complete;
  if (!SetPositionType(n, type)) {
    current_->position = std::move(old);
    return false;
  }
  for (int32_t i = 0; i < n; ++i) {
    const Vector3& k = keys[size_t(i)];
    switch (type) {
      case 1: SetPositionKey1(i, k); break;
      case 2: SetPositionKey2(i, k); break;
      case 3: SetPositionKey3(i, k); break;
      default: SetPositionKey4(i, k); break;
    }
  }
  current_->complete = complete;
  return true;
}

bool CameraBuilder::ConvertTargetType(int type) {
  if (type < 1 || type > 2) return false;
  // The position's count decides, not the old target's: 3 position keys and no target give 3
  // target keys.
  const int32_t n = GetPositionKeyCount();
  std::vector<Vector3> keys(size_t(n > 0 ? n : 0));
  for (int32_t i = 0; i < n; ++i) keys[size_t(i)] = GetTargetKeyAs(type, i);
  const bool complete = current_->complete;
  current_->target.reset();
  SetTargetType(n, type);
  for (int32_t i = 0; i < n; ++i) type == 1 ? SetTargetKey1(i, keys[size_t(i)]) : SetTargetKey2(i, keys[size_t(i)]);
  current_->complete = complete;
  return true;
}

// Going from type 2 to type 1 loses the distance: a key (60, 25) is stored as (60, 0), and
// converted back to type 2 it becomes (60, 10).
bool CameraBuilder::ConvertZoomType(int type) {
  if (type < 1 || type > 2) return false;
  const int32_t n = GetPositionKeyCount();
  std::vector<ZoomComponent::Key> keys(size_t(n > 0 ? n : 0));
  for (int32_t i = 0; i < n; ++i) keys[size_t(i)] = GetZoomKeyAs2(i);
  const bool complete = current_->complete;
  current_->zoom.reset();
  SetZoomType(n, type);
  for (int32_t i = 0; i < n; ++i)
    type == 1 ? SetZoomKey1(i, keys[size_t(i)].fov) : SetZoomKey2(i, keys[size_t(i)].fov, keys[size_t(i)].virtualDistance);
  current_->complete = complete;
  return true;
}

}  // namespace vv
