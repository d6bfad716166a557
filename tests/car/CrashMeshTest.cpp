// Dents: the fixed-point crash vertices, the deformation of a surface by
// contacts, and the questions the damage code asks of a dented mesh.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "car/CrashMesh.h"
#include "render/ModelData.h"
#include "render/SceneNode.h"
#include "render/SurfaceRecord.h"

namespace vv {
namespace {

CrashTunables Tunables(float nominal = 1.0f) {
  CrashTunables t;
  t.momentum[0] = 0.0f;
  t.momentum[1] = 1.0f;
  t.volume[0] = t.volume[1] = 0.5f;
  t.nominal = nominal;
  return t;
}

CarContact Hit(const Vector3& point, const Vector3& normal, float impulse) {
  CarContact c;
  c.localPosition = point;
  c.localNormal = normal;
  c.impulse = impulse;
  return c;
}

CrashFileVertex Vertex(const Vector3& rest, const Vector3& delta) {
  return {rest, rest + delta, {0, 0, 1}, {0, 1, 0}};
}

// One surface of the built models' layout (position, normal, colour,
// texture) whose vertices a sub-mesh drives.
struct Surface {
  SurfaceRecord record;
  CrashSubMesh sub;

  explicit Surface(const std::vector<CrashFileVertex>& vertices, const CrashTunables& t = Tunables()) : sub(t) {
    record.vertexFormat = ModelVertexFormat();
    record.vertexStride = kModelVertexStride;
    record.vertexCount = uint32_t(vertices.size());
    record.flags = 0x200;
    CrashFileSubMesh data;
    data.vertices = vertices;
    data.vertexBlock.assign(vertices.size() * kModelVertexStride, 0xAB);
    sub.Read(std::move(data), record);
  }
  const uint8_t* At(size_t i) const { return static_cast<const uint8_t*>(record.vertices) + i * kModelVertexStride; }
  Vector3 Position(size_t i) const {
    float f[3];
    std::memcpy(f, At(i), sizeof(f));
    return {f[0], f[1], f[2]};
  }
  uint32_t Colour(size_t i) const {
    uint32_t c;
    std::memcpy(&c, At(i) + 24, 4);
    return c;
  }
  bool Deform(std::initializer_list<CarContact> contacts) {
    const std::vector<CarContact> list(contacts);
    return sub.Deform(list);
  }
};

TEST(CrashMesh, PackedValuesComeBackWithinOneUnitAfterTheFileRoundTrip) {
  CrashDataFile file;
  CrashFileEntry& entry = file.entries.emplace_back();
  entry.name = "door_l_crash";
  CrashFileSubMesh& sub = entry.subMeshes.emplace_back();
  const std::vector<CrashFileVertex> vertices = {
      {{0.25f, -1.5f, 2.2f}, {0.1f, -1.2f, 2.0f}, {0, 0, 1}, {0.6f, 0.0f, -0.8f}},
      {{-3.001f, 0.999f, -2.26f}, {-2.2f, 0.6f, -1.5f}, {0.57735f, -0.57735f, 0.57735f}, {-1, 0, 0}},
      {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0, -1, 0}, {0, 1, 0}},
  };
  sub.vertices = vertices;
  sub.vertexBlock.assign(vertices.size() * 24, 0);
  const std::vector<uint8_t> bytes = WriteCrashDataFile(file);
  CrashDataFile read;
  std::string error;
  ASSERT_TRUE(ParseCrashDataFile(bytes.data(), bytes.size(), read, error)) << error;
  ASSERT_EQ(read.entries[0].subMeshes[0].vertices.size(), vertices.size());

