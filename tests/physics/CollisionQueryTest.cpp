// The box queries and ray casts against brute force over every triangle of
// randomised meshes, and the edge cases of the walk, the limits and masks.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <tuple>

#include "MeshFixtures.h"
#include "core/Matrix4.h"
#include "physics/CollisionMeshCache.h"
#include "physics/CollisionMeshTree.h"
#include "physics/ObbWorldBounds.h"

namespace vv {
namespace {

using test::Selected;

using Key = std::tuple<int, int, int, float, float, float, float, float, float, float, float, float>;
Key KeyOf(const CollisionTriangle& t) {
  const Vector3* v = t.vertices;
  return {t.surfaceId, t.edgeFlags, t.triangleFlags, v[0].x, v[0].y, v[0].z, v[1].x, v[1].y, v[1].z, v[2].x, v[2].y, v[2].z};
}
std::vector<Key> Sorted(const CollisionTriangle* t, int n) {
  std::vector<Key> keys;
  for (int i = 0; i < n; ++i) keys.push_back(KeyOf(t[i]));
  std::sort(keys.begin(), keys.end());
  return keys;
}

bool AabbTouch(const CollisionTriangle& t, const Vector3& lo, const Vector3& hi) {
  for (int a = 0; a < 3; ++a) {
    float mn = std::min({t.vertices[0][a], t.vertices[1][a], t.vertices[2][a]});
    float mx = std::max({t.vertices[0][a], t.vertices[1][a], t.vertices[2][a]});
    if (mn > hi[a] || mx < lo[a]) return false;
  }
  return true;
}

// Reference ray test over one triangle: the distance or -1.
float RayTriangle(const CollisionTriangle& t, const Vector3& o, const Vector3& d, bool frontOnly) {
  Vector3 e1 = t.vertices[1] - t.vertices[0], e2 = t.vertices[2] - t.vertices[0];
  Vector3 p = d.Cross(e2);
  float det = e1.Dot(p);
  if (frontOnly ? det < 1e-6f : std::fabs(det) < 1e-6f) return -1;
  Vector3 s = o - t.vertices[0];
  float u = s.Dot(p) / det;
  if (u < 0 || u > 1) return -1;
  Vector3 q = s.Cross(e1);
  float v = d.Dot(q) / det;
  if (v < 0 || u + v > 1) return -1;
  float dist = e2.Dot(q) / det;
  return dist > 0 ? dist : -1;
}

struct RandomMesh {
  RandomMesh(uint32_t seed, int leaf, float extent, float size) : rng(seed) {
    source = test::RandomSoup(rng, 400, extent, size);
    test::LoadOrDie(mesh, test::WriteOrDie(source, {leaf, -1}));
    world = test::WorldTriangles(mesh, source);
  }
  float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  Vector3 Point(float extent) { return {Uniform(-extent, extent), Uniform(-extent, extent), Uniform(-extent, extent)}; }
  uint32_t Mask() {
    static const uint32_t masks[] = {1, 2, 4, 8, 3, 9, 15};
    return masks[rng() % 7];
  }
  std::mt19937 rng;
  CollisionSource source;
  CollisionMesh mesh;
  std::vector<CollisionTriangle> world;
  std::vector<PhysicsSurface> surfaces = test::SurfaceTable();
};

TEST(CollisionQueries, BoxQueriesAgreeWithBruteForce) {
  for (int leaf : {1, 5, 40}) {
    RandomMesh m(100 + leaf, leaf, 50.0f, 6.0f);
    int nonEmpty = 0;
    for (int i = 0; i < 200; ++i) {
      uint32_t mask = m.Mask();
      BoxShape box{m.Point(55), {m.Uniform(0, 10), m.Uniform(0, 10), m.Uniform(0, 10)}};
      Matrix4 matrix;
      Matrix4::FromEuler(matrix, m.Uniform(-3, 3), m.Uniform(-3, 3), m.Uniform(-3, 3));
      matrix.SetTranslation(m.Point(10));
      Vector3 wc, wh;
      ObbWorldBounds(box, matrix, wc, wh);

      std::vector<CollisionTriangle> wantAabb, wantObb;
      for (const CollisionTriangle& t : m.world) {
        if (!Selected(t, m.surfaces, mask)) continue;
        if (AabbTouch(t, box.centre - box.halfExtents, box.centre + box.halfExtents)) wantAabb.push_back(t);
        // In the box's frame: every axis's projection range must meet the box.
        bool inside = AabbTouch(t, wc - wh, wc + wh);
        for (int a = 0; a < 3 && inside; ++a) {
          float d[3];
          for (int k = 0; k < 3; ++k) d[k] = (t.vertices[k] - wc).Dot(matrix.Row(a));
          inside = std::min({d[0], d[1], d[2]}) <= box.halfExtents[a] && std::max({d[0], d[1], d[2]}) >= -box.halfExtents[a];
        }
        if (inside) wantObb.push_back(t);
      }
      CollisionTriangle out[kMaxQueryTriangles];
      int n = m.mesh.CollectTriangles(box, m.surfaces, out, kMaxQueryTriangles, mask);
      ASSERT_EQ(Sorted(out, n), Sorted(wantAabb.data(), int(wantAabb.size()))) << "box " << i;
      n = m.mesh.CollideBox(box, matrix, m.surfaces, out, kMaxQueryTriangles, mask);
      ASSERT_EQ(Sorted(out, n), Sorted(wantObb.data(), int(wantObb.size()))) << "oriented box " << i;
      nonEmpty += n > 0;
    }
    EXPECT_GT(nonEmpty, 20);  // the boxes do meet triangles
  }
}

TEST(CollisionQueries, RayCastsAgreeWithBruteForce) {
  // Leaves of 2 or more keep any ray's box within the walk's 256 leaves.
  for (int leaf : {2, 6, 60}) {
    RandomMesh m(200 + leaf, leaf, 30.0f, 10.0f);
    int hits = 0;
    for (int i = 0; i < 400; ++i) {
      RayQuery query;
      query.Init();
      query.surfaces = m.surfaces;
      query.maxLength = m.Uniform(5, 150);
      query.nearest = true;
      query.frontOnly = m.rng() % 2;
      query.wantNormal = query.wantTriangle = true;
      uint32_t mask = m.Mask();
      Vector3 origin = m.Point(35), direction = m.Point(1).Normalized();

      float best = query.maxLength;
      const CollisionTriangle* want = nullptr;
      for (const CollisionTriangle& t : m.world) {
        if (!Selected(t, m.surfaces, mask)) continue;
        float d = RayTriangle(t, origin, direction, query.frontOnly);
        if (d > 0 && d < best) best = d, want = &t;
      }
      for (bool ex : {false, true}) {
        SCOPED_TRACE(testing::Message() << "ray " << i << (ex ? " ex" : ""));
        RayHit hit;
        bool got = ex ? m.mesh.CastRayEx(query, origin, direction, &hit, mask)
                      : m.mesh.CastRay(query, origin, direction, &hit, mask);
        ASSERT_EQ(got, want != nullptr);
        if (!want) continue;
        EXPECT_EQ(hit.distance, best);
        EXPECT_EQ(hit.surfaceId, want->surfaceId);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(hit.triangle[k], want->vertices[k]);
        Vector3 n = (want->vertices[1] - want->vertices[0]).Cross(want->vertices[2] - want->vertices[0]).Normalized();
        EXPECT_NEAR((hit.normal - n).Length(), 0.0f, 1e-6f);
        EXPECT_TRUE(m.mesh.CastRay(query, origin, direction, nullptr, mask));  // no result record
      }
      hits += want != nullptr;

      // Without `nearest` the hit is some accepted triangle, not always the nearest.
      query.nearest = false;
      RayHit first;
      if (m.mesh.CastRay(query, origin, direction, &first, mask)) {
        float d = RayTriangle({first.surfaceId, 0, 0, {first.triangle[0], first.triangle[1], first.triangle[2]}},
                              origin, direction, query.frontOnly);
        EXPECT_EQ(d, first.distance);
        EXPECT_GE(first.distance, best);
      }
    }
    EXPECT_GT(hits, 40);
  }
}

// A wall facing +x: two triangles in the plane x = `x`, spanning y and z
// from -5 to 5, on a half-metre grid.
void AddWall(CollisionSource& s, float x, uint8_t surface, uint8_t flags = 0) {
  test::AddTriangle(s, {x, -5, -5}, {x, 5, -5}, {x, -5, 5}, surface, 0, flags);
  test::AddTriangle(s, {x, 5, -5}, {x, 5, 5}, {x, -5, 5}, surface, 0, flags);
}

TEST(CollisionQueries, RayLimitsFacesAndOrder) {
  CollisionSource source;
  source.gridToWorld = {0.5f, 0.5f, 0.5f};
  AddWall(source, -150, 1);
  AddWall(source, -100, 2);
  AddWall(source, -20, 3);
  AddWall(source, -10, 4);
  CollisionMesh mesh;
  test::LoadOrDie(mesh, test::WriteOrDie(source, {1, -1}));
  std::vector<PhysicsSurface> surfaces(8);
  for (auto& s : surfaces) s.collisionFlags = kCameraCollision;
  surfaces[1].collisionFlags |= kRayCollision;  // mask 4 sees only the wall at -150

  RayQuery query;
  query.Init();
  EXPECT_EQ(query.maxLength, 100.0f);
  EXPECT_TRUE(query.frontOnly);
  EXPECT_FALSE(query.nearest || query.wantValues || query.wantNormal || query.wantTriangle);
  query.surfaces = surfaces;
  RayHit hit;
  const Vector3 minusX{-1, 0, 0};
  EXPECT_FALSE(mesh.CastRay(query, {0, 0, 0}, minusX, &hit, kRayCollision));
  EXPECT_FALSE(mesh.CastRayEx(query, {0, 0, 0}, minusX, &hit, kRayCollision));
  query.maxLength = 200.0f;
  ASSERT_TRUE(mesh.CastRay(query, {0, 0, 0}, minusX, &hit, kRayCollision));
  EXPECT_EQ(hit.distance, 150.0f);
  EXPECT_EQ(hit.surfaceId, 1);
  for (bool ex : {false, true}) {
    auto cast = [&](const Vector3& o, const Vector3& d, uint32_t mask = kCameraCollision) {
      return ex ? mesh.CastRayEx(query, o, d, &hit, mask) : mesh.CastRay(query, o, d, &hit, mask);
    };
    // A wall exactly at the maximum length is not hit; just inside it is.
    query.maxLength = 100.0f;
    EXPECT_FALSE(cast({-50, 0, 0}, minusX, kRayCollision)) << ex;
    query.maxLength = std::nextafter(100.0f, 200.0f);
    ASSERT_TRUE(cast({-50, 0, 0}, minusX, kRayCollision)) << ex;
    EXPECT_EQ(hit.distance, 100.0f);

    // Back faces: the walls face +x; from behind only without frontOnly.
    query.maxLength = 100.0f;
    query.frontOnly = true;
    EXPECT_FALSE(cast({-120, 0, 0}, {1, 0, 0})) << ex;
    query.frontOnly = false;
    ASSERT_TRUE(cast({-120, 0, 0}, {1, 0, 0})) << ex;
    EXPECT_EQ(hit.distance, 20.0f);
    EXPECT_EQ(hit.surfaceId, 2);
    query.frontOnly = true;

    // First accepted in tree order (lower x first) against the nearest.
    query.nearest = false;
    ASSERT_TRUE(cast({0, 0, 0}, minusX)) << ex;
    EXPECT_EQ(hit.surfaceId, 3);
    EXPECT_EQ(hit.distance, 20.0f);
    query.nearest = true;
    ASSERT_TRUE(cast({0, 0, 0}, minusX)) << ex;
    EXPECT_EQ(hit.surfaceId, 4);
    EXPECT_EQ(hit.distance, 10.0f);
    query.nearest = false;
  }
}

TEST(CollisionQueries, RayValuesAndNormal) {
  CollisionSource source;
  source.gridToWorld = {0.25f, 0.25f, 0.25f};
  source.vertices = {{{0, 0, 0}, {0, 65535}}, {{0, 0, 4}, {65535, 0}}, {{4, 0, 0}, {0, 0}}};
  source.triangles = {{{0, 1, 2}, 60, 0, 1}};  // flagged, surface 60 beyond the table
  CollisionMesh mesh;
  test::LoadOrDie(mesh, test::WriteOrDie(source));
  RayQuery query;
  query.wantValues = query.wantNormal = true;
  RayHit hit;
  // Down at the point 1/4 along v0->v1 and 1/2 along v0->v2: weights 1/4, 1/4, 1/2.
  ASSERT_TRUE(mesh.CastRay(query, {2, 3, 1}, {0, -1, 0}, &hit, kFlaggedTriangles));
  EXPECT_FLOAT_EQ(hit.distance, 3.0f);
  EXPECT_FLOAT_EQ(hit.value1, 0.25f);
  EXPECT_FLOAT_EQ(hit.value2, 0.25f);
  EXPECT_EQ(hit.normal, Vector3(0, 1, 0));
  EXPECT_EQ(hit.surfaceId, 60);
  // Mask bits of surfaces select nothing: the surface has no row.
  EXPECT_FALSE(mesh.CastRay(query, {2, 3, 1}, {0, -1, 0}, &hit, 7));
}

TEST(CollisionQueries, BoxEdgeCases) {
  CollisionSource source;
  source.gridToWorld = {0.5f, 0.5f, 0.5f};
  test::AddTriangle(source, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1);       // body
  test::AddTriangle(source, {5, 0, 0}, {6, 0, 0}, {5, 0, 1}, 2, 0, 1);  // camera, flagged
  test::AddTriangle(source, {9, 0, 0}, {10, 0, 0}, {9, 0, 1}, 0, 0, 0); // no flags
  CollisionMesh mesh;
  test::LoadOrDie(mesh, test::WriteOrDie(source, {1, -1}));
  std::vector<PhysicsSurface> surfaces = test::SurfaceTable();
  CollisionTriangle out[8];
  auto collect = [&](Vector3 c, Vector3 h, uint32_t mask) { return mesh.CollectTriangles({c, h}, surfaces, out, 8, mask); };

  EXPECT_EQ(collect({5, 0, 0}, {20, 1, 1}, 15), 2);
  EXPECT_EQ(collect({5, 30, 0}, {20, 1, 1}, 15), 0);     // above the grid on y only
  EXPECT_EQ(collect({5, 0, -3}, {20, 1, 1}, 15), 0);     // below it on z only
  EXPECT_EQ(collect({5, 0, NAN}, {20, 1, 1}, 15), 0);
  EXPECT_EQ(collect({5, 0, 0}, {INFINITY, 1, 1}, 15), 2);
  // Bounds that only touch count: x from 1 to 3 meets the first triangle's x = 1.
  ASSERT_EQ(collect({2, 0, 0.5f}, {1, 1, 1}, 1), 1);
  EXPECT_EQ(out[0].surfaceId, 1);
  // Mask 8 alone: the flagged triangle, whatever its surface's flags.
  surfaces[2].collisionFlags = 0;
  ASSERT_EQ(collect({5, 0, 0}, {20, 1, 1}, 8), 1);
  EXPECT_EQ(out[0].triangleFlags, 1);
  EXPECT_EQ(out[0].surfaceId, 2);
  // maxOut reached: the query stops with the first ones in tree order.
  EXPECT_EQ(mesh.CollectTriangles({{5, 0, 0}, {20, 1, 1}}, surfaces, out, 1, 15), 1);
  EXPECT_EQ(out[0].surfaceId, 1);

  // The oriented box: rotated 45 degrees about y and placed beside the first
  // triangle, its world bounds meet it but the box itself does not.
  Matrix4 turn;
  Matrix4::RotationY(turn, 0.78539816f);
  turn.SetTranslation({-1.2f, 0, -1.2f});
  EXPECT_EQ(mesh.CollideBox({{0, 0, 0}, {1, 1, 1}}, turn, surfaces, out, 8, 1), 0);
  turn.SetTranslation({-0.5f, 0, -0.5f});
  EXPECT_EQ(mesh.CollideBox({{0, 0, 0}, {1, 1, 1}}, turn, surfaces, out, 8, 1), 1);

  CollisionMesh empty;
  test::LoadOrDie(empty, test::WriteOrDie(CollisionSource{}));
  EXPECT_EQ(empty.CollectTriangles({{0, 0, 0}, {1, 1, 1}}, surfaces, out, 8, 15), 0);
  RayQuery query;
  EXPECT_FALSE(empty.CastRay(query, {0, 1, 0}, {0, -1, 0}, nullptr, 15));
  CollisionMesh unloaded;
  EXPECT_EQ(unloaded.CollectTriangles({{0, 0, 0}, {1, 1, 1}}, surfaces, out, 8, 15), 0);
  EXPECT_FALSE(unloaded.CastRayEx(query, {0, 1, 0}, {0, -1, 0}, nullptr, 15));
}

// The box queries pass over triangles on their grid values before
// converting them: that must answer exactly as the converted bounds do, at
// the very boundaries too, for any scale; a scale it cannot judge by lets
// every triangle through.
TEST(CollisionQueries, GridFilterAnswersAsTheConvertedBounds) {
  std::mt19937 rng(58);
  const auto value = [&] {
    static const int16_t edges[] = {INT16_MIN, INT16_MIN + 1, -1, 0, 1, INT16_MAX - 1, INT16_MAX};
    return rng() % 4 == 0 ? edges[rng() % 7] : int16_t(rng());
  };
  uint8_t vertices[9 * 2];
  MeshTriangle triangle;
  for (int k = 0; k < 3; ++k) triangle.vertices[k] = vertices + 6 * k;
  CollisionMesh mesh;
  for (const float scale : {0.01f, 1.0f / 3.0f, 0.1f, 7.3f, 0.0123457f, 1e-30f, 3e33f}) {
    mesh.gridToWorld = {scale, scale * 0.5f, scale * 3.0f};
    for (int i = 0; i < 3000; ++i) {
      for (int v = 0; v < 9; ++v) {
        const uint16_t bits = uint16_t(value());
        vertices[2 * v] = uint8_t(bits);
        vertices[2 * v + 1] = uint8_t(bits >> 8);
      }
      CollisionTriangle world;
      mesh.ToWorld(triangle, world);
      // Box faces on the converted values, a step either side, or anywhere.
      const auto face = [&](int a) {
        const float at = world.vertices[rng() % 3][a];
        switch (rng() % 6) {
          case 0: return at;
          case 1: return std::nextafter(at, INFINITY);
          case 2: return std::nextafter(at, -INFINITY);
          case 3: return std::uniform_real_distribution<float>(-40000.0f, 40000.0f)(rng) * mesh.gridToWorld[a];
          case 4: return rng() % 2 ? INFINITY : -INFINITY;
          default: return rng() % 8 ? at : NAN;
        }
      };
      Vector3 lo, hi;
      for (int a = 0; a < 3; ++a) {
        lo[a] = face(a);
        hi[a] = rng() % 3 ? std::max(lo[a], face(a)) : face(a);
      }
      ASSERT_EQ(mesh_tree::GridBoxFilter(mesh, lo, hi).Passes(triangle), AabbTouch(world, lo, hi))
          << "scale " << scale << " case " << i;
    }
  }
  for (const float scale : {0.0f, -0.5f, NAN, INFINITY}) {
    mesh.gridToWorld = {scale, scale, scale};
    EXPECT_TRUE(mesh_tree::GridBoxFilter(mesh, {1, 1, 1}, {0, 0, 0}).Passes(triangle)) << scale;
  }
}

// A query given its grid filter passes over whole leaves by their bounds:
// it must hand over the same triangles in the same order, and stop where it
// would have stopped, under every limit and when the callback ends it.
TEST(CollisionQueries, LeavesPassedOverByTheirBoundsChangeNothing) {
  for (int leaf : {1, 6, 40}) {
    RandomMesh m(300 + leaf, leaf, 50.0f, 3.0f);
    int skipped = 0;
    for (int i = 0; i < 300; ++i) {
      const Vector3 centre = m.Point(55), half{m.Uniform(0, 12), m.Uniform(0, 12), m.Uniform(0, 12)};
      const Vector3 lo = centre - half, hi = centre + half;
      int64_t qmin[3], qmax[3];
      if (!m.mesh.QuantiseBox(lo, hi, 0, qmin, qmax)) continue;
      const mesh_tree::GridBoxFilter near(m.mesh, lo, hi);
      const int limit = std::array{3, 37, kMaxQueryTriangles}[size_t(i % 3)];
      const size_t stopAfter = i % 4 == 0 ? 2 : SIZE_MAX;
      const auto run = [&](const mesh_tree::GridBoxFilter* filter) {
        std::vector<const uint8_t*> seen;
        mesh_tree::ForEachListedTriangle(
            m.mesh, qmin, qmax, 15, [&](const GridRegion& r) { return (r.min[0] + r.max[1]) % 5 != 0; }, limit,
            [&](const MeshTriangle& t) {
              if (!near.Passes(t)) return true;
              seen.push_back(t.vertices[0]);
              return seen.size() < stopAfter;
            },
            filter);
        return seen;
      };
      ASSERT_EQ(run(&near), run(nullptr)) << "leaves of " << leaf << ", box " << i;
      int64_t all[2][3] = {{INT64_MIN, INT64_MIN, INT64_MIN}, {INT64_MAX, INT64_MAX, INT64_MAX}};
      mesh_tree::WalkTree(m.mesh, all[0], all[1], 15, [](const GridRegion&) { return true; },
                          [&](const TreeLeaf& l, const GridRegion&) {
                            skipped += !near.Passes(m.mesh.LeafAt(l.node).bounds);
                            return true;
                          });
    }
    EXPECT_GT(skipped, 100) << "leaves of " << leaf;  // leaves are passed over
  }
}

TEST(CollisionQueries, QueryLimits) {
  std::mt19937 rng(5);
  std::vector<PhysicsSurface> surfaces = test::SurfaceTable();
  std::vector<CollisionTriangle> out(2000);
  // 1100 triangles under the box in leaves of 100: only the first 1024 in
  // tree order are looked at.
  CollisionSource many;
  for (int i = 0; i < 1100; ++i)
    test::AddTriangle(many, {float(i % 33), 0, float(i / 33)}, {float(i % 33) + 1, 0, float(i / 33)},
                      {float(i % 33), 0, float(i / 33) + 1}, 1);
  CollisionMesh mesh;
  test::LoadOrDie(mesh, test::WriteOrDie(many, {100, -1}));
  ASSERT_EQ(mesh.CollectTriangles({{16, 0, 16}, {40, 1, 40}}, surfaces, out.data(), 2000, 1), kMaxQueryTriangles);
  std::vector<Key> order;
  int64_t lo[3] = {-100000, -100000, -100000}, hi[3] = {100000, 100000, 100000};
  mesh_tree::WalkTree(mesh, lo, hi, 1, [](const GridRegion&) { return true; },
                      [&](const TreeLeaf& leaf, const GridRegion&) {
                        MeshTriangle run[kMaxRunTriangles];
                        int n = mesh.DecodeRun(leaf, kMaxRunTriangles, run);
                        for (int i = 0; i < n; ++i) {
                          CollisionTriangle t;
                          mesh.ToWorld(run[i], t);
                          order.push_back(KeyOf(t));
                        }
                        return true;
                      });
  for (int i = 0; i < kMaxQueryTriangles; ++i) ASSERT_EQ(KeyOf(out[i]), order[i]) << i;

  // A ray down through 600 stacked floors (leaves of 100, lowest first in
  // tree order): CastRay looks at the first 512 only, CastRayEx at them all.
  CollisionSource floors;
  for (int i = 0; i < 600; ++i) {
    float y = 0.1f * float(i);
    test::AddTriangle(floors, {0, y, 0}, {0, y, 1}, {1, y, 0}, 1);
  }
  CollisionMesh stack;
  test::LoadOrDie(stack, test::WriteOrDie(floors, {100, -1}));
  std::vector<float> heights;
  for (const CollisionTriangle& t : test::WorldTriangles(stack, floors)) heights.push_back(t.vertices[0].y);
  std::sort(heights.begin(), heights.end());
  RayQuery query;
  query.surfaces = surfaces;
  query.nearest = true;
  RayHit hit;
  ASSERT_TRUE(stack.CastRay(query, {0.25f, 90, 0.25f}, {0, -1, 0}, &hit, 1));
  EXPECT_NEAR(hit.distance, 90 - heights[kMaxRayTriangles - 1], 1e-4f);
  ASSERT_TRUE(stack.CastRayEx(query, {0.25f, 90, 0.25f}, {0, -1, 0}, &hit, 1));
  EXPECT_NEAR(hit.distance, 90 - heights.back(), 1e-4f);

  // One triangle a leaf: the walk lists 256 leaves and stops.
  CollisionMesh single;
  test::LoadOrDie(single, test::WriteOrDie(many, {1, -1}));
  EXPECT_EQ(single.CollectTriangles({{16, 0, 16}, {40, 1, 40}}, surfaces, out.data(), 2000, 1), kMaxListedLeaves);
}

// A chain of `depth` internal nodes whose children both always overlap the
// box: each low child is the next internal node (the last an empty leaf),
// each high child a leaf holding one point-sized triangle of surface 1.
std::vector<uint8_t> ChainFile(int depth) {
  std::vector<uint8_t> file;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i)));
  };
  file.resize(8, 0);
  for (int i = 0; i < 6; ++i) put(0);                  // grid 0..0
  for (int i = 0; i < 6; ++i) put(0x3F800000);         // scales 1.0
  uint32_t nodes = 1 + 2 * uint32_t(depth);
  put(nodes * 8);                                      // runs
  put(nodes * 8 + 4);                                  // vertices
  const uint32_t internal = 0x1C, leaf = 3 | 1 << 2 | kRunBytes << 6;
  put(internal | 8 << 8);                              // root: pair at 8
  put(0);
  for (int j = 1; j <= depth; ++j) {
    put(j < depth ? internal | uint32_t(8 + 16 * j) << 8 : 3);  // low: next internal node
    put(0);
    put(leaf);                                         // high: one triangle at run 0
    put(1 | 1 << 7);
  }
  file.resize(file.size() + 4 + 6, 0);                 // run: vertex 0 three times; vertex 0
  return file;
}

