/*
 * Turns a collision file's bytes into a queryable mesh and finds the triangles near a box. Loading
 * checks the whole tree first and copies the bytes only when the checks pass, so queries can
 * follow offsets and vertex references without bounds checks of their own. A box query converts
 * its world box to a grid range, visits the leaves in reach, rejects triangles by their grid
 * values, and converts the rest to world units for the final test. The tree, run and vertex
 * pointers all point into the mesh's own copy of the file, so a reload invalidates any decoded
 * triangle.
 */
#include "physics/CollisionMesh.h"

#include <algorithm>
#include <atomic>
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

// Assembles the bits from little-endian bytes and copies them into the float, so the result
// depends neither on the host's byte order nor on the alignment of p.
float ReadF32(const uint8_t* p) {
  uint32_t bits = LoadLE32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Checks every node reachable from the root, every run and every vertex its
// triangles use. Each node may be reached once only, so a cycle or a shared
// subtree (which could make a walk endless or exponential) is refused. Gives
// the bounds of every leaf whose node offset is a whole number of nodes, and
// of its triangles while their number stays within what runs of the file's
// size could hold unshared (runs several leaves share could ask for more).
bool ValidateTree(const uint8_t* block, size_t size, size_t runOffset, size_t vertexOffset,
                  std::vector<LeafIndex>& leaves, std::vector<GridBounds>& triangles, std::string& error) {
  // The tightest encoding takes 3 bytes per triangle, so a block of 3000 bytes can hold at most
  // 1000 triangles that are not shared.
  const size_t maxTriangles = size / 3;
  char text[160];
  // Indexed by byte offset rather than node number, because a child offset need not be a multiple
  // of the node size.
  std::vector<uint8_t> seen(size, 0);
  // An explicit stack keeps a deep tree from exhausting the call stack. The root is read without a
  // check, so the caller must pass a block of at least one node.
  std::vector<size_t> todo{0};
  seen[0] = 1;
  while (!todo.empty()) {
    size_t at = todo.back();
    todo.pop_back();
    uint32_t word0 = LoadLE32(block + at), word1 = LoadLE32(block + at + 4);
    if (!IsLeaf(word0)) {
      size_t child = ChildOffset(word0);
      // Siblings lie next to each other, so one test covers both. In a 64-byte block, children at
      // 48 just fit and children at 56 are refused.
      if (child + 2 * kTreeNodeSize > size) {
        std::snprintf(text, sizeof text, "the children of the tree node at byte %zu lie outside the file", at);
        error = text;
        return false;
      }
      // Nodes are marked when pushed, not when popped, so a second reference is caught even while
      // the first is still waiting. The root is marked from the start, which also refuses a link
      // back to it.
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
    // The first comparison must come first: with run beyond size, the unsigned subtraction would
    // wrap to a huge number and let the run pass.
    if (run > size || RunBytes(encoding, count) > size - run) {
      std::snprintf(text, sizeof text, "the triangle run of the leaf at byte %zu lies outside the file", at);
      error = text;
      return false;
    }
    const uint8_t* p = block + run;
    const bool aligned = at % kTreeNodeSize == 0;
    // Decided for the leaf as a whole, since its triangles' bounds are found by one start index
    // plus run position. A leaf that would exceed the limit keeps its own bounds, but its start
    // index stays kNone.
    const bool keepTriangles = aligned && triangles.size() + count <= maxTriangles;
    LeafIndex leaf;
    if (keepTriangles) leaf.firstTriangle = uint32_t(triangles.size());
    // Starts inside out, so that the first triangle sets both ends.
    for (int a = 0; a < 3; ++a) {
      leaf.bounds.lo[a] = INT16_MAX;
      leaf.bounds.hi[a] = INT16_MIN;
    }
    for (uint32_t i = 0; i < count; ++i) {
      PackedTriangle t;
      Unpack(encoding, p, i == 0, LeafSurface(word1), LeafBase(word1), t);
      p += TriangleBytes(encoding, i == 0);
      // References count 16-bit words, not vertices. A flagged triangle's vertices carry two
      // values after x, y and z, so their last word lies further on. With a vertex offset of 1000,
      // reference 10 and 3 words, the vertex ends at byte 1026.
      size_t words = (t.flags & 1) ? 5 : 3;
      GridBounds triangle;
      for (int a = 0; a < 3; ++a) {
        triangle.lo[a] = INT16_MAX;
        triangle.hi[a] = INT16_MIN;
      }
      for (uint32_t ref : t.ref) {
        if (vertexOffset + 2 * (size_t(ref) + words) > size) {
          std::snprintf(text, sizeof text, "triangle %u of the leaf at byte %zu uses vertex %u outside the file", i,
                        at, ref);
          error = text;
          return false;
        }
        for (int a = 0; a < 3; ++a) {
          const int16_t v = int16_t(LoadLE16(block + vertexOffset + 2 * (size_t(ref) + a)));
          triangle.lo[a] = std::min(triangle.lo[a], v);
          triangle.hi[a] = std::max(triangle.hi[a], v);
        }
      }
      for (int a = 0; a < 3; ++a) {
        leaf.bounds.lo[a] = std::min(leaf.bounds.lo[a], triangle.lo[a]);
        leaf.bounds.hi[a] = std::max(leaf.bounds.hi[a], triangle.hi[a]);
      }
      if (keepTriangles) triangles.push_back(triangle);
    }
    if (aligned) {
      const size_t slot = at / kTreeNodeSize;
      // Slots skipped by the growth hold default entries, whose full-range bounds rule nothing
      // out. A leaf at byte 24 goes to slot 3.
      if (slot >= leaves.size()) leaves.resize(slot + 1);
      leaves[slot] = leaf;
    }
  }
  return true;
}

}  // namespace

size_t RunBytes(uint32_t encoding, uint32_t count) {
  // An empty run has no first triangle, and count - 1 would wrap around.
  if (count == 0) return 0;
  return TriangleBytes(encoding, true) + (count - 1) * TriangleBytes(encoding, false);
}

bool CollisionMesh::TryLoadFromBytes(const uint8_t* bytes, size_t size, std::string& error) {
  // Emptied before any check, so that a failed load leaves IsLoaded false instead of keeping the
  // previous mesh.
  file_.clear();
  serial = 0;
  leaves_.clear();
  triangleBounds_.clear();
  tree = runData = vertices = nullptr;
  blockSize = 0;
  // At least 72 bytes: this is what allows the header reads below and ValidateTree's unchecked
  // read of the root.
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
  // The sign is tested before the cast, which would turn a negative offset into a huge one. An
  // offset equal to the block size passes here; ValidateTree refuses any run or vertex that would
  // then need bytes past the end.
  if (runOffset < 0 || size_t(runOffset) > block || vertexOffset < 0 || size_t(vertexOffset) > block) {
    error = "the run or vertex offset lies outside the file";
    return false;
  }
  const uint8_t* data = bytes + kCollisionFileHeaderSize;
  std::vector<LeafIndex> leaves;
  std::vector<GridBounds> triangles;
  if (!ValidateTree(data, block, size_t(runOffset), size_t(vertexOffset), leaves, triangles, error)) return false;

  for (int a = 0; a < 3; ++a) {
    gridMin[a] = lo[a];
    gridMax[a] = hi[a];
    gridToWorld[a] = ReadF32(bytes + 32 + 4 * a);
    worldToGrid[a] = ReadF32(bytes + 44 + 4 * a);
  }
  // The mesh keeps its own copy because the caller's buffer may go away, as the one in Load does.
  // The pointers below must be taken after this, since assigning can move the storage.
  file_.assign(bytes, bytes + size);
  leaves_ = std::move(leaves);
  triangleBounds_ = std::move(triangles);
  blockSize = block;
  static std::atomic<uint64_t> loads{0};
  // The counter is shared by all meshes and incremented before use, so the first load gets 1 and 0
  // remains the mark of an empty mesh.
  serial = ++loads;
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
    // Widening happens in double, because a large float could swallow a step of one. A scaled
    // value of 12.6 rounds to 13, and widening by 1 makes the low end 12.
    double low = double(std::nearbyint(lo[a] * worldToGrid[a])) - widen;
    double high = double(std::nearbyint(hi[a] * worldToGrid[a])) + widen;
    if (!(low <= gridMax[a]) || !(high >= gridMin[a])) return false;  // NaN misses too
    // Only the outer side needs a clamp, as the test above has already bounded the other. Without
    // it, an infinite box would make the integer conversion undefined.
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
  // A negative limit counts as zero. The caller's array needs room for the smaller of the limit
  // and the leaf's count.
  const int count = std::max(0, std::min(int(LeafCount(leaf.word1)), limit));
  int i = 0;
  ForEachLeafTriangle(*this, leaf, count, [&](const MeshTriangle& t) {
    out[i++] = t;
    return true;
  });
  return count;
}

GridBoxFilter::GridBoxFilter(const CollisionMesh& mesh, const Vector3& lo, const Vector3& hi) {
  // Grid values are 16-bit: one beyond their range on either side stands
  // for "none", which no vertex reaches. The division gives the boundary to
  // within a step or two; the walks then settle it on the converted values.
  constexpr int32_t kLow = INT16_MIN - 1, kHigh = INT16_MAX + 1;
  // Clamps before converting, since a double outside the int32 range has no defined conversion.
  const auto estimate = [](double v, int32_t low, int32_t high) {
    return v >= high ? high : v <= low ? low : int32_t(v);
  };
  for (int a = 0; a < 3; ++a) {
    const float g = mesh.gridToWorld[a];
    below_[a] = kLow;
    above_[a] = kHigh;
    // With an unusable scale the axis keeps its "none" limits and rejects nothing.
    if (!(g > 0.0f && std::isfinite(g))) continue;
    const auto world = [&](int32_t v) { return float(v) * g; };
    // The lowest value whose world value lies beyond hi.
    if (!std::isnan(hi[a])) {
      // With g = 0.5 and hi = 2.0 the estimate is 4, but 4 converts to exactly 2.0, which still
      // touches, so the walk moves on to 5. Comparing converted floats, scaled just as
      // VertexPosition does, keeps this in step with BoundsTouch.
      int32_t i = estimate(std::ceil(double(hi[a]) / g), INT16_MIN, kHigh);
      while (i > INT16_MIN && world(i - 1) > hi[a]) --i;
      while (i < kHigh && !(world(i) > hi[a])) ++i;
      above_[a] = i;
    }
    // The highest value whose world value lies short of lo.
    if (!std::isnan(lo[a])) {
      // The mirror case: with g = 0.5 and lo = 1.0 the estimate 2 converts to 1.0, which touches,
      // so the walk steps down to 1.
      int32_t i = estimate(std::floor(double(lo[a]) / g), kLow, INT16_MAX);
      while (i < INT16_MAX && world(i + 1) < lo[a]) ++i;
      while (i > kLow && !(world(i) < lo[a])) --i;
      below_[a] = i;
    }
  }
}

int CollisionMesh::DecodeRuns(MeshTriangle* out, const TreeLeaf* leaves, int leafCount, int limit) const {
  int n = 0;
  // Each leaf gets only the room left over, so the last one may be decoded in part.
  for (int i = 0; i < leafCount && n < limit; ++i) n += DecodeRun(leaves[i], limit - n, out + n);
  return n;
}

namespace {

bool BoundsTouch(const CollisionTriangle& t, const Vector3& lo, const Vector3& hi) {
  for (int a = 0; a < 3; ++a) {
    float v0 = t.vertices[0][a], v1 = t.vertices[1][a], v2 = t.vertices[2][a];
    float tmin = MinOf(v0, MinOf(v1, v2)), tmax = MaxOf(v0, MaxOf(v1, v2));
    // Strict comparisons, so a triangle that just meets the box's side counts as touching.
    if (tmin > hi[a] || tmax < lo[a]) return false;
  }
  return true;
}

// Both box queries: the triangles of the leaves the grid range reaches (and
// `leafWanted` accepts), at most kMaxQueryTriangles of them looked at, and
// of those the selected ones that `keep` accepts, up to maxOut. `near`
// answers as the bounds test `keep` starts with, before the conversion.
// With a cache that can answer for the range, the leaves come from it.
template <typename LeafWanted, typename Keep>
int CollectFromTree(const CollisionMesh& mesh, const int64_t qmin[3], const int64_t qmax[3], uint32_t mask,
                    LeafWanted&& leafWanted, std::span<const PhysicsSurface> surfaces, CollisionTriangle* out,
                    int maxOut, const GridBoxFilter& near, Keep&& keep, CollisionMeshCache* cache = nullptr) {
  int written = 0;
  const auto take = [&](const MeshTriangle& triangle) {
    if (!TriangleSelected(triangle, surfaces, mask) || !near.Passes(triangle)) return true;
    // Converted straight into the next free output slot. If `keep` refuses it, the count stays put
    // and the next candidate overwrites it, so the slot past the returned count may hold a
    // rejected triangle.
    CollisionTriangle& t = out[written];
    mesh.ToWorld(triangle, t);
    // False ends the walk. With maxOut 2, the second accepted triangle raises the count to 2 and
    // stops it; a refused one never touches the count.
    return !(keep(t) && ++written == maxOut);
  };
  ForEachListedTriangle(mesh, qmin, qmax, mask, leafWanted, kMaxQueryTriangles, take, near, cache);
  return written;
}

}  // namespace

int CollisionMesh::CollectTriangles(const BoxShape& box, std::span<const PhysicsSurface> surfaces,
                                    CollisionTriangle* out, int maxOut, uint32_t mask) const {
  // A maxOut of zero must leave here, because the collecting step writes a slot before it compares
  // the count.
  if (!IsLoaded() || maxOut <= 0) return 0;
  Vector3 lo = box.centre - box.halfExtents, hi = box.centre + box.halfExtents;
  int64_t qmin[3], qmax[3];
  if (!QuantiseBox(lo, hi, 0, qmin, qmax)) return 0;
  return CollectFromTree(
      *this, qmin, qmax, mask, [](const GridRegion&) { return true; }, surfaces, out, maxOut,
      GridBoxFilter(*this, lo, hi), [&](const CollisionTriangle& t) { return BoundsTouch(t, lo, hi); });
}

namespace {

// TriangleBoxOverlap's test on the box's axes, once the bounds touch.
bool BoxAxesOverlap(const CollisionTriangle& triangle, const BoxShape& box, const Matrix4& matrix,
                    const Vector3& worldCentre) {
  // Projects the vertices onto each box axis, relative to the centre. Distances of 3, 4 and 6
  // against a half extent of 2 all lie beyond the face, so the triangle is apart. The triangle's
  // own plane and edges are not tried, so one passing close to a corner can still be reported.
  for (int i = 0; i < 3; ++i) {
    Vector3 axis = matrix.Row(i);
    float d0 = (triangle.vertices[0] - worldCentre).Dot(axis);
    float d1 = (triangle.vertices[1] - worldCentre).Dot(axis);
    float d2 = (triangle.vertices[2] - worldCentre).Dot(axis);
    float h = box.halfExtents[i];
    if (MinOf(d0, MinOf(d1, d2)) > h || MaxOf(d0, MaxOf(d1, d2)) < -h) return false;
  }
  return true;
}

}  // namespace

bool TriangleBoxOverlap(const CollisionTriangle& triangle, const BoxShape& box, const Matrix4& matrix,
                        const Vector3& worldCentre, const Vector3& worldHalfExtents) {
  // The centre and half extents must be the world bounds of this same box and matrix, as
  // ObbWorldBounds gives them. The cheaper bounds test runs first.
  return BoundsTouch(triangle, worldCentre - worldHalfExtents, worldCentre + worldHalfExtents) &&
         BoxAxesOverlap(triangle, box, matrix, worldCentre);
}

int CollisionMesh::CollideBox(const BoxShape& box, const Matrix4& matrix, std::span<const PhysicsSurface> surfaces,
                              CollisionTriangle* out, int maxOut, uint32_t mask, CollisionMeshCache* cache,
                              SweepFace* faces) const {
  if (!IsLoaded() || maxOut <= 0) return 0;
  Vector3 centre, half;
  ObbWorldBounds(box, matrix, centre, half);
  int64_t qmin[3], qmax[3];
  if (!QuantiseBox(centre - half, centre + half, 0, qmin, qmax)) return 0;
  // The filter is built once, in the capture, and then reused for each leaf asked about.
  const auto leafWanted = [&, regions = BoxRegionFilter(*this, box, matrix, centre)](const GridRegion& region) {
    return regions.Overlaps(region);
  };
  // When the cache cannot answer, the query falls through to the tree walk below, which still
  // receives the cache for its leaves.
  if (cache && cache->Near(*this, surfaces, mask, centre - half, centre + half, kMaxQueryTriangles)) {
    int written = 0;
    // The bounds test TriangleBoxOverlap starts with has been made.
    ForEachNearTriangle(*cache, centre - half, centre + half, qmin, qmax, leafWanted,
                        [&](const CollisionMeshCache::NearTriangle& t) {
                          if (!BoxAxesOverlap(t.triangle, box, matrix, centre)) return true;
                          // Must precede the line below, which advances the index: a face and its
                          // triangle share the same position.
                          if (faces) faces[written] = t.face;
                          out[written++] = t.triangle;
                          return written < maxOut;
                        });
    return written;
  }
  const int written = CollectFromTree(
      *this, qmin, qmax, mask, leafWanted, surfaces, out,
      maxOut, GridBoxFilter(*this, centre - half, centre + half),
      [&](const CollisionTriangle& t) { return TriangleBoxOverlap(t, box, matrix, centre, half); }, cache);
  // The walk yields no faces, so they are worked out here, for the accepted triangles only.
  if (faces) PrepareSweepFaces(out, written, faces);
  return written;
}

}  // namespace vv
