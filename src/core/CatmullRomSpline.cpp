#include "core/CatmullRomSpline.h"

namespace vv {

Vector3* CatmullRomSpline::Resize(uint32_t n) {
  points_.resize(n);
  cachedSegment_ = -1;
  return points_.data();
}

int32_t CatmullRomSpline::SegmentIndex(float t) const { return int32_t(t * float(int32_t(Count()) - 1)); }

float CatmullRomSpline::PointParameter(int32_t i) const {
  int32_t last = int32_t(Count()) - 1;
  if (i >= last) return 1.0f;
  if (i == 0) return 0.0f;
  return float(i) / float(last);
}

void CatmullRomSpline::SelectSegment(int32_t index) {
  if (index == cachedSegment_) return;
  int32_t n = int32_t(Count());
  auto fetch = [&](int32_t i, Vector3& point) {
    bool present = i >= 0 && i < n;
    if (present) point = points_[size_t(i)];
    return present;
  };
  hasPrevious_ = fetch(index - 1, previous_);
  hasStart_ = fetch(index, start_);
  hasEnd_ = fetch(index + 1, end_);
  hasNext_ = fetch(index + 2, next_);
  cachedSegment_ = index;
}

float CatmullRomSpline::LocalParameter(float t) {
  int32_t index = SegmentIndex(t);
  SelectSegment(index);
  if (!hasEnd_) return 0.0f;
  float t0 = PointParameter(index);
  return (t - t0) / (PointParameter(index + 1) - t0);
}

void CatmullRomSpline::Evaluate(Vector3& out, float t) {
  if (t > 1.0f) t = 1.0f;
  float u = LocalParameter(t);
  if (!hasEnd_) {
    out = start_;
    return;
  }
  // Missing neighbours mirror the segment, so the curve runs straight out.
  if (!hasPrevious_) previous_ = start_ * 2.0f - end_;
  if (!hasNext_) next_ = end_ * 2.0f - start_;
  const Vector3 &P = previous_, &A = start_, &B = end_, &N = next_;
  float u2 = u * u, u3 = u2 * u;
  out = A + (A * 1.5f - P * 0.5f - B * 1.5f + N * 0.5f) * u3 + (P - A * 2.5f + B * 2.0f - N * 0.5f) * u2 +
        (B * 0.5f - P * 0.5f) * u;
}

}  // namespace vv
