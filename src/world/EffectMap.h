#pragma once

// A 4-bit grid of effect codes over a track (the audio's reverb zones),
// read through the map coordinates of the ground under a point: a ray
// straight down onto the collision mesh's flagged triangles gives (u, v) in
// [0, 1], and the cell under them holds the code. The file
// "<data folder>/effectmap.4b" is the raw cells, two per byte (the even
// cell in the low nibble), 256 x 256 or 512 x 512 of them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"

namespace vv {

class CollisionMesh;
struct RayHit;

// The downward ray both map lookups cast: the nearest flagged triangle
// within `maxLength` below `origin`, with its map coordinates in the hit's
// two values.
bool CastMapRay(const CollisionMesh& mesh, const Vector3& origin, float maxLength, RayHit& hit);

class EffectMap {
 public:
  static constexpr size_t kSmallBytes = 256 * 256 / 2;
  static constexpr size_t kLargeBytes = 512 * 512 / 2;

  // Reads "<folder>/effectmap.4b" when it exists; a file of any other size
  // than the two maps' is damaged: fatal, naming it.
  void Load(const std::string& folder);
  // Takes a file's bytes; false with the reason (and the map left as it
  // was) when their count is neither map's.
  bool Set(const uint8_t* bytes, size_t size, std::string& error);

  bool Empty() const { return data.empty(); }
  // The code of cell (x, y), both within the map.
  int Cell(int x, int y) const;
  // The code under map coordinates (u, v): the cell of
  // (trunc(width u - 0.5), trunc(height v - 0.5)) clamped to the map; 0 for
  // an empty map.
  int ValueAt(float u, float v) const;
  // The code of the ground below a position, or 0 when the map is empty or
  // nothing lies within `maxLength` below it.
  int Lookup(const CollisionMesh& mesh, const Vector3& position, float maxLength) const;

  int width = 0;
  int height = 0;
  std::vector<uint8_t> data;
};

}  // namespace vv
