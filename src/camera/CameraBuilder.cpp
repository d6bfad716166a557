/*
 * Edits one camera at a time through current_, which has to be set before anything else is called.
 * A type setter puts in an empty component if the present one is missing or of another type, sizes
 * it and marks the camera incomplete; the key setters then fill it by index, so the type call
 * comes first. Position keys of all four types meet in SetOffsetKey, which takes a key of another
 * type through a temporary camera. Types are plain numbers, and a cast to a concrete class rests
 * on a GetType check made before it.
 */
#include "camera/CameraBuilder.h"

#include <algorithm>
#include <memory>

#include "camera/BasicCameraTracker.h"
#include "camera/Camera.h"
#include "camera/CarCameraTracker.h"

namespace vv {

namespace {

// The cases must cover what the range check in SetAnimationType lets through, because that setter
// uses the result without a null test.
std::unique_ptr<AnimationComponent> NewAnimation(int type) {
  switch (type) {
    case 1: return std::unique_ptr<AnimationComponent>(new FixedAnimation);
    case 2: return std::unique_ptr<AnimationComponent>(new CarPositionAnimation);
    case 3: return std::unique_ptr<AnimationComponent>(new TimedAnimation);
    default: return nullptr;
  }
}

// Types 2 to 4 must derive from OffsetPositionBase, since SetOffsetKey casts every type but 1 to
// it.
std::unique_ptr<PositionComponent> NewPosition(int type) {
  switch (type) {
    case 1: return std::unique_ptr<PositionComponent>(new SplinePosition);
    case 2: return std::unique_ptr<PositionComponent>(new OrbitPosition);
    case 3: return std::unique_ptr<PositionComponent>(new AttachedPosition);
    case 4: return std::unique_ptr<PositionComponent>(new HeadPosition);
    default: return nullptr;
  }
}

template <class C>
bool HasType(const C& component, int type) {
  return component && component->GetType() == type;
}

}  // namespace

// Either part may still be missing while a new camera is being put together, hence the two tests.
void CameraBuilder::Notify() {
  if (current_->animation) current_->animation->Restart();
  if (current_->position) current_->position->ResetSmoothing();
}

void CameraBuilder::SetCameraParams(const CameraParams& p) {
  current_->nearClip = p.nearClipping;
  current_->farClip = p.farClipping;
  current_->minDisplayTime = p.minDisplayTime;
  current_->maxDisplayTime = p.maxDisplayTime;
  current_->lodLevel = p.lodLevel;
}

bool CameraBuilder::SetAnimationType(int32_t n, int type) {
  if (type < 1 || type > 3) return false;
  current_->complete = false;
  // A component of the right type stays in place and only its key count is set again. A missing
  // one counts as a mismatch, so the line after this block can rely on a component being there.
  if (!HasType(current_->animation, type)) {
    current_->animation = NewAnimation(type);
    Notify();
  }
  current_->animation->SetKeyCount(n);
  return true;
}

bool CameraBuilder::SetPositionType(int32_t n, int type) {
  if (type < 1 || type > 4) return false;
  current_->complete = false;
  if (!HasType(current_->position, type)) {
    current_->position = NewPosition(type);
    current_->position->SetOwner(current_);
    current_->position->ResetSmoothing();
    Notify();
  }
  current_->position->SetKeyCount(n);
  return true;
}

bool CameraBuilder::SetTargetType(int32_t n, int type) {
  if (type < 1 || type > 2) return false;
  current_->complete = false;
  if (!HasType(current_->target, type)) {
    current_->target.reset(new TargetComponent(type));
    current_->target->SetOwner(current_);
    Notify();
  }
  current_->target->SetKeyCount(n);
  return true;
}

bool CameraBuilder::SetZoomType(int32_t n, int type) {
  if (type < 1 || type > 2) return false;
  current_->complete = false;
  if (!HasType(current_->zoom, type)) {
    current_->zoom.reset(new ZoomComponent(type));
    current_->zoom->SetOwner(current_);
    Notify();
  }
  current_->zoom->SetKeyCount(n);
  return true;
}

void CameraBuilder::RemoveTarget() {
  current_->target.reset();
  Notify();
}

void CameraBuilder::RemoveZoom() {
  current_->zoom.reset();
  Notify();
}

bool CameraBuilder::SetTrackerType(int type) {
  if (type < 1 || type > 2) return false;
  // A tracker of the same type is kept with its values, so asking for type 2 twice does not lose a
  // stiffness set in between.
  if (current_->tracker && current_->tracker->GetType() == type) return true;
  if (type == 1)
    current_->tracker.reset(new BasicCameraTracker(current_));
  else
    current_->tracker.reset(new CarCameraTracker(current_));
  current_->tracker->Activate(nullptr, nullptr, nullptr);
  return true;
}

bool CameraBuilder::SetCarTrackerParams(const CarTrackerParams& params) {
  if (!current_->tracker || current_->tracker->GetType() != 2) return false;
  auto& car = static_cast<CarCameraTracker&>(*current_->tracker);
  std::copy(params.begin(), params.begin() + 3, car.stiffness);
  car.minGround = params[3];
  car.clampGround = params[4];
  return true;
}

CarTrackerParams CameraBuilder::GetCarTrackerParams() const {
  if (!current_->tracker || current_->tracker->GetType() != 2) return kDefaultCarTrackerParams;
  const auto& car = static_cast<const CarCameraTracker&>(*current_->tracker);
  return {car.stiffness[0], car.stiffness[1], car.stiffness[2], car.minGround, car.clampGround};
}

void CameraBuilder::FinishCamera() { current_->complete = true; }

bool CameraBuilder::SetAnimationKey(int32_t i, const Vector3& point) {
  if (!HasType(current_->animation, 2) || i < 0 || i >= current_->animation->GetKeyCount()) return false;
  static_cast<CarPositionAnimation&>(*current_->animation).SetKey(i, point);
  current_->animation->Restart();
  return true;
}

bool CameraBuilder::SetAnimationValue(int32_t i, float seconds) {
  if (!HasType(current_->animation, 3) || i < 0 || i >= current_->animation->GetKeyCount()) return false;
  static_cast<TimedAnimation&>(*current_->animation).SetDuration(i, seconds);
  current_->animation->Restart();
  return true;
}

bool CameraBuilder::SetPositionKey1(int32_t i, const Vector3& point) { return SetOffsetKey(1, i, point); }

// Stores the key directly when its type is the position's own. Otherwise, for key 2 of type 1 on a
// type 3 position, a temporary camera gets a type 1 position with 3 keys, takes the key at index
// 2, and GetPositionKeyAs(3, 2) reads it back relative to frame A; that result is stored here as
// type 3. Both inner calls pass a matching type, so the recursion ends after one level.
bool CameraBuilder::SetOffsetKey(int type, int32_t i, const Vector3& key) {
  PositionComponent* position = current_->position.get();
  if (!position || i < 0 || i >= position->GetKeyCount()) return false;
  const int own = position->GetType();
  if (own != type) {
    // A key of another type: made the key of a temporary camera of that
    // type and read back in this camera's form.
    Camera* const real = current_;
    // The setters below act on whatever current_ names, so it points here until the key is read
    // back. It must return to the real camera before this object is destroyed at the end of the
    // block.
    std::unique_ptr<Camera> temporary(new Camera);
    current_ = temporary.get();
    // i + 1 keys are the fewest that make i a valid index.
    SetPositionType(i + 1, type);
    SetOffsetKey(type, i, key);
    FinishCamera();
    const Vector3 converted = GetPositionKeyAs(own, i);
    current_ = real;
    return SetOffsetKey(own, i, converted);
  }
  if (type == 1)
    static_cast<SplinePosition&>(*position).SetKey(i, key);
  else
    static_cast<OffsetPositionBase&>(*position).SetKey(i, key);
  return true;
}

bool CameraBuilder::SetPositionKey2(int32_t i, const Vector3& offset) { return SetOffsetKey(2, i, offset); }
bool CameraBuilder::SetPositionKey3(int32_t i, const Vector3& offset) { return SetOffsetKey(3, i, offset); }
bool CameraBuilder::SetPositionKey4(int32_t i, const Vector3& offset) { return SetOffsetKey(4, i, offset); }

bool CameraBuilder::SetTargetKey1(int32_t i, const Vector3& point) {
  if (!HasType(current_->target, 1) || i < 0 || i >= current_->target->GetKeyCount()) return false;
  current_->target->SetKey(i, point);
  return true;
}

bool CameraBuilder::SetTargetKey2(int32_t i, const Vector3& offset) {
  if (!HasType(current_->target, 2) || i < 0 || i >= current_->target->GetKeyCount()) return false;
  current_->target->SetKey(i, offset);
  return true;
}

bool CameraBuilder::SetZoomKey1(int32_t i, float fov) {
  if (!HasType(current_->zoom, 1) || i < 0 || i >= current_->zoom->GetKeyCount()) return false;
  // A type 1 key has no distance of its own, so 0 fills the slot; GetZoomKeyAs2 gives 10 in its
  // place.
  current_->zoom->SetKey(i, {fov, 0.0f});
  return true;
}

bool CameraBuilder::SetZoomKey2(int32_t i, float fov, float virtualDistance) {
  if (!HasType(current_->zoom, 2) || i < 0 || i >= current_->zoom->GetKeyCount()) return false;
  current_->zoom->SetKey(i, {fov, virtualDistance});
  return true;
}

// ConvertTargetType and ConvertZoomType take their key count from here, so on a camera without a
// position they build a component with no keys.
int32_t CameraBuilder::GetPositionKeyCount() const {
  return current_->position ? current_->position->GetKeyCount() : 0;
}

}  // namespace vv
