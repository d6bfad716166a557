// Writer -> reader round trips: every encoding, the encoding the writer
// picks, vertex values, the text form and the writer's refusals.

#include "physics/CollisionMeshWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "MeshFixtures.h"
#include "physics/CollisionMeshTree.h"

namespace vv {
namespace {

using namespace mesh_tree;

// Every leaf of the tree with its decoded triangles, in tree order.
struct Decoded {
  // One entry per leaf, in walk order. The triangles below are flattened across leaves, so leaf
  // boundaries are not kept.
  std::vector<uint32_t> encodings;
  std::vector<MeshTriangle> triangles;
};

// The returned triangles hold pointers into the mesh's vertex block rather than copies, so use
// them only while the mesh stays loaded and alive. An unloaded mesh gives an empty result.
Decoded DecodeAll(const CollisionMesh& mesh) {
  Decoded out;
  if (!mesh.IsLoaded()) return out;
  // Bounds far beyond any 16-bit grid coordinate, together with all four mask bits (15) and a
  // region test that accepts everything, keep the walk from passing over a leaf.
  int64_t lo[3] = {-1000000, -1000000, -1000000}, hi[3] = {1000000, 1000000, 1000000};
  WalkTree(mesh, lo, hi, 15, [](const GridRegion&) { return true; },
           [&](const TreeLeaf& leaf, const GridRegion&) {
             out.encodings.push_back(LeafEncoding(leaf.word0));
             // Sized for the longest run, and the same number is passed as the limit, so no leaf
             // is cut short.
             MeshTriangle run[kMaxRunTriangles];
             int n = mesh.DecodeRun(leaf, kMaxRunTriangles, run);
             out.triangles.insert(out.triangles.end(), run, run + n);
             return true;
           });
  return out;
}

using Key = std::tuple<int, int, int, float, float, float, float, float, float, float, float, float>;
// Tuples give the sort an order and compare floats exactly. Vertex order is part of the key, so a
// triangle with its corners rotated or its winding flipped counts as different.
Key KeyOf(const CollisionTriangle& t) {
  const Vector3* v = t.vertices;
  return {t.surfaceId, t.edgeFlags, t.triangleFlags, v[0].x, v[0].y, v[0].z, v[1].x, v[1].y, v[1].z, v[2].x, v[2].y, v[2].z};
}

// The written mesh decodes to the source's triangles (as a set: the tree
// reorders them), each flagged vertex with its values.
void ExpectRoundTrip(const CollisionSource& source, const CollisionWriteOptions& options) {
  CollisionMesh mesh;
  test::LoadOrDie(mesh, test::WriteOrDie(source, options));
  Decoded decoded = DecodeAll(mesh);
  // Zero is a real encoding, so only a negative value leaves the choice to the writer. A forced
  // encoding must appear in every leaf.
  if (options.encoding >= 0) {
    for (uint32_t e : decoded.encodings) EXPECT_EQ(e, uint32_t(options.encoding));
  }
  std::vector<Key> got, want;
  for (const MeshTriangle& m : decoded.triangles) {
    CollisionTriangle t;
    mesh.ToWorld(m, t);
    got.push_back(KeyOf(t));
  }
  // The expected triangles are derived with the loaded mesh, so both sides share its grid and can
  // be compared without a tolerance.
  for (const CollisionTriangle& t : test::WorldTriangles(mesh, source)) want.push_back(KeyOf(t));
  // Sorted vectors keep duplicates, so losing or doubling one of two identical triangles still
  // fails.
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);

