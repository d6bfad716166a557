#pragma once

// Collision meshes for the tests: built with the writer, loaded with the
// reader, and the same triangles in world units for brute-force answers.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "physics/CollisionMesh.h"
#include "physics/CollisionMeshWriter.h"

namespace vv::test {

inline std::vector<uint8_t> WriteOrDie(const CollisionSource& source, CollisionWriteOptions options = {}) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(WriteCollisionMesh(source, options, bytes, error)) << error;
  return bytes;
}

inline void LoadOrDie(CollisionMesh& mesh, const std::vector<uint8_t>& bytes) {
  std::string error;
  ASSERT_TRUE(mesh.TryLoadFromBytes(bytes.data(), bytes.size(), error)) << error;
}

// A world position as the file stores it: on the grid, back in world units.
inline Vector3 OnGrid(const CollisionMesh& mesh, const Vector3& p) {
  Vector3 out;
  for (int a = 0; a < 3; ++a) out[a] = float(int32_t(std::nearbyint(p[a] * mesh.worldToGrid[a]))) * mesh.gridToWorld[a];
  return out;
}

// Every source triangle as the mesh holds it, in source order.
inline std::vector<CollisionTriangle> WorldTriangles(const CollisionMesh& mesh, const CollisionSource& source) {
  std::vector<CollisionTriangle> out;
  for (const CollisionSourceTriangle& s : source.triangles) {
    CollisionTriangle t;
    t.surfaceId = s.surfaceId;
    t.edgeFlags = s.edgeFlags;
    t.triangleFlags = s.triangleFlags;
    for (int k = 0; k < 3; ++k) t.vertices[k] = OnGrid(mesh, source.vertices[s.vertices[k]].position);
    out.push_back(t);
  }
  return out;
}

inline void AddTriangle(CollisionSource& source, const Vector3& a, const Vector3& b, const Vector3& c,
                        uint8_t surface = 0, uint8_t edges = 0, uint8_t flags = 0) {
  uint32_t first = uint32_t(source.vertices.size());
  for (const Vector3& p : {a, b, c}) source.vertices.push_back({p, {}});
  source.triangles.push_back({{first, first + 1, first + 2}, surface, edges, flags});
}

// A soup of random triangles (sizes up to `size`) in the cube -extent..extent,
// with random surfaces 0-7, edge flags and triangle flags.
inline CollisionSource RandomSoup(std::mt19937& rng, int count, float extent, float size) {
  std::uniform_real_distribution<float> place(-extent, extent), offset(-size, size);
  CollisionSource source;
  for (int i = 0; i < count; ++i) {
    Vector3 c{place(rng), place(rng), place(rng)};
    Vector3 a = c + Vector3{offset(rng), offset(rng), offset(rng)};
    Vector3 b = c + Vector3{offset(rng), offset(rng), offset(rng)};
    Vector3 d = c + Vector3{offset(rng), offset(rng), offset(rng)};
    AddTriangle(source, a, b, d, uint8_t(rng() % 8), uint8_t(rng() % 64), uint8_t(rng() % 4));
  }
  for (auto& v : source.vertices) v.values[0] = uint16_t(rng()), v.values[1] = uint16_t(rng());
  return source;
}

// A heightfield of nx x nz quads (two triangles each) with spacing `step`,
// gentle random heights, shared vertices, surface = quad row % 4.
inline CollisionSource Heightfield(std::mt19937& rng, int nx, int nz, float step, float amplitude) {
  std::uniform_real_distribution<float> height(-amplitude, amplitude);
  CollisionSource source;
  for (int z = 0; z <= nz; ++z)
    for (int x = 0; x <= nx; ++x) source.vertices.push_back({{(x - nx / 2) * step, height(rng), (z - nz / 2) * step}, {}});
  auto at = [&](int x, int z) { return uint32_t(z * (nx + 1) + x); };
  for (int z = 0; z < nz; ++z) {
    for (int x = 0; x < nx; ++x) {
      uint8_t s = uint8_t(z % 4);
      // Wound so that the faces look up (+y): (v1 - v0) x (v2 - v0) has y > 0.
      source.triangles.push_back({{at(x, z), at(x, z + 1), at(x + 1, z)}, s, 0, 0});
      source.triangles.push_back({{at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)}, s, 0, 0});
    }
  }
  return source;
}

// A flat ground at y = 0, `size` across, of quads `step` wide, every
// triangle facing up with surface 1; the grid is 1 cm fine.
inline void FlatGround(CollisionMesh& mesh, float size, float step) {
  std::mt19937 rng(1);
  int n = int(size / step);
  CollisionSource source = Heightfield(rng, n, n, step, 0.0f);
  for (auto& t : source.triangles) t.surfaceId = 1;
  source.gridToWorld = {0.01f, 0.01f, 0.01f};
  LoadOrDie(mesh, WriteOrDie(source));
}

// A surface table where surface id i has collision flags i & 7.
inline std::vector<PhysicsSurface> SurfaceTable() {
  std::vector<PhysicsSurface> table(8);
  for (uint32_t i = 0; i < table.size(); ++i) table[i].collisionFlags = i & 7;
  return table;
}

inline bool Selected(const CollisionTriangle& t, const std::vector<PhysicsSurface>& surfaces, uint32_t mask) {
  uint32_t flags = size_t(t.surfaceId) < surfaces.size() ? surfaces[t.surfaceId].collisionFlags : 0;
  return (t.triangleFlags & ((mask >> 3) & 1)) != 0 || (flags & mask) != 0;
}

}  // namespace vv::test