  constexpr float kUnit = 1.0f / 1024.0f;
  for (size_t i = 0; i < vertices.size(); ++i) {
    SCOPED_TRACE(i);
    const CrashFileVertex& in = vertices[i];
    const CrashVertex v = PackCrashVertex(read.entries[0].subMeshes[0].vertices[i]);
    EXPECT_EQ(v.crush, 0);
    const Vector3 rest = v.RestPosition(), delta = v.Delta();
    const Vector3 d = in.crushedPosition - in.restPosition;
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(rest[a], in.restPosition[a], kUnit);
      EXPECT_NEAR(delta[a], d[a], kUnit);
    }
    const Vector3 n0 = UnpackCrashNormal(v.restNormal), n1 = UnpackCrashNormal(v.crushedNormal);
    for (int a = 0; a < 3; ++a) {
      const float unit = a == 2 ? 1.0f / 511.0f : 1.0f / 1023.0f;
      EXPECT_NEAR(n0[a], in.restNormal[a], unit);
      EXPECT_NEAR(n1[a], in.crushedNormal[a], unit);
    }
  }
  // The weight is 64 over the length of the delta, 64000 for none.
  EXPECT_EQ(PackCrashVertex(vertices[0]).weight, uint16_t(std::lround(64.0f / (vertices[0].crushedPosition -
                                                                               vertices[0].restPosition).Length())));
  EXPECT_EQ(PackCrashVertex(vertices[2]).weight, 64000);
}

TEST(CrashMesh, ValuesBeyondAFieldAreClampedNotWrapped) {
  // x and z hold 11 signed bits, y 10: ±1023 and ±511 units.
  const Vector3 d = UnpackCrashDelta(PackCrashDelta({5.0f, -5.0f, -5.0f}));
  EXPECT_EQ(d, Vector3(1023.0f, -511.0f, -1023.0f) / 1024.0f);
  const CrashVertex v = PackCrashVertex(Vertex({40.0f, -40.0f, 0.0f}, {}));
  EXPECT_EQ(v.rest[0], 32767);
  EXPECT_EQ(v.rest[1], -32767);
  EXPECT_EQ(UnpackCrashNormal(PackCrashNormal({2.0f, -2.0f, 2.0f})), Vector3(1.0f, -1.0f, 1.0f));
}

TEST(CrashMesh, VertexWithoutDeltaHasWeight1000AndNeverMoves) {
  Surface s({Vertex({0.5f, 0.25f, 0.125f}, {0.0005f, 0.0f, 0.0f})});
  EXPECT_EQ(s.sub.vertices[0].weight, 64000);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(s.Deform({Hit({0.5f, 0.25f, 0.125f}, {1, 0, 0}, 50.0f)}));
  EXPECT_GT(s.sub.vertices[0].crush, 0);
  EXPECT_EQ(s.Position(0), Vector3(0.5f, 0.25f, 0.125f));
}

TEST(CrashMesh, ContactAgainstTheDeltaStillCrushesByItsFloor) {
  // d = (0, 0, -0.1): w = 10; the normal points along +z, so w (d . n) < 0
  // and only the floor 0.01 remains: a = 0.01 x (1/nominal) x impulse x w.
  const float nominal = 20.0f, impulse = 50.0f;
  Surface s({Vertex({}, {0, 0, -0.1f})}, Tunables(nominal));
  ASSERT_TRUE(s.Deform({Hit({}, {0, 0, 1}, impulse)}));
  const float a = 0.01f / nominal * impulse * 10.0f;  // 0.25
  // Hardening takes off at most (1 - g²)/2 with g = 1 - a/2.
  const float g = 1.0f - a * 0.5f;
  const float least = a * (1.0f - (1.0f - g * g) * 0.5f);
  EXPECT_GE(s.sub.vertices[0].crush, std::floor(least * 256.0f));
  EXPECT_LE(s.sub.vertices[0].crush, std::ceil(a * 256.0f));
  // Along the delta it crushes much more.
  Surface along({Vertex({}, {0, 0, -0.1f})}, Tunables(nominal));
  along.Deform({Hit({}, {0, 0, -1}, impulse)});
  EXPECT_GT(along.sub.vertices[0].crush, 2 * s.sub.vertices[0].crush);
}

