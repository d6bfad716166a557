#pragma once

// The track's static collision mesh: a triangle soup compressed onto a
// signed 16-bit grid, with a binary split tree over it, read from the
// track's collision file. Every collision test against the track starts from
// the box queries here; the ray casts walk the tree themselves, and the
// sphere tests run on the triangles a box query collected.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "physics/BoxShape.h"
#include "physics/PhysicsSurface.h"

namespace vv {

class CollisionMeshCache;

// The file's header: 8 bytes nobody reads, grid minimum and maximum, the two
// scales and the run and vertex offsets; the data block follows.
inline constexpr size_t kCollisionFileHeaderSize = 64;
inline constexpr size_t kTreeNodeSize = 8;

// Fixed limits of one query: pending nodes of the walk, listed leaves, and
// the triangles decoded by the box queries and by CastRay.
inline constexpr int kMaxPendingNodes = 32;
inline constexpr int kMaxListedLeaves = 256;
inline constexpr int kMaxQueryTriangles = 1024;
inline constexpr int kMaxRayTriangles = 512;
inline constexpr int kMaxRunTriangles = 127;
inline constexpr int kSurfaceIdCount = 64;

// How a leaf packs its triangles. "Absolute" runs store whole vertex
// references (19 bits); the others store offsets from the run's base.
enum TriangleRunEncoding : uint32_t {
  kRunAbsoluteWithSurfaces = 0,  // 6 bytes, then 9 per triangle; own surfaces
  kRunAbsolute = 1,              // 6 bytes, then 8 per triangle
  kRunBytesWithSurfaces = 2,     // 5 bytes per triangle; own surfaces
  kRunBytes = 3,                 // 4 bytes per triangle
  kRunElevenBits = 4,            // 5 bytes per triangle
  kRunSmall = 5,                 // 3 bytes per triangle, offsets of 5, 5 and 6 bits
};
inline constexpr int kRunEncodingCount = 6;

// Bytes a run of `count` triangles takes in the given encoding.
size_t RunBytes(uint32_t encoding, uint32_t count);

// A leaf of the tree as listed by the walk: its two words and the byte
// offset of its node in the tree.
struct TreeLeaf {
  uint32_t word0 = 0;
  uint32_t word1 = 0;
  uint32_t node = 0;
};

// The grid values a triangle's vertices, or all of a leaf's, lie within.
struct GridBounds {
  int16_t lo[3] = {INT16_MIN, INT16_MIN, INT16_MIN};
  int16_t hi[3] = {INT16_MAX, INT16_MAX, INT16_MAX};
};

// What the mesh keeps of a leaf when it reads the file: its bounds, and where
// its triangles' bounds start in the mesh's table of them (kNone: not kept).
struct LeafIndex {
  static constexpr uint32_t kNone = UINT32_MAX;
  GridBounds bounds;
  uint32_t firstTriangle = kNone;
};

// A triangle as a run decodes it: the vertices are addresses in the vertex
// block (three signed 16-bit words x, y, z, and for flagged triangles two
// unsigned values after them).
struct MeshTriangle {
  uint8_t surfaceId = 0;
  uint8_t edgeFlags = 0;      // bit k: edge k takes no part in edge tests
  uint8_t triangleFlags = 0;  // bit 0: selected by mask bit 3, carries values
  const uint8_t* vertices[3] = {};
};

// A triangle in world units, the output of the box queries and the input of
// the sphere tests.
struct CollisionTriangle {
  int32_t surfaceId = 0;
  int32_t edgeFlags = 0;
  int32_t triangleFlags = 0;
  Vector3 vertices[3];
};

// A box of the grid: what a tree node covers.
struct GridRegion {
  int32_t min[3] = {};
  int32_t max[3] = {};
};

// A ray cast's settings; Init gives the defaults.
struct RayQuery {
  float maxLength = 100.0f;                  // hits at this distance or beyond are ignored
  std::span<const PhysicsSurface> surfaces;  // the track's surface table
  bool nearest = false;    // keep searching for a nearer hit after the first
  bool frontOnly = true;   // only faces whose front faces the ray
  bool wantValues = false;  // interpolate the hit triangle's vertex values
  bool wantNormal = false;
  bool wantTriangle = false;

