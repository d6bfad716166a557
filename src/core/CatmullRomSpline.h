#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3.h"

namespace vv {

// The Catmull-Rom curve of tension 0.5 from p1 (u = 0) to p2 (u = 1), its
// tangents set by the neighbours p0 and p3.
Vector3 CatmullRomPoint(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, float u);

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
  // t x (n - 1), truncated towards zero, held to -1 .. n (NaN gives -1).
  int32_t SegmentIndex(float t) const;
  void SelectSegment(int32_t index);
  int32_t CachedSegment() const { return cachedSegment_; }

  // The cumulative length table: entry i is the arc length from the first
  // point to point i, each segment measured by samples - 1 chords. Resize
  // keeps one entry per point (new ones 0) until the table is built again.
  void BuildLengthTable(int32_t samples);
  const std::vector<float>& LengthTable() const { return lengths_; }
  // The arc length from the start to parameter t: the table up to t's
  // segment, then the chords of m - 1 equal steps of the segment up to t.
  // Zero for t < 0; the whole length at or after the last point.
  float ArcLengthAt(float t, int32_t m);
  // The inverse: the parameter at which the arc length reaches s, walked in
  // the same m - 1 steps and linear within the last one. 0 for s <= 0, 1
  // from the whole length on.
  float ParameterAtArcLength(float s, int32_t m);

 private:
  float PointParameter(int32_t i) const;
  // The cached segment's point at its own parameter u, its missing
  // neighbours mirrored; its start point when it has no end point.
  Vector3 SegmentPoint(float u);

  std::vector<Vector3> points_;
  std::vector<float> lengths_;
  int32_t cachedSegment_ = -1;
  bool hasPrevious_ = false;
  bool hasStart_ = false;
  bool hasEnd_ = false;
  bool hasNext_ = false;
  Vector3 previous_, start_, end_, next_;
};

}  // namespace vv
