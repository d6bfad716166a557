// The collision file against hand-made bytes: the header, the tree, every
// run encoding, and the refusal of short or inconsistent files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FatalTrap.h"
#include "MeshFixtures.h"
#include "TempDir.h"
#include "physics/CollisionMesh.h"

namespace vv {
namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// One triangle (0,0,0), (2,0,0), (0,0,3) on a grid of 1 m, surface 5: a root
// leaf packed in encoding 5, then three 3-word vertices.
Bytes OneTriangleFile() {
  Bytes b(8, 0);
  for (uint32_t v : {0u, 0u, 0u, 2u, 0u, 3u}) Put32(b, v);           // grid min, max
  for (int i = 0; i < 6; ++i) Put32(b, 0x3F800000);                    // scales 1.0
  Put32(b, 8);                                                         // run offset
  Put32(b, 11);                                                        // vertex offset
  Bytes block = {0x5F, 0x01, 0x00, 0x00, 0x81, 0x02, 0x00, 0x00,      // leaf: layers 7, encoding 5; 1 triangle, surface 5, base 0
                 0x00, 0x60, 0x18,                                     // references 0, 3, 6
                 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0};
  b.insert(b.end(), block.begin(), block.end());
  return b;
}

TEST(CollisionFile, WriterGivesTheHandMadeBytes) {
  CollisionSource source;
  source.gridToWorld = {1, 1, 1};
  test::AddTriangle(source, {0, 0, 0}, {2, 0, 0}, {0, 0, 3}, 5);
  EXPECT_EQ(test::WriteOrDie(source), OneTriangleFile());
}

TEST(CollisionFile, ReadsHeaderAndPointsIntoTheBlock) {
  Bytes file = OneTriangleFile();
  file[32] = 0, file[33] = 0, file[34] = 0, file[35] = 0x3F;  // grid-to-world x = 0.5
  CollisionMesh mesh;
  test::LoadOrDie(mesh, file);
  EXPECT_EQ(mesh.gridMax[0], 2);
  EXPECT_EQ(mesh.gridMax[2], 3);
  EXPECT_EQ(mesh.gridToWorld, Vector3(0.5f, 1, 1));
  EXPECT_EQ(mesh.worldToGrid, Vector3(1, 1, 1));
  EXPECT_EQ(mesh.blockSize, file.size() - 64);
  EXPECT_EQ(mesh.runData - mesh.tree, 8);
  EXPECT_EQ(mesh.vertices - mesh.tree, 11);

  CollisionTriangle out[4];
  std::vector<PhysicsSurface> surfaces = test::SurfaceTable();
  ASSERT_EQ(mesh.CollectTriangles({{0, 0, 0}, {5, 5, 5}}, surfaces, out, 4, 1), 1);
  EXPECT_EQ(out[0].surfaceId, 5);
  EXPECT_EQ(out[0].vertices[1], Vector3(1, 0, 0));  // 2 grid units of 0.5 m
  EXPECT_EQ(out[0].vertices[2], Vector3(0, 0, 3));
}

TEST(CollisionFile, LoadsThroughTheFileLayer) {
  test::TempDir dir;
  Bytes file = OneTriangleFile();
  std::string path = dir.Write("Level/geometry/track_cdb2.gen", std::string(file.begin(), file.end()));
  CollisionMesh mesh;
  mesh.Load(path.c_str());
  EXPECT_TRUE(mesh.IsLoaded());
  EXPECT_EQ(mesh.gridMax[2], 3);
  EXPECT_FATAL(mesh.Load("no/such/geometry/track_cdb2.gen"), "Cannot open file: no/such/geometry/track_cdb2.gen");
}

// A mesh whose root is an empty leaf, with the given run bytes and a vertex
// block of 4096 words, for decoding leaves by hand.
struct RunFixture {
  explicit RunFixture(const Bytes& run) {
    Bytes b(8, 0);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    for (int i = 0; i < 6; ++i) Put32(b, 0x3F800000);
    Put32(b, 8);
    Put32(b, uint32_t(8 + run.size()));
    for (uint32_t w : {3u, 0u}) Put32(b, w);
    b.insert(b.end(), run.begin(), run.end());
    b.resize(b.size() + 8192, 0);
    test::LoadOrDie(mesh, b);
  }
  uint32_t Ref(const uint8_t* vertex) const { return uint32_t(vertex - mesh.vertices) / 2; }
  CollisionMesh mesh;
};

struct Expected {
  uint8_t surface, edges, flags;
  uint32_t ref[3];
};

TEST(CollisionFile, DecodesEveryRunEncoding) {
  struct Case {
    uint32_t encoding, surface, base;
    Bytes run;
    std::vector<Expected> expected;
  } cases[] = {
      // Three bytes; offsets of 5, 5 and 6 bits at their largest.
      {5, 7, 100, {0xC5, 0xFF, 0xFF, 0x00, 0x22, 0x45}, {{7, 5, 3, {131, 131, 163}}, {7, 0, 0, {102, 109, 117}}}},
      {3, 7, 100, {0x41, 1, 2, 250}, {{7, 1, 1, {101, 102, 350}}}},
      {2, 7, 100, {0x82, 0xC9, 3, 4, 5}, {{9, 2, 2, {103, 104, 105}}}},
      // Offsets 1445, 963, 2047; one flag bit, bit 7 of p0 is a reference bit.
      {4, 7, 100, {0xD5, 0xD2, 0x0E, 0xEF, 0xFF}, {{7, 21, 1, {1545, 1063, 2147}}}},
      // First triangle from the base, then whole 19-bit references.
      {1, 12, 40, {0x83, 0xCD, 0xAB, 0x2E, 0x1A, 0x09, 0xBF, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00, 0x80},
       {{12, 3, 2, {40, 0x6ABCD, 74565}}, {12, 63, 0, {0x7FFFF, 1, 0x40000}}}},
      {0, 12, 40, {0x83, 0xCD, 0xAB, 0x2E, 0x1A, 0x09, 0x6A, 0xAB, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00, 0x80},
       {{12, 3, 2, {40, 0x6ABCD, 74565}}, {43, 42, 1, {0x7FFFF, 1, 0x40000}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    RunFixture fixture(c.run);
    uint32_t count = uint32_t(c.expected.size());
    TreeLeaf leaf{3 | 1 << 2 | c.encoding << 6, count | c.surface << 7 | c.base << 13};
    EXPECT_EQ(RunBytes(c.encoding, count), c.run.size());
    MeshTriangle out[4];
    ASSERT_EQ(fixture.mesh.DecodeRun(leaf, 4, out), int(count));
    for (uint32_t i = 0; i < count; ++i) {
      const Expected& e = c.expected[i];
      EXPECT_EQ(out[i].surfaceId, e.surface) << i;
      EXPECT_EQ(out[i].edgeFlags, e.edges) << i;
      EXPECT_EQ(out[i].triangleFlags, e.flags) << i;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(fixture.Ref(out[i].vertices[k]), e.ref[k]) << i << " " << k;
    }
    // The limit cuts a run short; DecodeRuns spends it across leaves.
    EXPECT_EQ(fixture.mesh.DecodeRun(leaf, 1, out), 1);
    TreeLeaf two[2] = {leaf, leaf};
    EXPECT_EQ(fixture.mesh.DecodeRuns(out, two, 2, 3), int(std::min(3u, 2 * count)));
  }
}

TEST(CollisionFile, RefusesShortOrInconsistentFiles) {
  const Bytes good = OneTriangleFile();
  struct Case {
    const char* what;
    size_t at;  // byte to change, or the new size when `bytes` is empty
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"no root node", 70, {}, "the file is shorter than its header and root node"},
      {"last vertex cut", good.size() - 1, {}, "triangle 0 of the leaf at byte 0 uses vertex 6 outside the file"},
      {"grid min above max", 8, {3}, "the grid minimum lies above the grid maximum"},
      {"run offset past the end", 57, {0x10}, "the run or vertex offset lies outside the file"},
      {"negative vertex offset", 63, {0x80}, "the run or vertex offset lies outside the file"},
      {"encoding 6", 64, {0x9F}, "the leaf at byte 0 has the unknown run encoding 6"},
      {"run past the end", 65, {0xF1}, "the triangle run of the leaf at byte 0 lies outside the file"},
      {"base vertex past the end", 71, {0x01}, "triangle 0 of the leaf at byte 0 uses vertex 2048 outside the file"},
      {"node is its own child", 64, {0x1C, 0, 0, 0}, "the tree node at byte 0 is reached twice"},
      {"children past the end", 64, {0x1C, 0x10, 0, 0}, "the children of the tree node at byte 0 lie outside the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = good;
    if (c.bytes.empty()) {
      file.resize(c.at);
    } else {
      std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + long(c.at));
    }
    CollisionMesh mesh;
    EXPECT_FATAL(mesh.LoadFromBytes(file.data(), file.size(), "levels/x/geometry/track_cdb2.gen"),
                 std::string("Collision file 'levels/x/geometry/track_cdb2.gen' is corrupt: ") + c.message);
    EXPECT_FALSE(mesh.IsLoaded());
  }
}

TEST(CollisionFile, RefusesASharedSubtree) {
  // Root -> pair (8, 16); both children point at the pair (24, 32): a tree
  // whose walk would visit those nodes twice.
  Bytes file = OneTriangleFile();
  file.resize(64);
  for (uint32_t w : {0x1Cu | 8u << 8, 0u, 0x1Cu | 24u << 8, 0u, 0x1Cu | 24u << 8, 0u, 3u, 0u, 3u, 0u})
    Put32(file, w);
  file[56] = file[60] = 40;
  CollisionMesh mesh;
  EXPECT_FATAL(mesh.LoadFromBytes(file.data(), file.size(), "t.gen"),
               "Collision file 't.gen' is corrupt: the tree node at byte 24 is reached twice");
}

}  // namespace
}  // namespace vv