TEST(CrashMesh, CrushStopsAt256AndOnlyAResetLowersIt) {
  Surface s({Vertex({}, {0, -0.2f, 0}), Vertex({2, 0, 0}, {0, -0.2f, 0})});
  int16_t last = 0;
  for (int i = 0; i < 30; ++i) {
    s.Deform({Hit({0, 0.01f, 0}, {0, -1, 0}, 40.0f)});
    ASSERT_GE(s.sub.vertices[0].crush, last);
    ASSERT_LE(s.sub.vertices[0].crush, 256);
    last = s.sub.vertices[0].crush;
  }
  EXPECT_EQ(last, 256);
  EXPECT_NEAR(s.Position(0).y, -0.2f, 1.0f / 1024);
  // A push the wrong way round, or of no number, lowers nothing.
  s.Deform({Hit({}, {0, -1, 0}, -1000.0f), Hit({}, {0, -1, 0}, std::nanf(""))});
  EXPECT_EQ(s.sub.vertices[0].crush, 256);
  // The far vertex was never reached: its bytes are the file's.
  EXPECT_EQ(s.sub.vertices[1].crush, 0);
  EXPECT_EQ(s.At(1)[0], 0xAB);

  s.sub.Reset();
  EXPECT_EQ(s.sub.vertices[0].crush, 0);
  EXPECT_FALSE(s.sub.damaged);
  EXPECT_EQ(s.Position(0), Vector3());
  EXPECT_EQ(s.Position(1), Vector3(2, 0, 0));
  EXPECT_EQ(s.Colour(1), 0x00FFFFFFu);
}

TEST(CrashMesh, ColourAndDamageFollowTheCrushWrittenInOneCall) {
  Surface s({Vertex({}, {0, 0, -0.1f}), Vertex({0.3f, 0, 0}, {0, 0, -0.1f}), Vertex({3, 0, 0}, {0, 0, -0.1f})});
  EXPECT_EQ(s.record.flags & 0xFF00, 0x0D00u);  // drawn from the vertex data the crash mesh owns
  EXPECT_EQ(s.record.vertices, static_cast<const void*>(s.At(0)));
  // A crush of 8 on its own leaves the window whole and the colour clear.
  s.sub.vertices[0].crush = 8;
  ASSERT_TRUE(s.Deform({Hit({}, {0, 0, 1}, 0.001f)}));
  EXPECT_EQ(s.sub.vertices[0].crush, 8);
  EXPECT_FALSE(s.sub.damaged);
  EXPECT_EQ(s.Colour(0), 0x00FFFFFFu);
  EXPECT_TRUE(s.record.flags & kSurfaceVerticesChanged);
  // 8 and 1 written in one call: their OR is 9.
  s.sub.vertices[1].crush = 1;
  s.Deform({Hit({}, {0, 0, 1}, 0.001f), Hit({0.3f, 0, 0}, {0, 0, 1}, 0.001f)});
  EXPECT_EQ(s.sub.vertices[0].crush, 8);
  EXPECT_EQ(s.sub.vertices[1].crush, 1);
  EXPECT_TRUE(s.sub.damaged);
  // From 9 up a vertex shows its full colour.
  s.sub.vertices[1].crush = 9;
  s.Deform({Hit({0.3f, 0, 0}, {0, 0, 1}, 0.001f)});
  EXPECT_EQ(s.Colour(1), 0xFFFFFFFFu);
  EXPECT_EQ(s.Colour(0), 0x00FFFFFFu);
  EXPECT_FALSE(s.Deform({Hit({10, 0, 0}, {0, 0, 1}, 100.0f)}));  // out of reach of every vertex
}

