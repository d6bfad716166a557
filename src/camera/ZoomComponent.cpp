/*
 * Turns each key's angle into radians, for type 2 also fitting it to the distance, and
 * interpolates the converted values rather than the raw keys.
 */
#include "camera/ZoomComponent.h"

#include <algorithm>
#include <cmath>

#include "camera/CameraKeys.h"

namespace vv {

std::unique_ptr<ZoomComponent> ZoomComponent::Clone() const {
  return std::unique_ptr<ZoomComponent>(new ZoomComponent(*this));
}

void ZoomComponent::SetKeyCount(int32_t n) { keys_->resize(size_t(std::max(n, 0))); }

void ZoomComponent::SetKey(int32_t i, const Key& k) {
  if (i >= 0 && size_t(i) < keys_->size()) (*keys_)[size_t(i)] = k;
}

float ZoomComponent::GetFov(float distance) const {
  if (keys_->empty()) return kDefaultFov;
  // A distance of zero or less falls through to the plain angles, which avoids dividing by zero.
  if (type_ == 2 && distance > 0.0f) {
    return InterpolateKeys<float>(*keys_, key, fraction, [distance](const Key& k) {
      return std::atan(std::tan(k.fov * kDegreesToRadians * 0.5f) * k.virtualDistance / distance);
    });
  }
  return InterpolateKeys<float>(*keys_, key, fraction, [](const Key& k) { return k.fov * kDegreesToRadians; });
}

}  // namespace vv
