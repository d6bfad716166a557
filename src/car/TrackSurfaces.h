#pragma once

// The one way car code reads a track's surface tables. Surface ids come
// from the track's collision file (and from recorded car states), so an id
// outside the tables reads row 0 instead of memory beyond them.

#include <cstdint>

#include "car/TrackServices.h"

namespace vv {

constexpr int32_t BoundedSurfaceId(int32_t id) { return id >= 0 && id < kTrackSurfaceCount ? id : 0; }

inline const SurfaceType& SurfaceTypeOf(const TrackServices& track, int32_t id) {
  return track.GetSurfaces()[size_t(BoundedSurfaceId(id))];
}

inline const PhysicsSurface& PhysicsSurfaceOf(const TrackServices& track, int32_t id) {
  return track.GetPhysicsSurfaces()[size_t(BoundedSurfaceId(id))];
}

}  // namespace vv