  void Init() { *this = RayQuery{}; }
};

// What a ray hit; written only on a hit.
struct RayHit {
  float distance = 0.0f;
  float value1 = 0.0f;  // meaningful only for flagged triangles
  float value2 = 0.0f;
  int32_t surfaceId = 0;
  Vector3 normal;        // with wantNormal
  Vector3 triangle[3];   // with wantTriangle
};

// A triangle's face as a sphere sweeping against it needs it: worked out
// once when several spheres sweep against the same triangles (a car's four
// wheel probes), with the very values each sweep would work out itself.
struct SweepFace {
  Vector3 normal;  // (v1 - v0) x (v2 - v0), not normalised
  Vector3 unit;    // the normal scaled to about unit length
  float offset;    // unit . v0
};

// Where a sphere touches the triangles.
struct SphereContact {
  Vector3 point;
  Vector3 normal;      // from the point towards the sphere's centre, or the face normal
  Vector3 faceNormal;  // the triangle's unit normal
  uint8_t surfaceId = 0;
};

class CollisionMesh {
 public:
  CollisionMesh() = default;
  CollisionMesh(const CollisionMesh&) = delete;
  CollisionMesh& operator=(const CollisionMesh&) = delete;

  // Reads the collision file through the file layer. A missing file is
  // fatal through the file layer; a short or inconsistent one is fatal with
  // a message naming the file.
  void Load(const char* path);
  // The same from bytes already in memory; `name` goes into the messages.
  void LoadFromBytes(const uint8_t* bytes, size_t size, const char* name);
  // As LoadFromBytes, but returns false with the reason in `error` (and the
  // mesh empty) instead of ending the program.
  bool TryLoadFromBytes(const uint8_t* bytes, size_t size, std::string& error);
  bool IsLoaded() const { return tree != nullptr; }

  // Triangles whose world bounding box overlaps the axis-aligned box
  // (touching counts), up to maxOut; returns the number written.
  int CollectTriangles(const BoxShape& box, std::span<const PhysicsSurface> surfaces,
                       CollisionTriangle* out, int maxOut, uint32_t mask) const;
  // Triangles that overlap the box given in the frame of `matrix` (rows =
  // axes, fourth row = position), up to maxOut. A caller that queries near
  // its last query again and again passes its cache: the same answer,
  // without walking the tree each time. With `faces`, each triangle's
  // sweep face as PrepareSweepFaces gives it, from the cache where it kept
  // them.
  int CollideBox(const BoxShape& box, const Matrix4& matrix, std::span<const PhysicsSurface> surfaces,
                 CollisionTriangle* out, int maxOut, uint32_t mask, CollisionMeshCache* cache = nullptr,
                 SweepFace* faces = nullptr) const;

  // Decodes the listed leaves in order, at most `limit` triangles in all.
  int DecodeRuns(MeshTriangle* out, const TreeLeaf* leaves, int leafCount, int limit) const;
  // Decodes the first min(count, limit) triangles of one leaf.
  int DecodeRun(const TreeLeaf& leaf, int limit, MeshTriangle* out) const;

  // The first (or with query.nearest the nearest) triangle the ray meets
  // within query.maxLength; `direction` is unit length. `hit` may be null.
  bool CastRay(const RayQuery& query, const Vector3& origin, const Vector3& direction, RayHit* hit,
               uint32_t mask) const;
  // The same, skipping subtrees the ray does not pass through and testing
  // each leaf as soon as it is reached: cheaper for long rays.
  bool CastRayEx(const RayQuery& query, const Vector3& origin, const Vector3& direction, RayHit* hit,
                 uint32_t mask) const;

  // A sphere moving along `motion` (start, displacement) against the
  // triangles: the earliest touch, as a fraction of the displacement, below
  // `distance`, which it lowers (0 for a sphere that does not move and
  // already touches).
  static bool SweepSphere(SphereContact& result, const Segment& motion, float radius, float& distance,
                          bool wantNormal, const CollisionTriangle* triangles, int count);
  // The same sweep with the triangles' faces from PrepareSweepFaces.
  static bool SweepSphere(SphereContact& result, const Segment& motion, float radius, float& distance,
                          bool wantNormal, const CollisionTriangle* triangles, const SweepFace* faces, int count);
  static void PrepareSweepFaces(const CollisionTriangle* triangles, int count, SweepFace* faces);
  // The first triangle, in list order, within `radius` of `centre`.
  static bool OverlapSphere(SphereContact& result, const CollisionTriangle* triangles, int count,
                            const Vector3& centre, float radius, bool wantNormal);
  // Names other code knows the sphere tests by.
  static bool SweepBox(SphereContact& result, const Segment& motion, float radius, float& distance,
                       bool wantNormal, const CollisionTriangle* triangles, int count) {
    return SweepSphere(result, motion, radius, distance, wantNormal, triangles, count);
  }
  static bool OverlapBox(SphereContact& result, const CollisionTriangle* triangles, int count,
                         const Vector3& centre, float radius, bool wantNormal) {
    return OverlapSphere(result, triangles, count, centre, radius, wantNormal);
  }