  // Values: match each flagged decoded vertex to a source vertex at that place.
  for (const MeshTriangle& m : decoded.triangles) {
    // Only vertices of triangles with flag bit 0 carry values. A plain vertex is three words, so
    // bytes 6 to 9 would lie beyond it.
    if (!(m.triangleFlags & 1)) continue;
    for (const uint8_t* v : m.vertices) {
      Vector3 p = mesh.VertexPosition(v);
      // Three 16-bit coordinates fill bytes 0 to 5, then come two little-endian values: bytes
      // 0x34, 0x12 read as 0x1234.
      uint32_t a = v[6] | v[7] << 8, b = v[8] | v[9] << 8;
      // Source vertices may share a grid position yet differ in values, so one match on position
      // and both values is enough.
      bool found = false;
      for (const CollisionSourceVertex& s : source.vertices)
        found |= test::OnGrid(mesh, s.position) == p && s.values[0] == a && s.values[1] == b;
      EXPECT_TRUE(found);
    }
  }
}

TEST(CollisionMeshWriter, RoundTripsEveryEncoding) {
  // Leaves of up to 6 triangles over a strip of 8 vertices: the offsets stay
  // small enough for every encoding. One surface and one flag bit after the
  // first triangle of a run, which every encoding can hold.
  std::mt19937 rng(7);
  CollisionSource source;
  // The fixed seed repeats the same mesh on each run. Braced initialisers evaluate left to right,
  // so the order of the random draws is fixed too.
  for (int i = 0; i < 40; ++i) source.vertices.push_back({{float(i), float(rng() % 5), float(i % 2)}, {uint16_t(rng()), uint16_t(rng())}});
  // Neighbouring triangles share two vertices, so a run of n consecutive ones touches just n + 2.
  for (uint32_t i = 0; i + 2 < 40; ++i)
    source.triangles.push_back({{i, i + 1, i + 2}, 9, uint8_t(rng() % 64), uint8_t(i % 6 == 0 ? 1 : 0)});
  for (int encoding = 0; encoding < kRunEncodingCount; ++encoding) {
    SCOPED_TRACE(encoding);
    ExpectRoundTrip(source, {3, encoding});
  }
}

TEST(CollisionMeshWriter, RoundTripsRandomMeshes) {
  std::mt19937 rng(11);
  // The smallest and largest leaf sizes the writer accepts, and one between. The generator runs
  // on, so each size gets fresh meshes.
  for (int leaf : {1, 7, 127}) {
    SCOPED_TRACE(leaf);
    ExpectRoundTrip(test::RandomSoup(rng, 600, 50.0f, 3.0f), {leaf, -1});
    ExpectRoundTrip(test::Heightfield(rng, 20, 17, 2.0f, 1.0f), {leaf, -1});
  }
  ExpectRoundTrip(CollisionSource{}, {});  // no triangles at all
}

TEST(CollisionMeshWriter, PicksTheSmallestEncodingThatHoldsALeaf) {
  // n triangles, each with three vertices of its own (so the leaf's offsets
  // reach 9n - 1 words), with surfaces and flags from the functions.
  auto leaf = [](int n, std::function<uint8_t(int)> surface, std::function<uint8_t(int)> flags) {
    CollisionSource s;
    for (int i = 0; i < n; ++i)
      test::AddTriangle(s, {float(i), 0, 0}, {float(i), 1, 0}, {float(i), 0, 1}, surface(i), 0, flags(i));
    return s;
  };
  auto one = [](int) { return uint8_t(3); };
  auto none = [](int) { return uint8_t(0); };
  // By the offset bound above, 2 triangles reach 17, within the 5 bits of the small form; 10 reach
  // 89, too much for 5 bits but fine for a byte; 40 reach 359, which needs eleven bits. The
  // eleven-bit form has one surface per run and one flag bit per triangle, so mixed surfaces or a
  // flag value of 2 or 3 push the leaf to an absolute form.
  struct Case {
    const char* what;
    CollisionSource source;
    uint32_t encoding;
  } cases[] = {
      {"small offsets", leaf(2, one, none), kRunSmall},
      {"byte offsets", leaf(10, one, none), kRunBytes},
      {"byte offsets, two surfaces", leaf(10, [](int i) { return uint8_t(i % 2); }, none), kRunBytesWithSurfaces},
      {"eleven-bit offsets", leaf(40, one, [](int i) { return uint8_t(i % 2); }), kRunElevenBits},
      {"two flag bits after the first", leaf(40, one, [](int i) { return uint8_t(i == 5 ? 2 : 0); }), kRunAbsoluteWithSurfaces},
      {"two flag bits on the first", leaf(40, one, [](int i) { return uint8_t(i == 0 ? 3 : 0); }), kRunAbsolute},
      {"surfaces and wide offsets", leaf(40, [](int i) { return uint8_t(i % 3); }, none), kRunAbsoluteWithSurfaces},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CollisionMesh mesh;
    // A limit of 127 keeps even the 40-triangle sources in one leaf, so exactly one encoding is
    // expected.
    test::LoadOrDie(mesh, test::WriteOrDie(c.source, {127, -1}));
    EXPECT_EQ(DecodeAll(mesh).encodings, std::vector<uint32_t>{c.encoding});
    ExpectRoundTrip(c.source, {127, -1});
  }
}

TEST(CollisionMeshWriter, RefusesWhatTheFileCannotHold) {
  CollisionSource twoSurfaces;
  test::AddTriangle(twoSurfaces, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1);
  test::AddTriangle(twoSurfaces, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 2);
  CollisionSource badIndex = twoSurfaces;
  badIndex.triangles[1].vertices[2] = 99;
  CollisionSource badSurface = twoSurfaces;
  badSurface.triangles[0].surfaceId = 64;
  CollisionSource offGrid = twoSurfaces;
  offGrid.gridToWorld = {0.001f, 1, 1};
  // 40 / 0.001 is 40000 grid units, above the signed 16-bit maximum of 32767.
  offGrid.vertices[1].position.x = 40.0f;
  struct Case {
    const char* what;
    // A reference, so the sources above must outlive the table.
    const CollisionSource& source;
    CollisionWriteOptions options;
    const char* error;
  } cases[] = {
      {"forced single-surface run", twoSurfaces, {8, kRunBytes}, "a leaf does not fit run encoding 3"},
      {"missing vertex", badIndex, {}, "triangle 1 uses a vertex that does not exist"},
      {"surface id", badSurface, {}, "triangle 0 has a surface id above 63"},
      {"off the grid", offGrid, {}, "vertex 1 lies outside the 16-bit grid"},
      {"leaf size", twoSurfaces, {128, -1}, "leaves hold 1 to 127 triangles"},
      {"encoding", twoSurfaces, {8, 6}, "unknown run encoding"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(WriteCollisionMesh(c.source, c.options, out, error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(CollisionMeshWriter, ReadsTheTextForm) {
  CollisionSource source;
  std::string error;
  ASSERT_TRUE(ParseCollisionSource("# a flagged triangle\n"
                                   "scale 0.5 0.25 0.5\n"
                                   "surface 4 2\n"
                                   "v 0 0 0 10 20\n"
                                   "v 1 0 0   # comment\n"
                                   "v 0 0 1 65535 0\n"
                                   "\n"
                                   "f 0 1 2 4 5 1\n"
                                   "f 2 1 0 3\n",
                                   source, error))
      << error;
  ASSERT_EQ(source.vertices.size(), 3u);
  ASSERT_EQ(source.triangles.size(), 2u);
  EXPECT_EQ(source.gridToWorld, Vector3(0.5f, 0.25f, 0.5f));
  EXPECT_EQ(source.surfaceLayers[4], 2u);
  // A surface without a record keeps the default layers, 7.
  EXPECT_EQ(source.surfaceLayers[5], 7u);
  EXPECT_EQ(source.vertices[2].values[0], 65535);
  EXPECT_EQ(source.vertices[0].values[1], 20);
  const CollisionSourceTriangle& t = source.triangles[0];
  EXPECT_EQ(std::make_tuple(t.vertices[2], t.surfaceId, t.edgeFlags, t.triangleFlags),
            std::make_tuple(2u, uint8_t(4), uint8_t(5), uint8_t(1)));
  // The second triangle stops after its surface, and the omitted edge flags read as 0.
  EXPECT_EQ(source.triangles[1].edgeFlags, 0);

  // Reported line numbers count from 1, and a vertex must come before the triangle that uses it.
  struct Case {
    const char* text;
    const char* error;
  } bad[] = {
      {"v 0 0\n", "line 1: a vertex takes three coordinates"},
      {"v 0 0 0\nf 0 0 1 2\n", "line 2: a triangle uses a vertex not yet given"},
      {"v 0 0 0 70000 1\n", "line 1: vertex values are two numbers 0-65535"},
      {"v 0 0 0\nf 0 0 0 64\n", "line 2: surface 0-63, edge flags 0-63, triangle flags 0-3"},
      {"v 0 0 0\nf 0 0 0 1 2 3 4\n", "line 2: unexpected text at the end"},
      {"w 1\n", "line 1: unknown record"},
      {"scale 1 0 1\n", "line 1: scale takes three positive numbers"},
  };
  for (const Case& c : bad) {
    // A fresh source for each text, so vertices from an earlier case cannot make a bad index
    // valid.
    CollisionSource s;
    EXPECT_FALSE(ParseCollisionSource(c.text, s, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
}  // namespace vv
