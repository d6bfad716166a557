/*
 * Evaluates the look-at keys at the inherited key and fraction; type 2 results then pass through
 * the secondary target's current frame.
 */
#include "camera/TargetComponent.h"

#include <algorithm>

#include "camera/CameraContext.h"
#include "camera/CameraKeys.h"

namespace vv {

std::unique_ptr<TargetComponent> TargetComponent::Clone() const {
  return std::unique_ptr<TargetComponent>(new TargetComponent(*this));
}

// A negative count empties the array.
void TargetComponent::SetKeyCount(int32_t n) { keys_->resize(size_t(std::max(n, 0))); }

// An index outside the current count is ignored.
void TargetComponent::SetKey(int32_t i, const Vector3& point) {
  if (i >= 0 && size_t(i) < keys_->size()) (*keys_)[size_t(i)] = point;
}

Vector3 TargetComponent::GetTarget() const {
  const Vector3 p = InterpolateKeys<Vector3>(*keys_, key, fraction);
  if (type_ != 2) return p;
  return CameraContext::Frame(CameraContext::Current().secondaryTarget).TransformPoint(p);
}

}  // namespace vv
