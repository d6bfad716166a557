#pragma once

// A route of the computer drivers: a chain of sectors. Route 0, the main
// route, closes on itself; an alternative route leaves the main route at its
// first sector's twin and joins it again after its last sector.

#include <span>
#include <vector>

#include "ai/trackdata/AiSector.h"

namespace vv {

class AiRoute {
 public:
  AiRoute() = default;
  AiRoute(const AiRoute&) = delete;
  AiRoute& operator=(const AiRoute&) = delete;

  int SectorCount() const { return int(sectors.size()); }
  // Null for an empty route; a negative i gives the last sector, others are
  // taken modulo the count.
  AiSector* GetSector(int i);
  // Breaks the twin links of its sectors (both ends), frees them and
  // restores the defaults.
  void Reset();
  // Replaces the sectors by `count` empty ones (reset allowed, the rest 0).
  void AllocateSectors(int count);
  // More than half of the sectors visited.
  bool IsMostlyVisited() const;
  // Moves coincident sectors apart and computes lengths, distances, widths,
  // normals, fractions and corner estimates (the main route's lap length
  // into `lapLength`); an alternative route's distances are then rebased.
  // Walks are bounded by `maxSteps` sectors. MeasureCorners follows once
  // every route is finalised.
  void Finalise(float& lapLength, int maxSteps);
  // Each sector's smallest radius to the end of its corner (round a loop of
  // one turn, the whole loop's) and its next turn (within 1000 sectors), over
  // the links of all routes, whose slots are their indices.
  static void MeasureCorners(std::span<AiRoute> routes, int maxSteps);
  // An alternative route's distances spread over the main-route stretch it
  // replaces, in the main route's frame.
  void RebaseDistances(float lapLength);

  int index = 0;
  // Sized once per load: the sectors link to each other by address.
  std::vector<AiSector> sectors;
  int kind = 0;  // 0 plain; 1 alternative from splines; 2 taken once the humans drove most of it
  float takeThreshold = 0.5f;
  float minimumSpeed = 0.0f;  // km/h; 0 none
  float maximumSpeed = 0.0f;
  int maximumCars = 2;
  int carsOnRoute = 0;
};

}  // namespace vv