  // World position of a vertex of the vertex block.
  Vector3 VertexPosition(const uint8_t* vertex) const;
  // The triangle in world units.
  void ToWorld(const MeshTriangle& triangle, CollisionTriangle& out) const;
  // The grid range of a world box, widened by `widen` units on each side;
  // false when it misses the grid on some axis. Values are 64-bit so that
  // any float box compares exactly with the tree's split values.
  bool QuantiseBox(const Vector3& lo, const Vector3& hi, int widen, int64_t qmin[3], int64_t qmax[3]) const;
  // The whole grid.
  GridRegion RootRegion() const;
  // What was kept of the leaf whose node lies at byte `node` of the tree:
  // where nothing was, bounds over the whole range of grid values.
  const LeafIndex& LeafAt(uint32_t node) const {
    static constexpr LeafIndex kUnknown;
    const size_t slot = node / kTreeNodeSize;
    return node % kTreeNodeSize == 0 && slot < leaves_.size() ? leaves_[slot] : kUnknown;
  }
  // The bounds of the leaf's triangles in run order, or null.
  const GridBounds* TriangleBoundsOf(const LeafIndex& leaf) const {
    return leaf.firstTriangle == LeafIndex::kNone ? nullptr : triangleBounds_.data() + leaf.firstTriangle;
  }

  Vector3 worldToGrid;
  Vector3 gridToWorld;
  int32_t gridMin[3] = {};
  int32_t gridMax[3] = {};
  // The data block is the file's bytes after the header; these point into it.
  const uint8_t* tree = nullptr;
  const uint8_t* runData = nullptr;
  const uint8_t* vertices = nullptr;
  size_t blockSize = 0;
  // A number of its own for each load, never given twice in a run (0 while
  // empty): what a cache of the mesh's contents checks it against.
  uint64_t serial = 0;

 private:
  std::vector<uint8_t> file_;  // the whole file, header included
  // By node offset over kTreeNodeSize: each leaf's bounds and its
  // triangles', so that a query can pass over a leaf, or the triangles of
  // one, that it could not want without decoding them.
  std::vector<LeafIndex> leaves_;
  std::vector<GridBounds> triangleBounds_;
};

// Whether a decoded triangle takes part in a query with this mask: flagged
// triangles for mask bit 3, else by its surface's collision flags. A surface
// id beyond the table has no flags.
inline bool TriangleSelected(const MeshTriangle& triangle, std::span<const PhysicsSurface> surfaces, uint32_t mask) {
  if (triangle.triangleFlags & ((mask >> 3) & 1)) return true;
  const uint32_t id = triangle.surfaceId;
  return id < surfaces.size() && (surfaces[id].collisionFlags & mask) != 0;
}

// Whether a grid region can touch an oriented box (the box's world centre
// given), judged on the box's three axes only. A query asks it of every leaf
// it reaches, so what depends on the box alone is worked out once.
class BoxRegionFilter {
 public:
  BoxRegionFilter(const CollisionMesh& mesh, const BoxShape& box, const Matrix4& matrix, const Vector3& worldCentre)
      : scale_(mesh.gridToWorld), worldCentre_(worldCentre) {
    for (int i = 0; i < 3; ++i) {
      axes_[i] = matrix.Row(i);
      absAxes_[i] = {std::fabs(axes_[i].x), std::fabs(axes_[i].y), std::fabs(axes_[i].z)};
      halfExtents_[i] = box.halfExtents[i];
    }
  }

  bool Overlaps(const GridRegion& region) const {
    Vector3 centre, half;
    for (int a = 0; a < 3; ++a) {
      centre[a] = float(int64_t(region.max[a]) + region.min[a]) * scale_[a] / 2.0f;
      half[a] = float(int64_t(region.max[a]) - region.min[a]) * scale_[a] / 2.0f;
    }
    const Vector3 offset = centre - worldCentre_;
    for (int i = 0; i < 3; ++i) {
      const Vector3& abs = absAxes_[i];
      const float radius = abs.x * half.x + abs.y * half.y + abs.z * half.z;
      if (std::fabs(offset.Dot(axes_[i])) > halfExtents_[i] + radius) return false;
    }
    return true;
  }

 private:
  Vector3 scale_;
  Vector3 worldCentre_;
  Vector3 axes_[3];
  Vector3 absAxes_[3];
  float halfExtents_[3];
};

// Whether a world triangle overlaps an oriented box: bounding boxes first
// (touching counts), then the vertices in the box's frame per axis.
bool TriangleBoxOverlap(const CollisionTriangle& triangle, const BoxShape& box, const Matrix4& matrix,
                        const Vector3& worldCentre, const Vector3& worldHalfExtents);

}  // namespace vv
