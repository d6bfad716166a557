/*
 * Answers sector queries by turning each opaque handle back into the track data's own record and
 * reading it, so a handle stays usable only as long as that data keeps the record in place. A null
 * handle is accepted when stepping to a neighbour or marking a visit, but describing a sector or
 * asking for its racing line dereferences it at once.
 */
#include "ai/trackdata/AiTrackSectors.h"

namespace vv {

int AiTrackSectors::MainRouteSectorCount() const { return data_.routeCount > 0 ? data_.routes[0].SectorCount() : 0; }

const void* AiTrackSectors::MainRouteSector(int i) const {
  return data_.routeCount > 0 ? data_.routes[0].GetSector(i) : nullptr;
}

const void* AiTrackSectors::Next(const void* sector) const { return sector ? Sector(sector)->next : nullptr; }

const void* AiTrackSectors::Previous(const void* sector) const { return sector ? Sector(sector)->previous : nullptr; }

void AiTrackSectors::Describe(const void* sector, SectorView& out) const {
  const AiSector& s = *Sector(sector);
  out.index = s.index;
  out.length = s.length;
  out.distance = s.distance;
  out.resetAllowed = s.resetAllowed != 0;
  out.left = s.left;
  out.right = s.right;
  out.leftNormal = s.leftNormal;
  out.rightNormal = s.rightNormal;
  out.startNormal = s.startNormal;
  out.racingLine = s.racingLine;
  out.racingDirection = s.racingDirection;
  out.racingSide = s.racingSide;
  // A route's sectors always link on; a lone sector ends at its own line.
  const AiSector& n = s.next ? *s.next : s;
  // The far edge is the next sector's start line, copied here so callers need no second lookup.
  out.nextLeft = n.left;
  out.nextRight = n.right;
  out.nextStartNormal = n.startNormal;
}

Vector3 AiTrackSectors::RacingLineAt(const void* sector, float u) const {
  return Sector(sector)->InterpolateRacingLine(u);
}

const void* AiTrackSectors::FindSector(const void* hint, const Vector3& point, float budget) {
  return data_.FindSector(Sector(hint), point, budget);
}

void AiTrackSectors::MarkVisited(const void* sector) {
  if (sector) Sector(sector)->visited = true;
}

}  // namespace vv
