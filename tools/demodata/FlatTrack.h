#pragma once

// The flat test track's collision mesh ("data/tracks/flat/geometry/
// track_cdb2.gen"): a 400 x 400 m plane at y = 0 in 10 m cells, asphalt
// (surface 0) with a grass strip (surface 1), a concrete wall (surface
// 2) 20 m wide and 1.5 m high across the road 100 m ahead of the start at the
// origin (facing +z), and a 10 degree ramp beside the road. The plane and
// the ramp's slope are the ground: triangle flag bit 0, which the car
// shadows' queries select.

#include <cstdint>
#include <string>
#include <vector>

#include "physics/CollisionMeshWriter.h"

namespace vv::demo {

enum FlatTrackSurface : uint8_t {
  kFlatAsphalt = 0,
  kFlatGrass = 1,
  kFlatConcrete = 2,
};

inline constexpr uint8_t kFlatGround = 1;  // triangle flag of the ground

CollisionSource FlatTrackSource();
bool BuildFlatTrack(std::vector<uint8_t>& out, std::string& error);

}  // namespace vv::demo
