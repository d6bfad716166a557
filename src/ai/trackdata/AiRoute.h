#pragma once

// A route of the computer drivers: a chain of sectors. Route 0, the main
// route, closes on itself; an alternative route leaves the main route at its
// first sector's twin and joins it again after its last sector.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ai/trackdata/AiSector.h"
#include "ai/trackdata/AiSpline.h"

namespace vv {

class AiTrackData;

class AiRoute {
 public:
  AiRoute() = default;
  AiRoute(const AiRoute&) = delete;
  AiRoute& operator=(const AiRoute&) = delete;

  int SectorCount() const { return int(sectors.size()); }
  // Null for an empty route; a negative i gives the last sector, others are
  // taken modulo the count.
  AiSector* GetSector(int i);
  // Breaks the twin links of its sectors (both ends), frees them and the
  // lines, and restores the defaults.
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
  // `fresh` (routes built from splines) also clears every speed limit.
  void Finalise(float& lapLength, int maxSteps, bool fresh = false);
  // Each sector's smallest radius to the end of its corner (round a loop of
  // one turn, the whole loop's) and its next turn (within 1000 sectors), over
  // the links of all routes, whose slots are their indices.
  static void MeasureCorners(std::span<AiRoute> routes, int maxSteps);
  // An alternative route's distances spread over the main-route stretch it
  // replaces, in the main route's frame.
  void RebaseDistances(float lapLength);

  // Building from the stage's splines (the border lines are read first):
  static constexpr float kLaneInset = 3.0f;
  static constexpr int kRelaxPasses = 10000;
  // The centre line halfway between the borders, from the points of the
  // border with more of them and the nearest points of the other, on the
  // ground; an alternative route's continues the main route's.
  void BuildCentreSpline(const AiRoute& main, const AiTrackData& data);
  // Cuts the band into sectors about every 20 m along the centre line (finer
  // where the lines bend) and links them: the main route closes on itself,
  // an alternative route leaves the main route at its first sector's twin and
  // joins it again after its last. False, leaving no sectors, when the lines
  // are too short for two cuts, or, with the reason, when an alternative
  // route finds no main-route sector to leave or join.
  bool BuildSectors(AiTrackData& data, std::string& why);
  // Sectors for the span ending at c1, l1, r1 along the centre, left and
  // right lines; below depth 0 the span is halved where a line bends.
  void AddSectorSpan(int depth, float c0, float c1, float l0, float l1, float r0, float r1);
  // The lane band `inset` inside each border (closed to the middle of a line
  // narrower than twice that), the racing line in its middle.
  void SetLaneLimits(float inset);
  // Moves the racing line across its band, sector by sector in passes that
  // alternate in direction, until it bends as little as the band allows.
  void RelaxRacingLine(int passes = kRelaxPasses);
  // The signed angle of the racing line at sector k in the ground plane
  // (positive turning left, towards the left border).
  float LineBendAngle(int k) const;

  int index = 0;
  std::unique_ptr<AiSpline> centreSpline, leftSpline, rightSpline;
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
