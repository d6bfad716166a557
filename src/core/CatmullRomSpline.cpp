/*
 * Evaluates a smooth curve through key points and converts between its parameter and its arc
 * length. A parameter is mapped to a segment, whose four surrounding points are cached, and then
 * to a local position from 0 to 1 at which the cubic is computed. BuildLengthTable has to run
 * after the points are set, because both arc length queries start from its sums and walk only
 * within one segment. Evaluations and queries change the cache, so they are not const.
 */
#include "core/CatmullRomSpline.h"

#include "core/SafeFloat.h"

namespace vv {

// At u = 0 only p1 remains, and at u = 1 the weights of p0, p1 and p3 cancel and leave p2.
Vector3 CatmullRomPoint(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, float u) {
  const float u2 = u * u, u3 = u2 * u;
  return p1 + (p0 * -0.5f + p2 * 0.5f) * u + (p0 - p1 * 2.5f + p2 * 2.0f - p3 * 0.5f) * u2 +
         (p0 * -0.5f + p1 * 1.5f - p2 * 1.5f + p3 * 0.5f) * u3;
}

Vector3* CatmullRomSpline::Resize(uint32_t n) {
  points_.resize(n);
  lengths_.resize(n, 0.0f);
  // The cached copies may no longer match the points the caller is about to write.
  cachedSegment_ = -1;
  return points_.data();
}

int32_t CatmullRomSpline::SegmentIndex(float t) const {
  const int32_t n = int32_t(Count());
  // t is worked out from positions that data can make NaN or huge: such a
  // t picks a segment one past either end (which has no points) rather
  // than an undefined one.
  return n > 1 ? ClampToInt(t * float(n - 1), -1, n) : 0;
}

float CatmullRomSpline::PointParameter(int32_t i) const {
  int32_t last = int32_t(Count()) - 1;
  // Tested first so that a single point, where last is 0, never reaches the division.
  if (i >= last) return 1.0f;
  if (i == 0) return 0.0f;
  return float(i) / float(last);
}

void CatmullRomSpline::SelectSegment(int32_t index) {
  if (index == cachedSegment_) return;
  int32_t n = int32_t(Count());
  // A point outside the array leaves its cached copy as it was; the has flags tell whether a copy
  // belongs to this segment.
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
  // At t = 1 the segment begins at the last point and has no end, so there is no width to divide
  // by.
  if (!hasEnd_) return 0.0f;
  float t0 = PointParameter(index);
  // With five points, t = 0.6 falls in segment 2, which runs from 0.5 to 0.75, and gives 0.4.
  return (t - t0) / (PointParameter(index + 1) - t0);
}

Vector3 CatmullRomSpline::SegmentPoint(float u) {
  if (!hasEnd_) return start_;
  // Missing neighbours mirror the segment, so the curve runs straight out.
  if (!hasPrevious_) previous_ = start_ * 2.0f - end_;
  if (!hasNext_) next_ = end_ * 2.0f - start_;
  const Vector3 &P = previous_, &A = start_, &B = end_, &N = next_;
  float u2 = u * u, u3 = u2 * u;
  return A + (A * 1.5f - P * 0.5f - B * 1.5f + N * 0.5f) * u3 + (P - A * 2.5f + B * 2.0f - N * 0.5f) * u2 +
         (B * 0.5f - P * 0.5f) * u;
}

void CatmullRomSpline::Evaluate(Vector3& out, float t) {
  if (t > 1.0f) t = 1.0f;
  float u = LocalParameter(t);
  out = SegmentPoint(u);
}

void CatmullRomSpline::BuildLengthTable(int32_t samples) {
  const int32_t n = int32_t(Count());
  lengths_.assign(size_t(n), 0.0f);
  if (n == 0) return;
  // Five samples give a step of 0.25 and four chords. Fewer than two measure nothing and leave
  // every entry 0.
  const float step = samples > 1 ? 1.0f / float(samples - 1) : 0.0f;
  float sum = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    lengths_[size_t(i)] = sum;
    SelectSegment(i);
    if (!hasEnd_) continue;  // the last point's segment adds nothing
    Vector3 last = start_;
    for (int32_t j = 1; j < samples; ++j) {
      const Vector3 p = SegmentPoint(float(j) * step);
      sum += (p - last).Length();
      last = p;
    }
  }
}

float CatmullRomSpline::ArcLengthAt(float t, int32_t m) {
  const int32_t n = int32_t(Count());
  if (t < 0.0f || n == 0 || lengths_.empty()) return 0.0f;
  const int32_t segment = SegmentIndex(t);
  // Leaves here before the walk, which needs a segment with an end point.
  if (segment >= n - 1) return lengths_.back();
  // Also selects the segment, so it must come before start_ is read.
  const float local = LocalParameter(t);
  float length = lengths_[size_t(segment)];
  if (m < 2) return length;
  const float step = 1.0f / float(m - 1);
  Vector3 last = start_;
  for (int32_t j = 1; j < m; ++j) {
    const float u = float(j) * step;
    const Vector3 p = SegmentPoint(u);
    const float chord = (p - last).Length();
    // Only part of this chord counts. For a local 0.4 with steps of 0.25, the first chord is added
    // whole and 0.6 of the second.
    if (u > local) return length + chord * (local - (u - step)) / step;
    length += chord;
    last = p;
  }
  return length;
}

float CatmullRomSpline::ParameterAtArcLength(float s, int32_t m) {
  const int32_t n = int32_t(Count());
  if (s <= 0.0f || n < 2 || lengths_.size() != size_t(n)) return 0.0f;
  // A table that is still all zeros makes any positive s end here.
  if (s >= lengths_.back()) return 1.0f;
  // Finds the last segment whose starting length does not exceed s; the bound stops at segment n -
  // 2, the last one with an end.
  int32_t segment = 0;
  while (segment + 2 < n && lengths_[size_t(segment + 1)] <= s) ++segment;
  const float scale = 1.0f / float(n - 1);
  if (m < 2) return float(segment + 1) * scale;
  SelectSegment(segment);
  const float step = 1.0f / float(m - 1);
  float length = lengths_[size_t(segment)];
  Vector3 last = start_;
  for (int32_t j = 1; j < m; ++j) {
    const Vector3 p = SegmentPoint(float(j) * step);
    const float chord = (p - last).Length();
    if (length + chord >= s) {
      // Repeated points give a chord of zero length, which must not be divided by.
      const float inside = chord > 0.0f ? (s - length) / chord : 0.0f;
      // Segment 2 of a five-point curve, 0.6 into the second of four steps, gives (2 + 1.6 x 0.25)
      // x 0.25 = 0.6.
      return (float(segment) + (float(j - 1) + inside) * step) * scale;
    }
    length += chord;
    last = p;
  }
  // The table measured the segment in finer chords than this walk: what is
  // left of s lies at the segment's end.
  return float(segment + 1) * scale;
}

}  // namespace vv