TEST(CrashMesh, ReachGrowsWithTheImpulseFromItsSmallestToItsLargest) {
  CrashTunables t;
  t.momentum[0] = 10.0f;
  t.momentum[1] = 20.0f;
  t.volume[0] = 0.2f;
  t.volume[1] = 0.6f;
  t.nominal = 100.0f;
  // Vertices 0.3 and 0.5 from the contact.
  const std::vector<CrashFileVertex> v = {Vertex({0.3f, 0, 0}, {0, 0, -0.1f}), Vertex({0.5f, 0, 0}, {0, 0, -0.1f})};
  struct Case {
    float impulse;
    bool near, far;
  };
  for (const Case& c : {Case{5, false, false}, Case{15, true, false}, Case{20, true, true}, Case{500, true, true}}) {
    SCOPED_TRACE(c.impulse);
    Surface s(v, t);
    s.Deform({Hit({}, {0, 0, -1}, c.impulse)});
    EXPECT_EQ(s.sub.vertices[0].crush > 0, c.near);
    EXPECT_EQ(s.sub.vertices[1].crush > 0, c.far);
  }
}

TEST(CrashMesh, MeshFiltersMovesAndMeasuresItsContacts) {
  SceneNode node;
  MeshLod level;
  SurfaceRecord surfaces[2];
  for (SurfaceRecord& s : surfaces) {
    s.vertexFormat = ModelVertexFormat();
    s.vertexStride = kModelVertexStride;
    level.surfaces.push_back(&s);
  }
  CrashTunables t = Tunables(5.0f);
  t.momentum[0] = 10.0f;
  t.momentum[1] = 20.0f;
  CrashMesh mesh(node, level, t);
  CrashMesh empty(node, level, t);
  CrashBounds bounds{};
  EXPECT_FALSE(empty.GetBounds(bounds));
  EXPECT_EQ(empty.FindNearestVertex({}), nullptr);

  CrashFileEntry entry;
  entry.name = "body_crash";
  for (const auto& vertices : {std::vector<CrashFileVertex>{Vertex({0, 1, 2}, {0, -0.5f, -0.5f})},
                               std::vector<CrashFileVertex>{Vertex({1, 0.5f, -2}, {0, 0, 0.5f}),
                                                            Vertex({1, 0.25f, 1}, {0, 0, 0})}}) {
    CrashFileSubMesh& sub = entry.subMeshes.emplace_back();
    sub.vertices = vertices;
    sub.vertexBlock.assign(vertices.size() * kModelVertexStride, 0);
  }
  mesh.Load(std::move(entry));
  EXPECT_EQ(mesh.vertexCount, 3u);
  ASSERT_TRUE(mesh.GetBounds(bounds));
  EXPECT_EQ(bounds.minZ, -2.0f);
  EXPECT_EQ(bounds.maxY, 1.0f);
  EXPECT_EQ(bounds.maxZ, 2.0f);
  EXPECT_EQ(mesh.FindNearestVertex({0.9f, 0.3f, 0.8f}), &mesh.subMeshes[1].vertices[1]);

  // Contacts at or below the smallest impulse do nothing; the others are
  // moved from the body frame by the origin.
  const Vector3 origin{0, 1, 0};
  const CarContact weak = Hit(Vector3(0, 1, 2) - origin, {0, -1, 0}, 10.0f);
  EXPECT_FALSE(mesh.ApplyContacts(std::vector<CarContact>{weak}, origin));
  const CarContact strong = Hit(Vector3(0, 1, 2) - origin, {0, -1, 0}, 15.0f);
  EXPECT_TRUE(mesh.ApplyContacts(std::vector<CarContact>{strong}, origin));
  const CrashVertex& hit = mesh.subMeshes[0].vertices[0];
  EXPECT_GT(hit.crush, 0);
  EXPECT_EQ(mesh.subMeshes[1].vertices[0].crush, 0);
  ASSERT_TRUE(mesh.GetBounds(bounds));
  // y = rest + crush x dy / 256, in whole 1/1024 units (arithmetic shift).
  const int32_t y = 1024 + ((hit.crush * -512) >> 8);
  EXPECT_EQ(bounds.maxY, std::max(float(y), 512.0f) / 1024.0f);
  const int32_t z = 2048 + ((hit.crush * -512) >> 8);
  EXPECT_EQ(bounds.maxZ, float(z) / 1024.0f);
  mesh.Reset();
  EXPECT_EQ(hit.crush, 0);
}

}  // namespace
}  // namespace vv
