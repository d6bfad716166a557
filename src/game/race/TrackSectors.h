#pragma once

// What the participants' progress tracking needs of the computer drivers'
// track data: the sectors of the routes, their links and geometry, and the
// search for the sector under a point. The participants keep sectors as
// opaque handles (null: none). The AI track data implements it; start-up
// installs it.

#include "core/Vector3.h"

namespace vv {

// One sector as the progress tracking reads it: the slice of road between
// its start line and the next sector's, with its racing line.
struct SectorView {
  int index = 0;  // within its route
  float length = 0.0f;
  float distance = 0.0f;  // along the route (in the main route's frame)
  bool resetAllowed = true;
  Vector3 left, right;  // the start line's ends
  Vector3 leftNormal, rightNormal, startNormal;
  Vector3 racingLine, racingDirection, racingSide;
  // The next sector's start line.
  Vector3 nextLeft, nextRight, nextStartNormal;
};

class TrackSectors {
 public:
  virtual ~TrackSectors() = default;

  virtual float LapLength() const = 0;
  virtual int MainRouteSectorCount() const = 0;
  // Sector i of the main route, taken modulo the count (a negative i: the
  // last); null for an empty route.
  virtual const void* MainRouteSector(int i) const = 0;
  virtual const void* Next(const void* sector) const = 0;
  virtual const void* Previous(const void* sector) const = 0;
  virtual void Describe(const void* sector, SectorView& out) const = 0;
  // The racing line between the sector (u = 0) and the next (u = 1), y 0.
  virtual Vector3 RacingLineAt(const void* sector, float u) const = 0;

  // The window of the hinted search: callers set it before their search and
  // it stays until set again.
  virtual void SetSearchWindow(float window) = 0;
  // The sector that holds the point, from the hint (or none) within
  // `budget` metres; null when none does.
  virtual const void* FindSector(const void* hint, const Vector3& point, float budget) = 0;
  // A local human player's car was in the sector.
  virtual void MarkVisited(const void* sector) = 0;
};

// The installed track sectors, or null: no participant is then on a sector.
inline TrackSectors* trackSectors = nullptr;

}  // namespace vv
