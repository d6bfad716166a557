/*
 * Loads a grid of 4-bit codes and answers which code lies under a point of the track. Load checks
 * the file and passes its bytes to Set, which fixes the side length; Lookup casts a ray down to
 * get map coordinates, ValueAt turns them into a cell and Cell unpacks the nibble. An empty map
 * answers 0 to ValueAt and Lookup.
 */
#include "world/EffectMap.h"

#include <algorithm>
#include <cmath>

#include "core/FatalError.h"
#include "core/DataNotice.h"
#include "core/File.h"
#include "physics/CollisionMesh.h"

namespace vv {

bool CastMapRay(const CollisionMesh& mesh, const Vector3& origin, float maxLength, RayHit& hit) {
  RayQuery query;
  query.maxLength = maxLength;
  query.nearest = true;
  query.wantValues = true;
  return mesh.CastRay(query, origin, Vector3{0.0f, -1.0f, 0.0f}, &hit, kFlaggedTriangles);
}

// The byte count alone decides the side: 32768 bytes make 256, 131072 make 512. Nothing is changed
// before the size has passed.
bool EffectMap::Set(const uint8_t* bytes, size_t size, std::string& error) {
  int side = 0;
  if (size == kSmallBytes) side = 256;
  else if (size == kLargeBytes) side = 512;
  if (side == 0) {
    error = std::to_string(size) + " bytes is neither a 256 nor a 512 map";
    return false;
  }
  data.assign(bytes, bytes + size);
  width = height = side;
  return true;
}

void EffectMap::Load(const std::string& folder) {
  const std::string path = folder + "/effectmap.4b";
  if (!OptionalDataFile(path, "the track has no echo or reverb zones")) return;
  // The size is judged before anything is read, so a huge file costs
  // nothing.
  File file(path.c_str(), kOpenRead | kOpenBinary);
  const int64_t size = file.GetSize();
  if (size != int64_t(kSmallBytes) && size != int64_t(kLargeBytes))
    FatalError("Damaged effect map '%s': %lld bytes is neither a 256 nor a 512 map", path.c_str(), (long long)size);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  std::string error;
  if (file.Read(bytes.data(), bytes.size()) != bytes.size() || !Set(bytes.data(), bytes.size(), error))
    FatalError("Damaged effect map '%s': it reads short", path.c_str());
}

// Does no range check. With width 256, cell (3, 1) is number 259: byte 129, and being odd, its
// high nibble.
int EffectMap::Cell(int x, int y) const {
  const size_t i = size_t(x) + size_t(width) * size_t(y);
  const uint8_t byte = data[i >> 1];
  return (i & 1) ? byte >> 4 : byte & 15;
}

// At width 256, u = 0.5 gives 127.5 and cell 127; u = 0 gives -0.5 and cell 0; u = 1 gives cell
// 255.
int EffectMap::ValueAt(float u, float v) const {
  if (Empty()) return 0;
  // NaN coordinates read the first cell rather than an undefined one.
  auto index = [](float scaled, int size) {
    const float t = std::trunc(scaled - 0.5f);
    return t >= float(size - 1) ? size - 1 : (t > 0.0f ? int(t) : 0);
  };
  return Cell(index(float(width) * u, width), index(float(height) * v, height));
}

int EffectMap::Lookup(const CollisionMesh& mesh, const Vector3& position, float maxLength) const {
  if (Empty()) return 0;
  RayHit hit;
  if (!CastMapRay(mesh, position, maxLength, hit)) return 0;
  return ValueAt(hit.value1, hit.value2);
}

}  // namespace vv
