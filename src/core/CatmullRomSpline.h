#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3.h"

namespace vv {

// A curve through 3-D key points, evaluated by one parameter from 0 to 1
// spread evenly over the segments (point i sits at i / (n - 1)). The four
// points around the segment last used are cached, so evaluations along one
// segment read nothing from the point array.
class CatmullRomSpline {
 public:
  // Sets the number of points and returns them for the owner to write; the
  // cached segment is forgotten. Writing points later without Resize needs
  // ForgetSegment, or the old cached points stay in use.
  Vector3* Resize(uint32_t n);
  Vector3* Points() { return points_.data(); }
  uint32_t Count() const { return uint32_t(points_.size()); }
  void ForgetSegment() { cachedSegment_ = -1; }

  // The point at parameter t (t above 1 counts as 1). The owner keeps at
  // least one point and t at 0 or more.
  void Evaluate(Vector3& out, float t);
  // Selects (and caches) the segment of t and returns t's parameter within
  // it, or 0 when the segment has no end point.
  float LocalParameter(float t);
  // t x (n - 1), truncated towards zero.
  int32_t SegmentIndex(float t) const;
  void SelectSegment(int32_t index);
  int32_t CachedSegment() const { return cachedSegment_; }

 private:
  float PointParameter(int32_t i) const;

  std::vector<Vector3> points_;
  int32_t cachedSegment_ = -1;
  bool hasPrevious_ = false;
  bool hasStart_ = false;
  bool hasEnd_ = false;
  bool hasNext_ = false;
  Vector3 previous_, start_, end_, next_;
};

}  // namespace vv
