/*
 * Measures the sector chains of the computer drivers' routes. Finalise has to run on the main
 * route first: an alternative route copies the start line of its first sector's twin, and its
 * distances are fitted to the main route's lap length. MeasureCorners comes last, because its
 * walks follow links from one route into another and compare the turns and radii found there.
 */
#include "ai/trackdata/AiRoute.h"

#include <algorithm>
#include <cstdint>

namespace vv {

namespace {

constexpr float kLaneMargin = 1.8f;

void CopyLine(AiSector& to, const AiSector& from) {
  to.left = from.left;
  to.right = from.right;
  to.innerLeft = from.innerLeft;
  to.innerRight = from.innerRight;
  to.racingLine = from.racingLine;
}

// A sector whose start line shares an end with the one before it is moved
// halfway to its own next, keeping its lane band and racing line at their
// places across the line.
void MoveApart(AiSector& s, bool mainRoute) {
  s.MoveStartLine((s.left + s.next->left) * 0.5f, (s.right + s.next->right) * 0.5f);
  // The twin stands on the same start line, so it has to move along or the two routes would part
  // at the junction.
  if (mainRoute && s.twin) CopyLine(*s.twin, s);
}

}  // namespace

AiSector* AiRoute::GetSector(int i) {
  const int count = SectorCount();
  if (count == 0) return nullptr;
  if (i < 0) return &sectors[size_t(count - 1)];
  return &sectors[size_t(i % count)];
}

void AiRoute::Reset() {
  for (AiSector& s : sectors) {
    // The other end is cleared while both sectors still exist; otherwise a sector of another route
    // would keep a pointer into freed storage.
    if (s.twin) s.twin->twin = nullptr;
    s.twin = nullptr;
  }
  sectors.clear();
  centreSpline.reset();
  leftSpline.reset();
  rightSpline.reset();
  kind = 0;
  takeThreshold = 0.5f;
  minimumSpeed = maximumSpeed = 0.0f;
  maximumCars = 2;
  carsOnRoute = 0;
}

void AiRoute::AllocateSectors(int count) {
  // A negative count becomes 0, as size_t would turn it into a huge one.
  sectors.assign(size_t(std::max(0, count)), AiSector{});
}

bool AiRoute::IsMostlyVisited() const {
  int visited = 0;
  for (const AiSector& s : sectors) {
    // Strictly more than half: of 4 sectors, 2 are not enough and 3 are.
    if (s.visited && ++visited * 2 > SectorCount()) return true;
  }
  return false;
}

void AiRoute::Finalise(float& lapLength, int maxSteps, bool fresh) {
  const bool main = index == 0;
  if (sectors.empty()) return;
  if (!main && sectors[0].twin) CopyLine(sectors[0], *sectors[0].twin);

  float sum = 0.0f;
  for (int i = 0; i < SectorCount(); ++i) {
    AiSector& s = sectors[size_t(i)];
    // A shared end would leave a border without length and its normal without direction. The next
    // line moves before it is read below, so length and normals see the new place.
    if ((main || !s.twin) && (s.next->left == s.left || s.next->right == s.right)) MoveApart(*s.next, main);
    const AiSector& n = *s.next;
    s.distance = sum;
    s.length = ((n.left + n.right) * 0.5f - (s.left + s.right) * 0.5f).Length();
    s.index = i;
    s.width = (s.left - s.right).Length();
    const Vector3 dl = n.left - s.left, dr = n.right - s.right;
    // For borders running along +z the left normal is +x and the right one -x: both point into the
    // road.
    s.leftNormal = Vector3{dl.z, 0.0f, -dl.x}.Normalized();
    s.rightNormal = Vector3{-dr.z, 0.0f, dr.x}.Normalized();
    s.startNormal = Vector3{s.left.z - s.right.z, 0.0f, s.right.x - s.left.x}.Normalized();
    s.racingDirection = (n.racingLine - s.racingLine).Normalized();
    s.racingSide = {s.racingDirection.z, 0.0f, -s.racingDirection.x};
    if (fresh) s.speedLimit = kAiNoSpeedLimit;
    sum += s.length;
  }
  if (main) lapLength = sum;

  for (AiSector& s : sectors) {
    const float d = (s.racingLine - s.left).Length();
    if (s.width > 0.0f) {
      s.lineFraction = d / s.width;
      s.lowerFraction = std::min(d, kLaneMargin) / s.width;
      s.upperFraction = std::max(d, s.width - kLaneMargin) / s.width;
    } else {
      s.lineFraction = s.lowerFraction = s.upperFraction = 0.0f;
    }
  }
  for (AiSector& s : sectors) s.EstimateCorner(maxSteps);
  if (!main) RebaseDistances(lapLength);
}

void AiRoute::MeasureCorners(std::span<AiRoute> routes, int maxSteps) {
  std::vector<size_t> offset(routes.size() + 1, 0);
  for (size_t r = 0; r < routes.size(); ++r) offset[r + 1] = offset[r] + routes[r].sectors.size();
  auto id = [&](const AiSector* s) { return offset[size_t(s->route->index)] + size_t(s->index); };
  // The sector the same corner goes on to, if any.
  auto follows = [](AiSector* s) {
    return s->turnDirection != 0 && s->next && s->next->turnDirection == s->turnDirection ? s->next : nullptr;
  };
  // A corner's smallest radius is the least over every sector the walk
  // through the same turn reaches: along a chain of corners that ends, or
  // round a loop of them. Each sector is settled once.
  enum : uint8_t { kNew, kOnPath, kDone };
  std::vector<uint8_t> state(offset.back(), kNew);
  std::vector<AiSector*> path;
  for (AiRoute& route : routes) {
    for (AiSector& start : route.sectors) {
      path.clear();
      AiSector* s = &start;
      while (s && state[id(s)] == kNew) {
        state[id(s)] = kOnPath;
        path.push_back(s);
        s = follows(s);
      }
      // The walk ran into its own path, so the sectors from s onwards form a loop and share one
      // least radius; those before it only lead in.
      if (s && state[id(s)] == kOnPath) {
        const auto loop = std::find(path.begin(), path.end(), s);
        float least = s->cornerRadius;
        for (auto it = loop; it != path.end(); ++it) least = std::min(least, (*it)->cornerRadius);
        for (auto it = loop; it != path.end(); ++it) {
          (*it)->cornerMinRadius = least;
          state[id(*it)] = kDone;
        }
        path.erase(loop, path.end());
      }
      // Settled from the back, so the next sector's result is ready: radii 50, 30, 40 give 30, 30,
      // 40.
      while (!path.empty()) {
        AiSector* x = path.back();
        path.pop_back();
        const AiSector* next = follows(x);
        x->cornerMinRadius = next ? std::min(x->cornerRadius, next->cornerMinRadius) : x->cornerRadius;
        state[id(x)] = kDone;
      }
    }
  }
  for (AiRoute& route : routes) {
    for (AiSector& s : route.sectors) {
      s.nextTurn = s.turnDirection;
      const AiSector* t = s.next;
      // A straight sector takes the first turn ahead, and keeps 0 if the walk ends or comes round
      // without one.
      for (int step = 0; s.nextTurn == 0 && step < std::min(1000, maxSteps) && t && t != &s; ++step, t = t->next)
        s.nextTurn = t->turnDirection;
    }
  }
}

void AiRoute::RebaseDistances(float lapLength) {
  if (index == 0 || sectors.empty() || !sectors[0].twin || !sectors.back().next) return;
  const float a = sectors[0].twin->distance, b = sectors.back().next->distance;
  float span = b - a;
  // The stretch may cross the start line: from 900 to 100 on a lap of 1000 it is 200 long.
  if (span < 0.0f) span += lapLength;
  float total = 0.0f;
  for (const AiSector& s : sectors) total += s.length;
  float covered = 0.0f;
  for (AiSector& s : sectors) {
    // Scaled by length: with that span and sectors totalling 250, one starting 200 in lands at
    // 1060, which wraps to 60.
    s.distance = total > 0.0f ? a + covered * span / total : a;
    if (s.distance > lapLength) s.distance -= lapLength;
    covered += s.length;
  }
}

}  // namespace vv
