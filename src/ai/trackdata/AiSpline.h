#pragma once

// A line of a route built from the stage's "data/splines.ai": control points
// joined by Catmull-Rom curves and measured by their length, so that a
// parameter t from 0 to 1 runs along it at an even pace. The main route's
// lines are closed (standalone). An alternative route's line starts and
// ends on points of the main route's line of the same side (its parent),
// whose neighbours continue it at both ends, so the branch leaves and joins
// the main line smoothly.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/Vector3.h"

namespace vv {

class ScriptValue;

class AiSpline {
 public:
  // A line holds at most this many control points, each within this many
  // metres of the origin in x and z.
  static constexpr int kMaxControlPoints = 4096;
  static constexpr float kMaxCoordinate = 1.0e5f;

  // Reads the line `name` of the table at `splines` (its "Count" and
  // "ControlPoints", x from element 1 and z from element 3, y 0), read raw
  // so that no script runs. A name the table does not hold gives a line of
  // no points. With a parent, the start and end indices are its first
  // points within 0.01 of the line's first and last points. Null with the
  // reason when the line is not a table, its count is not a number or
  // passes the limit, a point is missing or not two finite numbers within
  // range, or a parent point matches neither end.
  static std::unique_ptr<AiSpline> ReadFromScript(const char* name, const ScriptValue& splines, const AiSpline* parent,
                                                  std::string& error);
  // A line through the points; the indices into the parent are found as by
  // ReadFromScript (0 when none matches). The length is computed.
  static std::unique_ptr<AiSpline> FromPoints(std::span<const Vector3> points, const AiSpline* parent);

  int Count() const { return int(points.size()); }
  // Point i by the index rules: on a standalone line a negative i is
  // (i + count + 1) modulo count (so -1 is point 0 and -2 the last), any
  // other i modulo count; on a line with a parent, indices before 0 and
  // from the count on continue in the parent from the start and end
  // indices. The origin on a line of no points.
  Vector3 ControlPoint(int i) const;
  // The length over the segments 0 .. count - 1 (a standalone line's
  // includes the closing one); the segments' starts along the line are
  // kept for PointAt and NearestParameter.
  void ComputeLength();
  // The point at t x length along the line.
  Vector3 PointAt(float t) const;
  // The point of the line nearest to p in the ground plane (y 0) among the
  // segments that overlap t0 .. t1 of the length, each segment cut into 30
  // chords, and its parameter; t 0 and the origin when no segment does.
  float NearestParameter(const Vector3& p, Vector3& nearest, float t0, float t1) const;

  // Index in the parent of the first point within 0.01 of p in x and z, or
  // -1.
  int FindParentPoint(const Vector3& p) const;

  std::vector<Vector3> points;
  float length = 0.0f;
  bool standalone = true;
  const AiSpline* parent = nullptr;
  int startIndex = 0;
  int endIndex = 0;

 private:
  // The curve of segment i (from point i to i + 1) at u.
  Vector3 CurveAt(int i, float u) const;

  // Segment i's length and where it starts along the line, for i = 0 ..
  // count + 1 (the walks may step one segment past the end).
  std::vector<float> segmentLength_;
  std::vector<float> segmentStart_;
};

}  // namespace vv