TEST(CollisionQueries, DeepTreeStopsTheWalkAtItsStack) {
  std::vector<PhysicsSurface> surfaces = test::SurfaceTable();
  CollisionTriangle out[64];
  RayQuery query;
  query.frontOnly = false;
  for (int depth : {kMaxPendingNodes, kMaxPendingNodes + 1, 60}) {
    CollisionMesh mesh;
    test::LoadOrDie(mesh, ChainFile(depth));
    // Within the stack every high leaf is found; beyond it the walk ends.
    int n = mesh.CollectTriangles({{0, 0, 0}, {1, 1, 1}}, surfaces, out, 64, 1);
    EXPECT_EQ(n, depth <= kMaxPendingNodes ? depth : 0) << depth;
    EXPECT_FALSE(mesh.CastRayEx(query, {0, 1, 0}, {0, -1, 0}, nullptr, 1));  // degenerate triangles
  }
}

// The oriented box query with a cache against the same query without one:
// the very triangles in the very order, and the faces the cache kept for
// them bit for bit those worked out afresh.
void ExpectCachedAnswer(const CollisionMesh& mesh, CollisionMeshCache& cache, const BoxShape& box,
                        const Matrix4& matrix, const std::vector<PhysicsSurface>& surfaces, int maxOut,
                        uint32_t mask) {
  std::vector<CollisionTriangle> plain(size_t(std::max(maxOut, 1))), cached(plain.size());
  std::vector<SweepFace> fresh(plain.size()), kept(plain.size());
  const int n = mesh.CollideBox(box, matrix, surfaces, plain.data(), maxOut, mask);
  ASSERT_EQ(mesh.CollideBox(box, matrix, surfaces, cached.data(), maxOut, mask, &cache, kept.data()), n);
  CollisionMesh::PrepareSweepFaces(plain.data(), n, fresh.data());
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(KeyOf(cached[size_t(i)]), KeyOf(plain[size_t(i)])) << i;
    ASSERT_EQ(std::memcmp(&kept[size_t(i)], &fresh[size_t(i)], sizeof(SweepFace)), 0) << "face " << i;
  }
}

