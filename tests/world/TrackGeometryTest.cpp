/*
 * Tests track geometry in two stages: bytes to records and back, then records to the surfaces,
 * materials, fade objects and placed objects made by TrackGeometry::Build. SmallFile supplies
 * valid records to both, and a test changes the few fields it is about. The Build helper hands
 * records straight to the second stage, without the reader's checks, a device or a bounding-volume
 * tree. The material test installs a device, search paths and a current directory of its own;
 * these are shared by the process, so it puts the device and the directory back at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "FatalTrap.h"
#include "TempDir.h"
#include "core/LittleEndian.h"
#include "render/DeviceTexture.h"
#include "render/NullRenderer.h"
#include "render/TextureCache.h"
#include "world/BoundingVolumeTree.h"
#include "world/TrackGeometry.h"
#include "world/TrackGeometryFile.h"

namespace vv {
namespace {

// One of every record, valid at any version: a quad of two triangles with
// diffuse colour references, a memory stream, a fade object with a far
// record, two models, a node per variant, and two instances.
TrackGeometryFile SmallFile(int32_t version) {
  // The values are chosen so that later results can be traced to one source: offsets start past
  // zero, the scales differ per axis, and each index that matters points at a distinct entry.
  TrackGeometryFile f;
  f.version = version;
  GeometryMaterialRecord road;
  road.name = "road";
  road.shaderId = 3;
  road.texture1 = "asphalt.tga";
  road.color1[0] = 0.5f;
  road.color4[3] = 0.25f;
  // Comes out again as the built material's word, which is how the build test follows it.
  road.parameter = 7;
  GeometryMaterialRecord lit = road;
  lit.name = "ground";
  lit.lightmapped = 1;
  lit.texture2 = "grass.tga";
  // Blend 1 together with flag 0x4000 is the combination that the build test expects to turn into
  // an opaque, alpha-tested material.
  lit.blend = 1;
  lit.flags = 0x4000;
  f.materials = {road, lit};

  GeometryStreamRecord vertices;
  vertices.kind = kGeometryVertexStream;
  vertices.count = 4;
  vertices.stride = 24;
  vertices.vertexFormat = 0x142;  // position, diffuse, one texture
  vertices.data.assign(96, 0);
  // Resolved against the six-entry table further down, these give 0xFF000000, 0xFF606060,
  // 0xFF202020 and 0xFF00FF00: the first and last are kept, the middle two are entries 5 and 1.
  const uint32_t refs[4] = {0xFF000000u, 0x00000005u, 0x12000001u, 0xFF00FF00u};
  for (int v = 0; v < 4; ++v) {
    const float pos[3] = {float(v & 1), 0.0f, float(v >> 1)};
    std::memcpy(vertices.data.data() + 24 * v, pos, 12);
    StoreLE32(vertices.data.data() + 24 * v + 12, refs[v]);
  }
  GeometryStreamRecord indices;
  indices.kind = kGeometryIndexStream;
  indices.count = 6;
  indices.stride = 2;
  for (uint16_t i : {0, 1, 2, 2, 1, 3}) {
    indices.data.push_back(uint8_t(i));
    indices.data.push_back(0);
  }
  GeometryStreamRecord memory;
  memory.kind = kGeometryMemoryStream;
  memory.count = 3;
  memory.stride = 4;
  // The bytes count up from 1, so the first byte seen through a pointer tells its offset: a
  // surface that starts at offset 4 sees a 5.
  memory.data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  f.streams = {vertices, indices, memory};

  GeometrySurfaceRecord s;
  s.material = 0;
  s.vertexCount = 4;
  s.primitiveCount = 2;
  s.indexCount = 6;
  s.vertexFormat = 0x142;
  s.boxCentre = {0.5f, 0, 0.5f};
  s.boxHalfExtents = {0.5f, 0, 0.5f};
  s.refs = {{0, 0}, {1, 0}, {2, 4}};
  GeometrySurfaceRecord s2 = s;
  s2.material = 1;
  s2.vertexCount = 2;
  s2.indexCount = 3;
  s2.primitiveCount = 1;
  // In built form these byte offsets become element numbers: 48 / 24 is first vertex 2, and 6 / 2
  // is start index 3.
  s2.refs = {{0, 48}, {1, 6}};
  s2.boxCentre = {9, 9, 9};
  f.surfaces = {s, s2};
  // Old-layout batches take their surface's box; new ones carry their own.
  for (int i = 0; i < 2; ++i) {
    GeometryBatchRecord b;
    b.surface = i;
    // The batches name leaves 3 and 4 and the fade object names leaf 2, so a tree needs at least
    // five leaves to take them all.
    b.leaf = 3 + i;
    b.boxCentre = f.surfaces[size_t(i)].boxCentre;
    b.boxHalfExtents = f.surfaces[size_t(i)].boxHalfExtents;
    f.batches.push_back(b);
  }

  // The fade object starts at entry 1. Its top byte is 0xFF, which would mean a literal in a
  // vertex; here it has to be looked up as entry 3.
  f.fadeColours = {2, 0xFF000003u};
  GeometryFarRecord far;
  far.centre = {10, 2, 10};
  far.halfWidth = 1.5f;
  far.halfHeight = 2.5f;
  far.rect[2] = 16;
  far.rect[3] = 16;
  far.colour = 0x00000004u;
  f.farRecords = {far};
  GeometryFadeRecord fade;
  fade.kind = 1;
  fade.leaf = 2;
  fade.matrix.m[3][0] = 10;
  fade.scale = {2, 3, 4};
  // Only slot 0 is set. The other slots keep their default, and the built object has no near part.
  fade.surfaces[0] = 1;
  fade.colourOffset = 1;
  fade.farRecord = 0;
  fade.farMaterial = 1;
  f.fadeObjects = {fade};

  if (version >= kGeometryVersionTransform) f.transform.m[3][1] = 5;
  GeometryModelRecord m;
  m.name = "barrel";
  m.boxCentre = {0, 0.5f, 0};
  m.boxHalfExtents = {0.3f, 0.5f, 0.3f};
  m.surfaces = {0};
  GeometryModelRecord m2 = m;
  m2.name = "barrel_lod";
  m2.surfaces = {1, 0};
  f.models = {m, m2};

  // The masks 0x2000 and 0x4000 each name one variant and 0x6000 names both, so a build for either
  // variant keeps two of the three nodes. The matrix repeats the mask so that a kept node can be
  // recognised.
  for (uint32_t mask : {0x2000u, 0x4000u, 0x6000u}) {
    GeometryNodeRecord n;
    n.name = "node" + std::to_string(mask);
    n.variantMask = mask;
    n.matrix.m[3][2] = float(mask);
    f.nodes.push_back(n);
  }
  if (version >= kGeometryVersionNewLayout) {
    GeometryLodSetRecord l;
    l.models = {0, 1};
    l.boxOffset = {0, 0.5f, 0};
    l.boxHalfExtents = {0.3f, 0.5f, 0.3f};
    f.lodSets = {l};
    GeometryObjectTypeRecord t;
    t.name = "barrel";
    f.objectTypes = {t, {"pair", 0, 0}};
  }
  f.bodyGroupCount = 1;
  for (int i = 0; i < 2; ++i) {
    GeometryInstanceRecord r;
    r.name = "barrel" + std::to_string(i);
    r.script = "Barrel";
    // Instance 0 is placed in variant 0x2000 and instance 1 in 0x4000, so a build for one variant
    // lights just one of them.
    r.variantMask = 0x2000u << i;
    r.bodyGroup = i == 0 ? 0 : -1;
    r.matrix.m[3][0] = float(i);
    r.objectType = i;
    r.models = {0, 1};
    f.instances.push_back(r);
  }
  return f;
}

TEST(TrackGeometryFile, RoundTripsAtEveryVersionThreshold) {
  for (int32_t version : {0x10003, 0x10004, 0x20000, 0x20001}) {
    SCOPED_TRACE(version);
    const TrackGeometryFile written = SmallFile(version);
    const std::vector<uint8_t> bytes = WriteTrackGeometryFile(written);
    TrackGeometryFile read;
    std::string error;
    ASSERT_TRUE(ReadTrackGeometryFile(bytes.data(), bytes.size(), read, error)) << error;
    // Comparing whole byte arrays catches a field that is read into the wrong place, even where no
    // value check below names it.
    EXPECT_EQ(WriteTrackGeometryFile(read), bytes);

    EXPECT_EQ(read.version, version);
    ASSERT_EQ(read.materials.size(), 2u);
    EXPECT_EQ(read.materials[1].texture2, "grass.tga");
    EXPECT_EQ(read.materials[0].color1[0], 0.5f);
    EXPECT_EQ(read.materials[0].color4[3], 0.25f);
    // The memory stream is compared byte for byte, since its contents have no structure that the
    // reader could check.
    EXPECT_EQ(read.streams[2].data, written.streams[2].data);
    EXPECT_EQ(read.surfaces[1].refs.size(), 2u);
    EXPECT_EQ(read.fadeObjects[0].scale.y, 3.0f);
    EXPECT_EQ(read.farRecords[0].rect[2], 16);
    EXPECT_EQ(read.nodes.size(), 3u);
    // The track transform exists from 0x10004 on.
    EXPECT_EQ(read.transform.m[3][1], version >= 0x10004 ? 5.0f : 0.0f);
    // Layout: LOD sets and object types only in the new one, model lists
    // only in the old one.
    const bool newLayout = version >= 0x20000;
    EXPECT_EQ(read.lodSets.size(), newLayout ? 1u : 0u);
    EXPECT_EQ(read.objectTypes.size(), newLayout ? 2u : 0u);
    EXPECT_EQ(read.instances[1].models.size(), newLayout ? 0u : 2u);
    EXPECT_EQ(read.instances[1].objectType, newLayout ? 1 : 0);
    EXPECT_EQ(read.instances[0].bodyGroup, 0);
  }
}

TEST(TrackGeometryFile, HeaderWordAndBatchBoxFollowTheVersion) {
  // 0x20001 has one word more than 0x20000, in the header only.
  const auto at20000 = WriteTrackGeometryFile(SmallFile(0x20000));
  const auto at20001 = WriteTrackGeometryFile(SmallFile(0x20001));
  ASSERT_EQ(at20001.size(), at20000.size() + 4);
  // Apart from the version word and the one added after it, the two files must match to the last
  // byte, so a version test placed anywhere else in the writer would show here.
  EXPECT_TRUE(std::equal(at20000.begin() + 4, at20000.end(), at20001.begin() + 8));

  // In the old layout two batches of one surface share that surface's box.
  TrackGeometryFile old = SmallFile(0x10004);
  // Batch 1 keeps surface 1's centre of 9 in memory, yet must read back 0.5, the centre of the
  // surface it now names.
  old.batches[1].surface = 0;
  const auto bytes = WriteTrackGeometryFile(old);
  TrackGeometryFile read;
  std::string error;
  ASSERT_TRUE(ReadTrackGeometryFile(bytes.data(), bytes.size(), read, error)) << error;
  EXPECT_EQ(read.batches[1].boxCentre.x, 0.5f);
  EXPECT_EQ(read.batches[1].boxHalfExtents.z, 0.5f);
}

TEST(TrackGeometryFile, DamagedFilesAreRefusedWithTheReason) {
  struct Case {
    const char* what;
    int32_t version;
    std::function<void(TrackGeometryFile&)> damage;
    const char* reason;
  };
  // Index rows go to the first invalid value where they can: two materials make 2 invalid, three
  // streams make 3, one LOD set makes 1. The group count row asks for 3 body groups in a file with
  // two instances. The last two rows use the old layout, where the list of models stands in the
  // instance itself and may have neither 0 nor 4 entries.
  const Case cases[] = {
      {"long string", 0x20000, [](TrackGeometryFile& f) { f.materials[0].texture1.assign(260, 'a'); }, "longer than 259"},
      {"259 is fine", 0x20000, [](TrackGeometryFile& f) { f.nodes[0].name.assign(259, 'a'); }, nullptr},
      {"stream kind", 0x20000, [](TrackGeometryFile& f) { f.streams[2].kind = 4; }, "unknown kind 4"},
      {"material index", 0x20000, [](TrackGeometryFile& f) { f.surfaces[0].material = 2; }, "material index 2"},
      {"stream index", 0x20000, [](TrackGeometryFile& f) { f.surfaces[0].refs[0].stream = 3; }, "stream index 3"},
      {"vertex range", 0x20000, [](TrackGeometryFile& f) { f.surfaces[1].refs[0].offset = 72; }, "past the end"},
      {"stream offset", 0x20000, [](TrackGeometryFile& f) { f.surfaces[0].refs[2].offset = 13; }, "offset 13"},
      {"negative offset", 0x20000, [](TrackGeometryFile& f) { f.surfaces[0].refs[1].offset = -2; }, "offset -2"},
      {"16-bit count", 0x20000, [](TrackGeometryFile& f) { f.surfaces[0].indexCount = 0x10000; }, "index count 65536"},
      {"batch surface", 0x20000, [](TrackGeometryFile& f) { f.batches[0].surface = -1; }, "surface index -1"},
      {"fade surface", 0x20000, [](TrackGeometryFile& f) { f.fadeObjects[0].surfaces[2] = 2; }, "surface index 2"},
      {"colour offset", 0x20000, [](TrackGeometryFile& f) { f.fadeObjects[0].colourOffset = 3; }, "colour offset 3"},
      {"far record", 0x20000, [](TrackGeometryFile& f) { f.fadeObjects[0].farRecord = 1; }, "far record index 1"},
      {"far material", 0x20000, [](TrackGeometryFile& f) { f.fadeObjects[0].farMaterial = 5; }, "far material index 5"},
      {"fade kind", 0x20000, [](TrackGeometryFile& f) { f.fadeObjects[0].kind = 2; }, "unknown kind 2"},
      {"model surface", 0x20000, [](TrackGeometryFile& f) { f.models[1].surfaces[1] = 7; }, "surface index 7"},
      {"LOD levels", 0x20000, [](TrackGeometryFile& f) { f.lodSets[0].models = {0, 1, 0, 1}; }, "4 levels"},
      {"LOD model", 0x20000, [](TrackGeometryFile& f) { f.lodSets[0].models[1] = 2; }, "model index 2"},
      {"type LOD set", 0x20000, [](TrackGeometryFile& f) { f.objectTypes[1].second = 1; }, "LOD set index 1"},
      {"instance type", 0x20000, [](TrackGeometryFile& f) { f.instances[1].objectType = 2; }, "object type index 2"},
      {"body group", 0x20000, [](TrackGeometryFile& f) { f.instances[1].bodyGroup = 1; }, "body group index 1"},
      {"group count", 0x20000, [](TrackGeometryFile& f) { f.bodyGroupCount = 3; }, "bad body group count"},
      {"old four models", 0x10004, [](TrackGeometryFile& f) { f.instances[0].models = {0, 1, 1, 1}; }, "4 levels"},
      {"old no model", 0x10004, [](TrackGeometryFile& f) { f.instances[0].models.clear(); }, "0 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrackGeometryFile f = SmallFile(c.version);
    // The damage is done to the records and not to the bytes, so the file stays well formed around
    // the bad value and the reader gets as far as the check in question.
    c.damage(f);
    const auto bytes = WriteTrackGeometryFile(f);
    TrackGeometryFile read;
    std::string error;
    const bool ok = ReadTrackGeometryFile(bytes.data(), bytes.size(), read, error);
    // This row tests the accepted side of a limit, so there is no message to look for.
    if (!c.reason) {
      EXPECT_TRUE(ok) << error;
      continue;
    }
    ASSERT_FALSE(ok);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(TrackGeometryFile, CountsBeyondTheBytesAndCutFilesAreRefused) {
  const auto bytes = WriteTrackGeometryFile(SmallFile(0x20001));
  TrackGeometryFile read;
  std::string error;
  // Every cut of the file fails cleanly.
  for (size_t n = 0; n < bytes.size(); n += 7) {
    // The buffer stays whole and only the stated size shrinks, so the reader has to go by the size
    // it is given.
    EXPECT_FALSE(ReadTrackGeometryFile(bytes.data(), n, read, error)) << n;
    EXPECT_FALSE(error.empty());
  }
  // A material count no file could hold is refused before anything is made.
  std::vector<uint8_t> huge = bytes;
  // Bytes 0 to 3 hold the version and 4 to 7 the word added at 0x20001; the material count comes
  // next.
  StoreLE32(huge.data() + 8, 0x7FFFFFFF);
  EXPECT_FALSE(ReadTrackGeometryFile(huge.data(), huge.size(), read, error));
  EXPECT_NE(error.find("bad material count"), std::string::npos) << error;
}

TEST(VertexColorTable, ReadsWholeWordsAndResolvesReferences) {
  const std::vector<uint32_t> table = {0xFF101010u, 0xFF202020u, 0x80303030u, 0xFF404040u, 0xFF505050u, 0xFF606060u};
  const auto bytes = WriteVertexColorTable(table);
  std::vector<uint32_t> read;
  std::string error;
  ASSERT_TRUE(ReadVertexColorTable(bytes.data(), bytes.size(), read, error));
  EXPECT_EQ(read, table);
  // The size is one byte short of the 24 that six entries take. It must be refused, not rounded
  // down to five entries.
  EXPECT_FALSE(ReadVertexColorTable(bytes.data(), 23, read, error));
  EXPECT_NE(error.find("not a multiple of 4"), std::string::npos);

  uint32_t colour = 0;
  // Only the top byte 0xFF marks a literal colour.
  EXPECT_TRUE(ResolveColourReference(0xFF000000u, &table, colour));
  EXPECT_EQ(colour, 0xFF000000u);
  EXPECT_TRUE(ResolveColourReference(0x00000005u, &table, colour));
  EXPECT_EQ(colour, 0xFF606060u);
  EXPECT_TRUE(ResolveColourReference(0xFE000005u, &table, colour));
  EXPECT_EQ(colour, 0xFF606060u);
  // The fade list looks up whatever the top byte.
  EXPECT_TRUE(LookUpColourReference(0xFF000002u, &table, colour));
  // The entry's top byte of 0x80 is returned as it stands: a looked-up colour is not taken for a
  // reference in turn.
  EXPECT_EQ(colour, 0x80303030u);
  // Past the table, or without one: damaged.
  EXPECT_FALSE(ResolveColourReference(0x00000006u, &table, colour));
  EXPECT_FALSE(ResolveColourReference(0x00000000u, nullptr, colour));
  EXPECT_TRUE(ResolveColourReference(0xFF123456u, nullptr, colour));

  GeometryStreamRecord stream = SmallFile(0x20000).streams[0];
  EXPECT_TRUE(ResolveVertexColours(stream, &table, error)) << error;
  EXPECT_EQ(LoadLE32(stream.data.data() + 12), 0xFF000000u);
  EXPECT_EQ(LoadLE32(stream.data.data() + 24 + 12), 0xFF606060u);
  EXPECT_EQ(LoadLE32(stream.data.data() + 48 + 12), 0xFF202020u);
  EXPECT_EQ(LoadLE32(stream.data.data() + 72 + 12), 0xFF00FF00u);
  GeometryStreamRecord orphan = SmallFile(0x20000).streams[0];
  // Vertex 0 is a literal and passes without a table, so the message has to name vertex 1.
  EXPECT_FALSE(ResolveVertexColours(orphan, nullptr, error));
  EXPECT_NE(error.find("vertex 1"), std::string::npos) << error;
}

// Six entries, so 5 is the last valid reference. Each value is different, so a result tells which
// entry was read.
const std::vector<uint32_t> kTable = {0xFF101010u, 0xFF202020u, 0x80303030u, 0xFF404040u, 0xFF505050u, 0xFF606060u};
// The upper distance of each LOD level, nearest first; level 1 of a built LOD set must get 120.
const float kRanges[4] = {60, 120, 250, 400};

// Takes the records by value, so whatever the build does to them leaves the caller's copy alone.
// It passes weather 0, no device and no tree; a null table stands for a track without vertex
// colours.
bool Build(TrackGeometry& g, TrackGeometryFile f, std::string& error, const std::vector<uint32_t>* table = &kTable) {
  return g.Build(f, table, kRanges, 0, 1, nullptr, nullptr, error);
}

TEST(TrackGeometry, StageFolderSelectsTheVariant) {
  // The last folder decides: a, b and c give 0x2000, 0x4000 and 0x8000, in either case as the B
  // row shows. Any other name, like x, and an empty path fall back to 0x2000.
  const std::pair<const char*, uint32_t> cases[] = {{"data/tracks/t/s1/a/", 0x2000}, {"data/tracks/t/s1/b/", 0x4000},
                                                    {"data/tracks/t/s1/B/", 0x4000}, {"data/tracks/t/s1/c/", 0x8000},
                                                    {"data/tracks/t/s1/x/", 0x2000}, {"", 0x2000}};
  for (const auto& [path, mask] : cases) EXPECT_EQ(StageVariantMask(path), mask) << path;
}

TEST(TrackGeometry, CollisionBoxesAreWidenedOrFlagged) {
  // The pivot lies at the origin, so a box contains it when the offset on each axis is no larger
  // than the half extent. Both widened rows end at 1.1 times the offset: 0.5 gives 0.55 and 2
  // gives 2.2. A flagged box keeps its half extents.
  struct Case {
    Vector3 offset, half, expected;
    uint32_t flags;
  } cases[] = {
      {{0.5f, 0, 0}, {0.47f, 1, 1}, {0.55f, 1, 1}, 0},                 // the pivot just outside: widened
      {{0.5f, 0, 0}, {0.1f, 1, 1}, {0.1f, 1, 1}, kObjectBoxOffPivot},  // far outside: flagged
      {{0, 0, 0}, {0, 1, 1}, {0.025f, 1, 1}, 0},                       // flat: the least half extent
      {{0, -2, 0}, {1, 1.5f, 1}, {1, 1.5f, 1}, kObjectBoxOffPivot},    // 0.5 short but not within 10%
      {{0, -2, 0}, {1, 1.95f, 1}, {1, 2.2f, 1}, 0},
  };
  for (const Case& c : cases) {
    ObjectBox box;
    box.offset = c.offset;
    box.halfExtents = c.half;
    FixObjectBox(box);
    EXPECT_NEAR(box.halfExtents.x, c.expected.x, 1e-6f);
    EXPECT_NEAR(box.halfExtents.y, c.expected.y, 1e-6f);
    EXPECT_NEAR(box.halfExtents.z, c.expected.z, 1e-6f);
    // The whole word is compared, so a widened box must not carry the off-pivot flag as well.
    EXPECT_EQ(box.flags, c.flags);
  }
}

TEST(TrackGeometry, BuildsSurfacesFadeObjectsAndObjectsOfTheNewLayout) {
  TrackGeometry g;
  // The folder a selects variant 0x2000, which decides the nodes and the lit instances below.
  g.stagePath = "data/tracks/t/s1/a/";
  std::string error;
  ASSERT_TRUE(Build(g, SmallFile(0x20001), error)) << error;
  // Colours resolved in place: a literal kept, references looked up.
  const auto* v = static_cast<const uint8_t*>(g.surfaces[0].vertices);
  EXPECT_EQ(LoadLE32(v + 12), 0xFF000000u);
  EXPECT_EQ(LoadLE32(v + 24 + 12), 0xFF606060u);
  EXPECT_EQ(LoadLE32(v + 48 + 12), 0xFF202020u);
  // Surfaces: their ranges in the streams and the sort key.
  EXPECT_EQ(g.surfaces[1].firstVertex, 2u);
  EXPECT_EQ(g.surfaces[1].startIndex, 3u);
  // The surface's data pointer starts 4 bytes into the memory stream, where the value is 5.
  EXPECT_EQ(static_cast<const uint8_t*>(g.surfaces[0].objectData)[0], 5);
  EXPECT_EQ(g.surfaces[0].flags & 0x80000C00u, 0x0C00u);
  EXPECT_EQ(g.batchLeaves[1], 4);
  EXPECT_EQ(g.batches[1].surface, &g.surfaces[1]);
  // The ground material blends with 0x4000: alpha-tested and opaque.
  const Material& ground = *g.materials[1];
  EXPECT_EQ(ground.blendMode, 0u);
  EXPECT_EQ(ground.alphaRef, 128u);
  // Masking with both flags checks two things at once: the alpha test is on, and depth writing has
  // not been turned off.
  EXPECT_EQ(ground.flags & (kMaterialAlphaTest | kMaterialNoDepthWrite), kMaterialAlphaTest);
  // The record held 0.25 here, copied from road, so the 0 is put in by the build.
  EXPECT_EQ(ground.color4[3], 0.0f);
  EXPECT_EQ(g.materials[0]->word, 7u);
  // The fade object: rows scaled, translation not; its colours from the
  // list's offset; the far colour without alpha.
  const FadedBatch& fade = g.fadeObjects[0];
  // The scale is (2, 3, 4), so row 1 is multiplied by 3 and row 2 by 4. The translation would be
  // 20 if row 3 were scaled too.
  EXPECT_EQ(fade.matrix.m[1][1], 3.0f);
  EXPECT_EQ(fade.matrix.m[2][2], 4.0f);
  EXPECT_EQ(fade.matrix.m[3][0], 10.0f);
  // Slot 0 of the record's surfaces is the ground part, and it names surface 1.
  EXPECT_EQ(fade.groundPart, &g.surfaces[1]);
  EXPECT_EQ(fade.nearPart, nullptr);
  EXPECT_EQ(fade.spriteColors[0], 0xFF404040u);  // 0xFF000003 looked up, not kept
  // The far record refers to entry 4, 0xFF505050, and the build clears the top byte.
  EXPECT_EQ(fade.farPart->color, 0x505050u);
  EXPECT_EQ(g.fadeMaterials[1][0], g.materials[1]);
  // Nodes of variant A only; the transform; objects.
  ASSERT_EQ(g.nodes.size(), 2u);
  // The node for 0x4000 alone is dropped, so the one with mask 0x6000 moves up to position 1.
  // Positions in the built list are not those of the file.
  EXPECT_EQ(g.nodes[1]->world.m[3][2], float(0x6000));
  EXPECT_EQ(g.transform.m[3][1], 5.0f);
  const LodSet& set = g.lodSets[0];
  EXPECT_EQ(set.levelCount, 2);
  EXPECT_EQ(set.levels[1].limit, 120.0f);
  // Levels point into g.models and do not copy them, so that array must not be reallocated while a
  // LOD set is in use.
  EXPECT_EQ(set.levels[1].model, &g.models[1]);
  // The radius is the length of the half-extent vector (0.3, 0.5, 0.3), about 0.656.
  EXPECT_NEAR(set.radius, std::sqrt(0.09f + 0.25f + 0.09f), 1e-6f);
  EXPECT_EQ(g.surfaces[0].flags & 0xFF, 1u);  // an opaque surface of a model
  EXPECT_EQ(g.types[0].partCount, 1);
  // The second type names LOD set 0 twice and both count as parts, so repeated sets are not
  // merged.
  EXPECT_EQ(g.types[1].partCount, 2);
  // The size mixes a quarter of the full radius, sqrt(0.43), with three quarters of the horizontal
  // one, sqrt(0.09 + 0.09). That is about 0.164 + 0.318 = 0.482.
  EXPECT_NEAR(g.types[0].size, 0.25f * std::sqrt(0.43f) + 0.75f * std::sqrt(0.18f), 1e-5f);
  EXPECT_EQ(g.instances[0].item.lighting, 1u);
  EXPECT_EQ(g.instances[0].item.lodSet, &set);
  EXPECT_EQ(g.instances[0].item.world.m[3][0], 0.0f);
  EXPECT_EQ(g.instances[1].item.lighting, 0u);  // placed in variant B only
  // An instance of another variant is still built with its LOD set and name; only its lighting
  // value differs, so the array keeps the file's order and indices.
  EXPECT_EQ(g.instances[1].item.lodSet, &set);
  EXPECT_EQ(g.instances[1].name, "barrel1");
  EXPECT_EQ(g.instances[0].bodyGroup, 0);
}

// Uses the far-outside box of the widening test: offset 0.5 against a half extent of 0.1. Both
// object types use this LOD set, so both lose their parts, and the instances lose their type and
// LOD set. The load itself still succeeds.
TEST(TrackGeometry, ABoxOffItsPivotDisablesItsTypesWhateverTheVariant) {
  TrackGeometryFile f = SmallFile(0x20000);
  f.lodSets[0].boxOffset = {0.5f, 0, 0};
  f.lodSets[0].boxHalfExtents = {0.1f, 1, 1};
  // 0xE000 holds all three variant bits, so the lighting of 0 checked below cannot come from the
  // variant.
  f.instances[1].variantMask = 0xE000;
  TrackGeometry g;
  std::string error;
  ASSERT_TRUE(Build(g, f, error)) << error;
  for (size_t i = 0; i < g.instanceCount; ++i) {
    EXPECT_EQ(g.instances[i].item.lighting, 0u);
    EXPECT_EQ(g.instances[i].item.lodSet, nullptr);
    EXPECT_EQ(g.instances[i].type, nullptr);
  }
  EXPECT_EQ(g.types[1].partCount, 0);
  EXPECT_EQ(g.types[1].size, 0.0f);
}

// The old layout has no LOD sets or types in the file, so the build derives them from the model
// lists. Three instances with the lists {0, 1}, {0, 1} and {1} start with two different models and
// give two LOD sets.
TEST(TrackGeometry, OldLayoutMakesOneObjectPerLevelZeroModel) {
  TrackGeometryFile f = SmallFile(0x10003);
  GeometryInstanceRecord third = f.instances[0];
  third.models = {1};
  f.instances.push_back(third);
  TrackGeometry g;
  std::string error;
  ASSERT_TRUE(Build(g, f, error)) << error;
  ASSERT_EQ(g.lodSets.size(), 2u);
  // The two records carry different type indices, 0 and 1. That they still share a type shows that
  // the index is ignored here and the first model decides.
  EXPECT_EQ(g.instances[0].type, g.instances[1].type);
  EXPECT_EQ(g.instances[2].item.lodSet, &g.lodSets[1]);
  EXPECT_EQ(g.lodSets[0].levelCount, 2);
  // With no stored LOD box, the centre and half extents of the first model's own box are used.
  EXPECT_EQ(g.boxes[0].offset.y, 0.5f);
  EXPECT_EQ(g.boxes[0].halfExtents.x, 0.3f);
  EXPECT_EQ(g.types[0].partCount, 1);
  EXPECT_EQ(g.transform.m[3][1], 0.0f);  // no transform before 0x10004
}

TEST(TrackGeometry, ColourReferencesOutsideTheTableMakeADamagedFile) {
  std::string error;
  {
    // The block ends this object's life before the next attempt; every failing build here starts
    // from a new TrackGeometry.
    TrackGeometry g;
    EXPECT_FALSE(Build(g, SmallFile(0x20000), error, nullptr));
    EXPECT_NE(error.find("without a vertex-colour table"), std::string::npos) << error;
  }
  // Five entries end at index 4, so the reference to 5 in vertex 1 is just past the end. Vertex 0
  // is a literal and does not trip the check first.
  const std::vector<uint32_t> shortTable(5, 0xFF000000u);
  TrackGeometry g;
  EXPECT_FALSE(Build(g, SmallFile(0x20000), error, &shortTable));
  EXPECT_NE(error.find("stream 0: vertex 1 names colour 5 past the end"), std::string::npos) << error;
  TrackGeometryFile noVertexColours = SmallFile(0x20000);
  // 0x142 without the 0x40 diffuse bit is 0x102. The vertices then have no colours to resolve, so
  // the load gets as far as the far record, whose colour 9 is outside the six entries. The fade
  // list's references to 2 and 3 are still valid.
  noVertexColours.streams[0].vertexFormat = 0x102;
  noVertexColours.farRecords[0].colour = 9;
  TrackGeometry g2;
  EXPECT_FALSE(Build(g2, noVertexColours, error, &kTable));
  EXPECT_NE(error.find("far record 0"), std::string::npos) << error;
}

// Batches and fade objects hang from the leaves they name; a leaf past the
// tree or named twice makes a damaged file.
TEST(TrackGeometry, BatchesAndFadeObjectsAreAttachedToTheirLeaves) {
  std::string error;
  BoundingVolumeTree tree;
  tree.leaves.resize(5);
  TrackGeometry g;
  TrackGeometryFile f = SmallFile(0x20000);
  ASSERT_TRUE(g.Build(f, &kTable, kRanges, 0, 1, nullptr, &tree, error)) << error;
  // A leaf holds a pointer into the geometry's own arrays, so the tree must not be used for
  // drawing after the geometry is gone.
  EXPECT_EQ(tree.leaves[3].drawable, &g.batches[0]);
  EXPECT_EQ(tree.leaves[4].drawable, &g.batches[1]);
  EXPECT_EQ(tree.leaves[2].drawable, &g.fadeObjects[0]);
  EXPECT_EQ(tree.leaves[0].drawable, nullptr);

  BoundingVolumeTree small;
  // Leaves 0 to 3 exist, so batch 0 on leaf 3 fits and batch 1 on leaf 4 is the first to fail.
  small.leaves.resize(4);
  TrackGeometry g2;
  // The records are made anew before each build, so no test relies on what an earlier build left
  // in them.
  f = SmallFile(0x20000);
  EXPECT_FALSE(g2.Build(f, &kTable, kRanges, 0, 1, nullptr, &small, error));
  EXPECT_NE(error.find("batch 1: leaf 4 past the bounding-volume tree's 4"), std::string::npos) << error;
  BoundingVolumeTree shared;
  shared.leaves.resize(5);
  f = SmallFile(0x20000);
  // Leaf 3 already belongs to batch 0. The message names the fade object, which shows that batches
  // are attached first.
  f.fadeObjects[0].leaf = 3;
  TrackGeometry g3;
  EXPECT_FALSE(g3.Build(f, &kTable, kRanges, 0, 1, nullptr, &shared, error));
  EXPECT_NE(error.find("fade object 0: leaf 3 holds another drawable"), std::string::npos) << error;
}

// A device that makes texture objects; its shaders' layers tell which was
// taken.
class TextureMaker : public NullRenderer {
 public:
  // The texture is made from the name and flags alone and handed to the caller, so the files in
  // the test need no image data.
  DeviceTexture* CreateTexture(const char* name, uint32_t flags) override { return new DeviceTexture(name, flags); }
  // The two layer functions answer from separate ranges, so a bucket shows both the function asked
  // and the shader: 55 is the opaque layer of shader 5, 100 the transparent layer of shader 0.
  int GetShaderOLayer(int shader) override { return 50 + shader; }
  int GetShaderTLayer(int shader) override { return 100 + shader; }
};

TEST(TrackGeometry, MaterialsTakeTheWeathersLightmapAndTheirLayers) {
  test::TempDir dir;
  const auto previous = std::filesystem::current_path();
  // The texture paths below are relative, so the current directory has to be the temporary one
  // before anything is looked up.
  std::filesystem::current_path(dir.Path());
  dir.Write("s/lighting/lightmap1_w1.tga", "x");
  dir.Write("s/textures/grass.tga", "x");
  dir.Write("g/textures/alpha_traffic_line.tga", "x");
  dir.Write("g/textures/glass.tga", "x");
  TextureMaker device;
  // The device is a local object, and this pointer must be cleared before the test returns.
  SetCurrentRenderer(&device);
  TextureCache* cache = TextureCache::Acquire();
  // grass.tga exists only under the first path and glass.tga only under the second, so both are
  // searched.
  TextureCache::SetSearchPath("s/textures/");
  TextureCache::SetSearchPath2("g/textures/");

  TrackGeometryFile f;
  GeometryMaterialRecord lit;
  lit.name = "lit";
  lit.lightmapped = 1;
  lit.shaderId = 5;
  lit.blend = 1;
  GeometryMaterialRecord detail = lit;
  detail.lightmapped = 0;
  // No file of this name is written. The load works because a material with a second texture takes
  // the lightmap in slot 0, even with its lightmapped field at 0.
  detail.texture1 = "unused.tga";
  detail.texture2 = "grass.tga";
  GeometryMaterialRecord line;
  // The upper-case start tests that the name is matched without regard to case.
  line.texture1 = "ALPHA_traffic_line.tga";
  GeometryMaterialRecord glass;
  glass.texture1 = "glass.tga";
  glass.blend = 2;
  f.materials = {lit, detail, line, glass};
  TrackGeometry g;
  g.stagePath = "s/";
  std::string error;
  // Weather 9 is ':' in the lightmap's name.
  {
    TrackGeometry weather9;
    weather9.stagePath = "s/";
    // The weather's character is '1' plus the number, with no second digit: 0 gives '1', and 9
    // gives the ':' that follows '9'. No such file exists, so the load ends with the name it
    // looked for.
    EXPECT_FATAL(weather9.Build(f, nullptr, kRanges, 9, 1, &device, nullptr, error),
                 "Cannot find texture s/lighting/lightmap1_w:.tga");
  }
  ASSERT_TRUE(g.Build(f, nullptr, kRanges, 0, 1, &device, nullptr, error)) << error;
  // An empty second name leaves slot 1 empty; lightmapped materials stay
  // in the opaque layer.
  ASSERT_NE(g.materials[0]->textures[0], nullptr);
  EXPECT_EQ(g.materials[0]->textures[0]->name, "s/lighting/lightmap1_w1.tga");
  EXPECT_EQ(g.materials[0]->textures[1], nullptr);
  EXPECT_EQ(g.materials[0]->renderBucket, 55);
  // Neither this record nor the glass one sets color1. The lightmapped material comes out as 1 and
  // the glass as 0, so the 1 is put in by the build.
  EXPECT_EQ(g.materials[0]->color1[0], 1.0f);
  // The same pointer, not just the same name: the lightmap is shared between the materials.
  EXPECT_EQ(g.materials[1]->textures[0], g.materials[0]->textures[0]);
  EXPECT_EQ(g.materials[1]->textures[1]->name, "s/textures/grass.tga");
  // Shader 0 would give 50 or 100 from this device, so the 5 comes from the texture's name. The
  // same rule turns depth writing off.
  EXPECT_EQ(g.materials[2]->renderBucket, 5);
  EXPECT_TRUE(g.materials[2]->flags & kMaterialNoDepthWrite);
  EXPECT_EQ(g.materials[3]->renderBucket, 100);
  EXPECT_EQ(g.materials[3]->color1[0], 0.0f);

  // A device that cannot make buffers ends the load.
  dir.Write("g/textures/asphalt.tga", "x");
  TrackGeometry withBuffers;
  withBuffers.stagePath = "s/";
  TrackGeometryFile small = SmallFile(0x20000);
  EXPECT_FATAL(withBuffers.Build(small, &kTable, kRanges, 0, 1, &device, nullptr, error), "Cannot create vertex buffers");

  // The textures are released first, while the device is still current; then the cache, the device
  // and the directory follow, before the local device and the temporary folder are destroyed.
  cache->ReleaseBucket(1);
  TextureCache::Release();
  SetCurrentRenderer(nullptr);
  std::filesystem::current_path(previous);
}

// A fade-in distance that is no number or negative would hide or show an
// object for ever: it is named with the file and read as 0, like a missing
// one.
TEST(TrackGeometry, FadeInDistancesOutOfRangeAreNamedAndReadAsZero) {
  test::TempDir dir;
  // Three values for four places: one good, one that evaluates to no number and one negative; the
  // fourth is missing.
  const std::string path = dir.Write("lods.ini", "FadeInDynamicRanges = { 60, 0/0, -5 }\n");
  float ranges[4];
  // Capturing has to start before the call, as the messages are written while the file is read.
  testing::internal::CaptureStderr();
  TrackGeometry::ReadFadeInRanges(path.c_str(), ranges);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ranges[0], 60.0f);
  EXPECT_EQ(ranges[1], 0.0f);
  EXPECT_EQ(ranges[2], 0.0f);
  EXPECT_EQ(ranges[3], 0.0f);
  // Messages count from 1, so [2] is ranges[1]. The text is checked only up to the equals sign,
  // because the printed form of a value that is no number can differ between platforms.
  EXPECT_NE(said.find(path + ": FadeInDynamicRanges[2] = "), std::string::npos) << said;
  EXPECT_NE(said.find(path + ": FadeInDynamicRanges[3] = -5 is not a distance: 0 is used"), std::string::npos) << said;
  // The missing fourth value also becomes 0, but without a message.
  EXPECT_EQ(said.find("FadeInDynamicRanges[4]"), std::string::npos) << said;
}

}  // namespace
}  // namespace vv
