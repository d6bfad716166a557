#pragma once

// Where on the ground a track camera may show the car: a polygon of 2-D
// points (x, z) with its bounding box.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "camera/CameraKeyArray.h"
#include "camera/CameraPool.h"

struct lua_State;

namespace vv {

class CameraBuilder;

class AreaComponent : public CameraPoolObject {
 public:
  // Replaces the camera's area with the polygon of the array at the slot,
  // one {x, z} entry per point; false with the reason (and the camera's
  // area kept) when an entry is not a point.
  static bool Read(CameraBuilder& builder, lua_State* L, int area, std::string& error);

  using Point = std::array<float, 2>;

  std::unique_ptr<AreaComponent> Clone() const;
  void Reserve(size_t n) { points_->reserve(n); }
  // Appends a point and widens the box around it.
  void Append(const Point& p);
  // The even-odd rule over the edges (the last point joins the first),
  // for points inside the box or on its edge; an empty area contains
  // nothing.
  bool Contains(const Point& p) const;
  int32_t PointCount() const { return int32_t(points_->size()); }

  float minX = 99999.0f, minY = 99999.0f, maxX = -99999.0f, maxY = -99999.0f;

 private:
  CameraKeyArray<Point> points_;
};

}  // namespace vv