TEST(CollisionQueries, CachedBoxQueriesAnswerAsTheTree) {
  // A box driven about in small steps with now and then a jump, turning as
  // it goes, with answers cut short by small limits and masks that change.
  for (int leaf : {1, 6, 40}) {
    RandomMesh m(300 + leaf, leaf, 30.0f, 3.0f);
    CollisionMeshCache cache;
    Vector3 at = m.Point(20);
    const BoxShape box{{0.1f, -0.3f, 0.2f}, {1.0f, 0.6f, 2.2f}};
    for (int i = 0; i < 400; ++i) {
      SCOPED_TRACE(testing::Message() << "leaf " << leaf << ", step " << i);
      at = i % 50 == 49 ? m.Point(35) : at + Vector3{m.Uniform(-0.4f, 0.4f), m.Uniform(-0.2f, 0.2f), m.Uniform(-0.4f, 0.4f)};
      Matrix4 matrix;
      Matrix4::FromEuler(matrix, m.Uniform(-3, 3), m.Uniform(-3, 3), m.Uniform(-3, 3));
      matrix.SetTranslation(at);
      const uint32_t mask = i % 100 < 90 ? 1 : m.Mask();
      ExpectCachedAnswer(m.mesh, cache, box, matrix, m.surfaces, i % 3 == 0 ? 3 : 64, mask);
    }
    // Turned at random every step, the box's bounds jump by metres, so the
    // triangles are gathered again (and the leaves with them) most steps:
    // what is checked here is the answers; the drifting box below checks
    // that a smoothly moving one is answered from what was kept.
    EXPECT_GT(cache.fills(), 0);
  }

  // A box that keeps its turn and drifts: most answers come from the
  // triangles gathered around it, and another surface table (or mask) in
  // between gathers them again, for the very answer the tree gives.
  {
    RandomMesh m(404, 6, 30.0f, 3.0f);
    std::vector<PhysicsSurface> other = m.surfaces;
    for (PhysicsSurface& s : other) s.collisionFlags ^= 1;
    CollisionMeshCache cache;
    const BoxShape box{{0.1f, -0.3f, 0.2f}, {1.0f, 0.6f, 2.2f}};
    Matrix4 matrix;
    Matrix4::FromEuler(matrix, 0.3f, 1.1f, -0.2f);
    Vector3 at = m.Point(20);
    for (int i = 0; i < 300; ++i) {
      SCOPED_TRACE(testing::Message() << "drift, step " << i);
      at = at + Vector3{0.07f, m.Uniform(-0.02f, 0.02f), 0.05f};
      if (at.x > 25.0f || at.z > 25.0f) at = m.Point(20);
      matrix.SetTranslation(at);
      ExpectCachedAnswer(m.mesh, cache, box, matrix, i % 40 == 39 ? other : m.surfaces, 64, i % 60 == 59 ? 3 : 1);
    }
    EXPECT_LT(cache.nearFills(), 100);
  }

  // The query limits: 1024 triangles looked at, 256 leaves listed.
  std::vector<PhysicsSurface> surfaces = test::SurfaceTable();
  CollisionSource many;
  for (int i = 0; i < 1100; ++i)
    test::AddTriangle(many, {float(i % 33), 0, float(i / 33)}, {float(i % 33) + 1, 0, float(i / 33)},
                      {float(i % 33), 0, float(i / 33) + 1}, 1);
  for (int leaf : {100, 1}) {
    CollisionMesh mesh;
    test::LoadOrDie(mesh, test::WriteOrDie(many, {leaf, -1}));
    CollisionMeshCache cache;
    for (float x : {16.0f, 16.5f, 10.0f}) ExpectCachedAnswer(mesh, cache, {{x, 0, 16}, {40, 1, 40}}, Matrix4{}, surfaces, 2000, 1);
  }

  // A walk that outgrows its stack: the cache stands aside, and the answer
  // is still the tree's.
  for (int depth : {kMaxPendingNodes, kMaxPendingNodes + 1}) {
    CollisionMesh mesh;
    test::LoadOrDie(mesh, ChainFile(depth));
    CollisionMeshCache cache;
    ExpectCachedAnswer(mesh, cache, {{0, 0, 0}, {1, 1, 1}}, Matrix4{}, surfaces, 64, 1);
  }

  // The same mesh object loaded with other triangles: nothing kept from
  // the first load is used.
  CollisionMesh mesh;
  CollisionMeshCache cache;
  test::LoadOrDie(mesh, test::WriteOrDie(many, {6, -1}));
  ExpectCachedAnswer(mesh, cache, {{3, 0, 3}, {2, 1, 2}}, Matrix4{}, surfaces, 64, 1);
  CollisionSource moved;
  for (int i = 0; i < 50; ++i) test::AddTriangle(moved, {float(i % 7), 0.5f, float(i / 7)}, {float(i % 7) + 1, 0.5f, float(i / 7)}, {float(i % 7), 0.5f, float(i / 7) + 1}, 1);
  test::LoadOrDie(mesh, test::WriteOrDie(moved, {6, -1}));
  ExpectCachedAnswer(mesh, cache, {{3, 0, 3}, {2, 1, 2}}, Matrix4{}, surfaces, 64, 1);
}

}  // namespace
}  // namespace vv
