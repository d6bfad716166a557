#include "physics/CollisionMesh.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/FatalError.h"
#include "core/File.h"
#include "physics/CollisionMeshTree.h"
#include "physics/ObbWorldBounds.h"

namespace vv {

using namespace mesh_tree;

namespace {

// One packed triangle with its vertex references (counted in 16-bit words
// from the start of the vertex block).
struct PackedTriangle {
  uint8_t surface;
  uint8_t edges;
  uint8_t flags;
  uint32_t ref[3];
};

// Bytes of triangle `index` of a run: runs 0 and 1 open with a short first
// triangle whose first vertex is the run's base.
size_t TriangleBytes(uint32_t encoding, bool first) {
  static constexpr uint8_t kBytes[kRunEncodingCount] = {9, 8, 5, 4, 5, 3};
  return encoding <= kRunAbsolute && first ? 6 : kBytes[encoding];
}

// The 6-byte first triangle of runs 0 and 1: v0 = base, v1 and v2 whole.
void UnpackFirst(const uint8_t* p, uint32_t surface, uint32_t base, PackedTriangle& t) {
  t.flags = p[0] >> 6;
  t.surface = uint8_t(surface);
  t.ref[0] = base;
  t.ref[1] = uint32_t(p[3] & 7) << 16 | uint32_t(p[2]) << 8 | p[1];
  t.ref[2] = uint32_t(p[5]) << 13 | uint32_t(p[4]) << 5 | p[3] >> 3;
}

// Three 19-bit references packed from bit 7 of p[0] on.
void UnpackWhole(const uint8_t* p, PackedTriangle& t) {
  t.ref[0] = uint32_t(p[3] & 3) << 17 | uint32_t(p[2]) << 9 | uint32_t(p[1]) << 1 | p[0] >> 7;
  t.ref[1] = uint32_t(p[5] & 31) << 14 | uint32_t(p[4]) << 6 | p[3] >> 2;
  t.ref[2] = uint32_t(p[7]) << 11 | uint32_t(p[6]) << 3 | p[5] >> 5;
}

void Unpack(uint32_t encoding, const uint8_t* p, bool first, uint32_t surface, uint32_t base, PackedTriangle& t) {
  t.edges = p[0] & 63;
  if (encoding <= kRunAbsolute && first) {
    UnpackFirst(p, surface, base, t);
    return;
  }
  switch (encoding) {
    case kRunAbsoluteWithSurfaces:
      t.flags = p[0] >> 6;
      t.surface = p[1] & 63;
      UnpackWhole(p + 1, t);  // the references start at bit 7 of p[1]
      break;
    case kRunAbsolute:
      t.flags = (p[0] >> 6) & 1;
      t.surface = uint8_t(surface);
      UnpackWhole(p, t);
      break;
    case kRunBytesWithSurfaces:
      t.flags = p[0] >> 6;
      t.surface = p[1] & 63;
      t.ref[0] = base + p[2];
      t.ref[1] = base + p[3];
      t.ref[2] = base + p[4];
      break;
    case kRunBytes:
      t.flags = p[0] >> 6;
      t.surface = uint8_t(surface);
      t.ref[0] = base + p[1];
      t.ref[1] = base + p[2];
      t.ref[2] = base + p[3];
      break;
    case kRunElevenBits:
      t.flags = (p[0] >> 6) & 1;
      t.surface = uint8_t(surface);
      t.ref[0] = base + (uint32_t(p[2] & 3) << 9 | uint32_t(p[1]) << 1 | p[0] >> 7);
      t.ref[1] = base + (uint32_t(p[3] & 31) << 6 | p[2] >> 2);
      t.ref[2] = base + (uint32_t(p[4]) << 3 | p[3] >> 5);
      break;
    default:  // kRunSmall
      t.flags = p[0] >> 6;
      t.surface = uint8_t(surface);
      t.ref[0] = base + (p[1] & 31);
      t.ref[1] = base + (uint32_t(p[2] & 3) << 3 | p[1] >> 5);
      t.ref[2] = base + (p[2] >> 2);
      break;
  }
}

uint32_t SurfaceFlags(std::span<const PhysicsSurface> surfaces, uint32_t id) {
  return id < surfaces.size() ? surfaces[id].collisionFlags : 0;
}

float ReadF32(const uint8_t* p) {
  uint32_t bits = LoadLE32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Checks every node reachable from the root, every run and every vertex its
// triangles use. Each node may be reached once only, so a cycle or a shared
// subtree (which could make a walk endless or exponential) is refused.
bool ValidateTree(const uint8_t* block, size_t size, size_t runOffset, size_t vertexOffset, std::string& error) {
  char text[160];
  std::vector<uint8_t> seen(size, 0);
  std::vector<size_t> todo{0};
  seen[0] = 1;
  while (!todo.empty()) {
    size_t at = todo.back();
    todo.pop_back();
    uint32_t word0 = LoadLE32(block + at), word1 = LoadLE32(block + at + 4);
    if (!IsLeaf(word0)) {
      size_t child = ChildOffset(word0);
      if (child + 2 * kTreeNodeSize > size) {
        std::snprintf(text, sizeof text, "the children of the tree node at byte %zu lie outside the file", at);
        error = text;
        return false;
      }
      for (size_t c : {child, child + kTreeNodeSize}) {
        if (seen[c]) {
          std::snprintf(text, sizeof text, "the tree node at byte %zu is reached twice", c);
          error = text;
          return false;
        }
        seen[c] = 1;
        todo.push_back(c);
      }
      continue;
    }
    uint32_t count = LeafCount(word1);
    if (count == 0) continue;  // never listed, never decoded
    uint32_t encoding = LeafEncoding(word0);
    if (encoding >= kRunEncodingCount) {
      std::snprintf(text, sizeof text, "the leaf at byte %zu has the unknown run encoding %u", at, encoding);
      error = text;
      return false;
    }
    size_t run = runOffset + LeafRunOffset(word0);
    if (run > size || RunBytes(encoding, count) > size - run) {
      std::snprintf(text, sizeof text, "the triangle run of the leaf at byte %zu lies outside the file", at);
      error = text;
      return false;
    }
    const uint8_t* p = block + run;
    for (uint32_t i = 0; i < count; ++i) {
      PackedTriangle t;
      Unpack(encoding, p, i == 0, LeafSurface(word1), LeafBase(word1), t);
      p += TriangleBytes(encoding, i == 0);
      size_t words = (t.flags & 1) ? 5 : 3;
      for (uint32_t ref : t.ref) {
        if (vertexOffset + 2 * (size_t(ref) + words) > size) {
          std::snprintf(text, sizeof text, "triangle %u of the leaf at byte %zu uses vertex %u outside the file", i,
                        at, ref);
          error = text;
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

size_t RunBytes(uint32_t encoding, uint32_t count) {
  if (count == 0) return 0;
  return TriangleBytes(encoding, true) + (count - 1) * TriangleBytes(encoding, false);
}

bool CollisionMesh::TryLoadFromBytes(const uint8_t* bytes, size_t size, std::string& error) {
  file_.clear();
  tree = runData = vertices = nullptr;
  blockSize = 0;
  if (size < kCollisionFileHeaderSize + kTreeNodeSize) {
    error = "the file is shorter than its header and root node";
    return false;
  }
  int32_t lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = int32_t(LoadLE32(bytes + 8 + 4 * a));
    hi[a] = int32_t(LoadLE32(bytes + 20 + 4 * a));
    if (lo[a] > hi[a]) {
      error = "the grid minimum lies above the grid maximum";
      return false;
    }
  }
  size_t block = size - kCollisionFileHeaderSize;
  int32_t runOffset = int32_t(LoadLE32(bytes + 56)), vertexOffset = int32_t(LoadLE32(bytes + 60));
  if (runOffset < 0 || size_t(runOffset) > block || vertexOffset < 0 || size_t(vertexOffset) > block) {
    error = "the run or vertex offset lies outside the file";
    return false;
  }
  const uint8_t* data = bytes + kCollisionFileHeaderSize;
  if (!ValidateTree(data, block, size_t(runOffset), size_t(vertexOffset), error)) return false;

  for (int a = 0; a < 3; ++a) {
    gridMin[a] = lo[a];
    gridMax[a] = hi[a];
    gridToWorld[a] = ReadF32(bytes + 32 + 4 * a);
    worldToGrid[a] = ReadF32(bytes + 44 + 4 * a);
  }
  file_.assign(bytes, bytes + size);
  blockSize = block;
  tree = file_.data() + kCollisionFileHeaderSize;
  runData = tree + runOffset;
  vertices = tree + vertexOffset;
  return true;
}

void CollisionMesh::LoadFromBytes(const uint8_t* bytes, size_t size, const char* name) {
  std::string error;
  if (!TryLoadFromBytes(bytes, size, error)) FatalError("Collision file '%s' is corrupt: %s", name, error.c_str());
}

void CollisionMesh::Load(const char* path) {
  const std::vector<uint8_t> bytes = ReadRequiredFile(path, kOpenBinary);
  LoadFromBytes(bytes.data(), bytes.size(), path);
}

GridRegion CollisionMesh::RootRegion() const {
  GridRegion region;
  for (int a = 0; a < 3; ++a) {
    region.min[a] = gridMin[a];
    region.max[a] = gridMax[a];
  }
  return region;
}

bool CollisionMesh::QuantiseBox(const Vector3& lo, const Vector3& hi, int widen, int64_t qmin[3],
                                int64_t qmax[3]) const {
  // Far beyond any grid coordinate or split value, yet exact in an int64.
  constexpr double kFar = 1e12;
  for (int a = 0; a < 3; ++a) {
    double low = double(std::nearbyint(lo[a] * worldToGrid[a])) - widen;
    double high = double(std::nearbyint(hi[a] * worldToGrid[a])) + widen;
    if (!(low <= gridMax[a]) || !(high >= gridMin[a])) return false;  // NaN misses too
    qmin[a] = int64_t(low < -kFar ? -kFar : low);
    qmax[a] = int64_t(high > kFar ? kFar : high);
  }
  return true;
}

Vector3 CollisionMesh::VertexPosition(const uint8_t* vertex) const {
  return {float(LoadLE16Signed(vertex)) * gridToWorld.x, float(LoadLE16Signed(vertex + 2)) * gridToWorld.y,
          float(LoadLE16Signed(vertex + 4)) * gridToWorld.z};
}

void CollisionMesh::ToWorld(const MeshTriangle& triangle, CollisionTriangle& out) const {
  out.surfaceId = triangle.surfaceId;
  out.edgeFlags = triangle.edgeFlags;
  out.triangleFlags = triangle.triangleFlags;
  for (int k = 0; k < 3; ++k) out.vertices[k] = VertexPosition(triangle.vertices[k]);
}

int CollisionMesh::DecodeRun(const TreeLeaf& leaf, int limit, MeshTriangle* out) const {
  uint32_t encoding = LeafEncoding(leaf.word0);
  int count = int(LeafCount(leaf.word1));
  if (count > limit) count = limit;
  const uint8_t* p = runData + LeafRunOffset(leaf.word0);
  for (int i = 0; i < count; ++i) {
    PackedTriangle t;
    Unpack(encoding, p, i == 0, LeafSurface(leaf.word1), LeafBase(leaf.word1), t);
    p += TriangleBytes(encoding, i == 0);
    out[i].surfaceId = t.surface;
    out[i].edgeFlags = t.edges;
    out[i].triangleFlags = t.flags;
    for (int k = 0; k < 3; ++k) out[i].vertices[k] = vertices + 2 * size_t(t.ref[k]);
  }
  return count < 0 ? 0 : count;
}

int CollisionMesh::DecodeRuns(MeshTriangle* out, const TreeLeaf* leaves, int leafCount, int limit) const {
  int n = 0;
  for (int i = 0; i < leafCount && n < limit; ++i) n += DecodeRun(leaves[i], limit - n, out + n);
  return n;
}

bool TriangleSelected(const MeshTriangle& triangle, std::span<const PhysicsSurface> surfaces, uint32_t mask) {
  return (triangle.triangleFlags & ((mask >> 3) & 1)) != 0 || (SurfaceFlags(surfaces, triangle.surfaceId) & mask) != 0;
}

namespace {

bool BoundsTouch(const CollisionTriangle& t, const Vector3& lo, const Vector3& hi) {
  for (int a = 0; a < 3; ++a) {
    float v0 = t.vertices[0][a], v1 = t.vertices[1][a], v2 = t.vertices[2][a];
    float tmin = std::fmin(v0, std::fmin(v1, v2)), tmax = std::fmax(v0, std::fmax(v1, v2));
    if (tmin > hi[a] || tmax < lo[a]) return false;
  }
  return true;
}

// Both box queries: list the leaves the grid range reaches (and `leafWanted`
// accepts) up to the list's size, decode at most kMaxQueryTriangles of them,
// and write the selected triangles that `keep` accepts, up to maxOut.
template <typename LeafWanted, typename Keep>
int CollectFromTree(const CollisionMesh& mesh, const int64_t qmin[3], const int64_t qmax[3], uint32_t mask,
                    LeafWanted&& leafWanted, std::span<const PhysicsSurface> surfaces, CollisionTriangle* out,
                    int maxOut, Keep&& keep) {
  TreeLeaf leaves[kMaxListedLeaves];
  int leafCount = ListLeaves(mesh, qmin, qmax, mask, leafWanted, leaves);
  if (leafCount == 0) return 0;
  MeshTriangle decoded[kMaxQueryTriangles];
  int count = mesh.DecodeRuns(decoded, leaves, leafCount, kMaxQueryTriangles);
  int written = 0;
  for (int i = 0; i < count; ++i) {
    if (!TriangleSelected(decoded[i], surfaces, mask)) continue;
    CollisionTriangle& t = out[written];
    mesh.ToWorld(decoded[i], t);
    if (keep(t) && ++written == maxOut) break;
  }
  return written;
}

}  // namespace

int CollisionMesh::CollectTriangles(const BoxShape& box, std::span<const PhysicsSurface> surfaces,
                                    CollisionTriangle* out, int maxOut, uint32_t mask) const {
  if (!IsLoaded() || maxOut <= 0) return 0;
  Vector3 lo = box.centre - box.halfExtents, hi = box.centre + box.halfExtents;
  int64_t qmin[3], qmax[3];
  if (!QuantiseBox(lo, hi, 0, qmin, qmax)) return 0;
  return CollectFromTree(
      *this, qmin, qmax, mask, [](const GridRegion&) { return true; }, surfaces, out, maxOut,
      [&](const CollisionTriangle& t) { return BoundsTouch(t, lo, hi); });
}

bool BoxRegionOverlap(const CollisionMesh& mesh, const GridRegion& region, const BoxShape& box,
                      const Matrix4& matrix, const Vector3& worldCentre) {
  Vector3 centre, half;
  for (int a = 0; a < 3; ++a) {
    centre[a] = float(int64_t(region.max[a]) + region.min[a]) * mesh.gridToWorld[a] / 2.0f;
    half[a] = float(int64_t(region.max[a]) - region.min[a]) * mesh.gridToWorld[a] / 2.0f;
  }
  Vector3 offset = centre - worldCentre;
  for (int i = 0; i < 3; ++i) {
    Vector3 axis = matrix.Row(i);
    float radius = std::fabs(axis.x) * half.x + std::fabs(axis.y) * half.y + std::fabs(axis.z) * half.z;
    if (std::fabs(offset.Dot(axis)) > box.halfExtents[i] + radius) return false;
  }
  return true;
}

bool TriangleBoxOverlap(const CollisionTriangle& triangle, const BoxShape& box, const Matrix4& matrix,
                        const Vector3& worldCentre, const Vector3& worldHalfExtents) {
  if (!BoundsTouch(triangle, worldCentre - worldHalfExtents, worldCentre + worldHalfExtents)) return false;
  for (int i = 0; i < 3; ++i) {
    Vector3 axis = matrix.Row(i);
    float d0 = (triangle.vertices[0] - worldCentre).Dot(axis);
    float d1 = (triangle.vertices[1] - worldCentre).Dot(axis);
    float d2 = (triangle.vertices[2] - worldCentre).Dot(axis);
    float h = box.halfExtents[i];
    if (std::fmin(d0, std::fmin(d1, d2)) > h || std::fmax(d0, std::fmax(d1, d2)) < -h) return false;
  }
  return true;
}

int CollisionMesh::CollideBox(const BoxShape& box, const Matrix4& matrix, std::span<const PhysicsSurface> surfaces,
                              CollisionTriangle* out, int maxOut, uint32_t mask) const {
  if (!IsLoaded() || maxOut <= 0) return 0;
  Vector3 centre, half;
  ObbWorldBounds(box, matrix, centre, half);
  int64_t qmin[3], qmax[3];
  if (!QuantiseBox(centre - half, centre + half, 0, qmin, qmax)) return 0;
  return CollectFromTree(
      *this, qmin, qmax, mask,
      [&](const GridRegion& region) { return BoxRegionOverlap(*this, region, box, matrix, centre); }, surfaces, out,
      maxOut, [&](const CollisionTriangle& t) { return TriangleBoxOverlap(t, box, matrix, centre, half); });
}

}  // namespace vv
