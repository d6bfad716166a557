/*
 * Collects a ground polygon point by point along with its bounding box, then tests points against
 * the box first and the edges second.
 */
#include "camera/AreaComponent.h"

#include <algorithm>

namespace vv {

std::unique_ptr<AreaComponent> AreaComponent::Clone() const {
  return std::unique_ptr<AreaComponent>(new AreaComponent(*this));
}

void AreaComponent::Append(const Point& p) {
  CameraKeyVector<Point>& points = *points_;
  // Grows by half its count when full, as the game's arrays do.
  if (points.size() == points.capacity()) points.reserve(std::max<size_t>(2, points.size() * 3 / 2));
  points.push_back(p);
  minX = std::min(minX, p[0]), minY = std::min(minY, p[1]);
  maxX = std::max(maxX, p[0]), maxY = std::max(maxY, p[1]);
}

bool AreaComponent::Contains(const Point& p) const {
  const CameraKeyVector<Point>& points = *points_;
  if (points.empty()) return false;
  if (p[0] < minX || p[0] > maxX || p[1] < minY || p[1] > maxY) return false;
  bool inside = false;
  const size_t n = points.size();
  for (size_t i = 0; i < n; ++i) {
    const Point& a = points[i];
    const Point& b = points[(i + 1) % n];
    // The first test picks edges that span p's second coordinate, counting a shared corner once;
    // the second keeps those on the smaller-x side. In a square from 0 to 4, (1, 2) crosses only
    // the edge x = 0, so it is inside.
    if ((p[1] >= a[1]) != (p[1] >= b[1]) &&
        (p[1] >= b[1]) == ((a[1] - b[1]) * (b[0] - p[0]) <= (b[1] - p[1]) * (a[0] - b[0])))
      inside = !inside;
  }
  return inside;
}

}  // namespace vv
