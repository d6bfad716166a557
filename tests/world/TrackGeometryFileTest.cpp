/*
 * Checks the binary reader and writer of track geometry and the vertex-colour lookup, all in
 * memory. SmallFile builds one consistent set of records; the tests write it to bytes, read them
 * back and compare, or change one thing first and expect the reader to refuse with a matching
 * message. The writer puts out damaged records as they stand, so the checks being tested are the
 * reader's. Records name each other by index, so the numbers expected in the tests depend on the
 * counts and offsets chosen in SmallFile.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/LittleEndian.h"
#include "world/TrackGeometryFile.h"

namespace vv {
namespace {

// One of every record, valid at any version: a quad of two triangles with
// diffuse colour references, a memory stream, a fade object with a far
// record, two models, a node per variant, and two instances.
TrackGeometryFile SmallFile(int32_t version) {
  // The version decides only whether the transform, the LOD sets and the object types are filled.
  // Everything else is set alike, even where a layout has no place for it.
  TrackGeometryFile f;
  f.version = version;
  GeometryMaterialRecord road;
  road.name = "road";
  road.shaderId = 3;
  road.texture1 = "asphalt.tga";
  road.color1[0] = 0.5f;
  road.color4[3] = 0.25f;
  road.parameter = 7;
  // Copying road keeps the shader, the colours and the parameter, so both records carry values in
  // those fields and differ only in what is set below.
  GeometryMaterialRecord lit = road;
  lit.name = "ground";
  lit.lightmapped = 1;
  lit.texture2 = "grass.tga";
  lit.blend = 1;
  lit.flags = 0x4000;
  f.materials = {road, lit};

  GeometryStreamRecord vertices;
  vertices.kind = kGeometryVertexStream;
  // 4 vertices of 24 bytes make the 96 bytes assigned below. Each holds 12 bytes of position, the
  // colour at offset 12 and 8 bytes of texture coordinates, which stay zero.
  vertices.count = 4;
  vertices.stride = 24;
  vertices.vertexFormat = 0x142;  // position, diffuse, one texture
  vertices.data.assign(96, 0);
  // Vertices 0 and 3 hold literal colours, with a top byte of 0xFF. Vertex 1 refers to table entry
  // 5 and vertex 2 to entry 1, under a top byte of 0x12. Vertex 1 is thus the first that needs a
  // table.
  const uint32_t refs[4] = {0xFF000000u, 0x00000005u, 0x12000001u, 0xFF00FF00u};
  for (int v = 0; v < 4; ++v) {
    // The low bit of v gives x and the next bit z, so the corners are (0,0), (1,0), (0,1) and
    // (1,1). That fits the surface box with centre 0.5 and half extent 0.5.
    const float pos[3] = {float(v & 1), 0.0f, float(v >> 1)};
    std::memcpy(vertices.data.data() + 24 * v, pos, 12);
    StoreLE32(vertices.data.data() + 24 * v + 12, refs[v]);
  }
  GeometryStreamRecord indices;
  indices.kind = kGeometryIndexStream;
  indices.count = 6;
  indices.stride = 2;
  for (uint16_t i : {0, 1, 2, 2, 1, 3}) {
    // Indices are 16-bit little-endian and all below 256 here, so the high byte is pushed as 0.
    indices.data.push_back(uint8_t(i));
    indices.data.push_back(0);
  }
  GeometryStreamRecord memory;
  memory.kind = kGeometryMemoryStream;
  memory.count = 3;
  memory.stride = 4;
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
  // Each pair is a stream index and a byte offset into that stream. The third starts 4 bytes into
  // the 12-byte memory stream.
  s.refs = {{0, 0}, {1, 0}, {2, 4}};
  GeometrySurfaceRecord s2 = s;
  s2.material = 1;
  s2.vertexCount = 2;
  s2.indexCount = 3;
  s2.primitiveCount = 1;
  // Offset 48 is vertex 2 at 24 bytes each, and offset 6 is index 3 at 2 bytes each. The two
  // vertices end at 48 + 48 = 96, exactly the end of the stream.
  s2.refs = {{0, 48}, {1, 6}};
  // A centre unlike the first surface's shows which surface a batch took its box from.
  s2.boxCentre = {9, 9, 9};
  f.surfaces = {s, s2};
  // Old-layout batches take their surface's box; new ones carry their own.
  for (int i = 0; i < 2; ++i) {
    GeometryBatchRecord b;
    b.surface = i;
    b.leaf = 3 + i;
    b.boxCentre = f.surfaces[size_t(i)].boxCentre;
    b.boxHalfExtents = f.surfaces[size_t(i)].boxHalfExtents;
    f.batches.push_back(b);
  }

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
    // The second type names LOD set 0 twice. It is the only set, so an index of 1 is already out
    // of range.
    f.objectTypes = {t, {"pair", 0, 0}};
  }
  f.bodyGroupCount = 1;
  for (int i = 0; i < 2; ++i) {
    GeometryInstanceRecord r;
    r.name = "barrel" + std::to_string(i);
    r.script = "Barrel";
    r.variantMask = 0x2000u << i;
    // With a group count of 1, group 0 is the only valid index from zero up; -1 is accepted beside
    // it.
    r.bodyGroup = i == 0 ? 0 : -1;
    r.matrix.m[3][0] = float(i);
    // The type index and the model list are both filled at every version; the layout decides which
    // of them reaches the bytes.
    r.objectType = i;
    r.models = {0, 1};
    f.instances.push_back(r);
  }
  return f;
}

TEST(TrackGeometryFile, RoundTripsAtEveryVersionThreshold) {
  // 0x10003 has no transform, 0x10004 adds it, 0x20000 starts the new layout and 0x20001 adds a
  // header word.
  for (int32_t version : {0x10003, 0x10004, 0x20000, 0x20001}) {
    SCOPED_TRACE(version);
    const TrackGeometryFile written = SmallFile(version);
    const std::vector<uint8_t> bytes = WriteTrackGeometryFile(written);
    TrackGeometryFile read;
    std::string error;
    ASSERT_TRUE(ReadTrackGeometryFile(bytes.data(), bytes.size(), read, error)) << error;
    // Writing the records again must give the same bytes, which also covers fields without a check
    // of their own. A field that the writer left out would still pass here, so sample values are
    // compared below as well.
    EXPECT_EQ(WriteTrackGeometryFile(read), bytes);

    EXPECT_EQ(read.version, version);
    // Ends the test if the count is off, because the next lines index into the vector.
    ASSERT_EQ(read.materials.size(), 2u);
    EXPECT_EQ(read.materials[1].texture2, "grass.tga");
    EXPECT_EQ(read.materials[0].color1[0], 0.5f);
    EXPECT_EQ(read.materials[0].color4[3], 0.25f);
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
    // Instance 1 is checked because its type index of 1 differs from the 0 that the old layout
    // leaves; instance 0 would read 0 either way.
    EXPECT_EQ(read.instances[1].objectType, newLayout ? 1 : 0);
    EXPECT_EQ(read.instances[0].bodyGroup, 0);
  }
}

TEST(TrackGeometryFile, HeaderWordAndBatchBoxFollowTheVersion) {
  // 0x20001 has one word more than 0x20000, in the header only.
  const auto at20000 = WriteTrackGeometryFile(SmallFile(0x20000));
  const auto at20001 = WriteTrackGeometryFile(SmallFile(0x20001));
  ASSERT_EQ(at20001.size(), at20000.size() + 4);
  // The version words differ, so 4 bytes are skipped in the older file and 8 in the newer, where
  // the added word follows the version. The rest must be identical.
  EXPECT_TRUE(std::equal(at20000.begin() + 4, at20000.end(), at20001.begin() + 8));

  // In the old layout two batches of one surface share that surface's box.
  TrackGeometryFile old = SmallFile(0x10004);
  // Only the surface index changes; the record in memory keeps the centre (9, 9, 9) of surface 1.
  // Reading 0.5 therefore shows that the box comes from surface 0. The centre is the telling
  // value, since both surfaces have equal half extents.
  old.batches[1].surface = 0;
  const auto bytes = WriteTrackGeometryFile(old);
  TrackGeometryFile read;
  std::string error;
  ASSERT_TRUE(ReadTrackGeometryFile(bytes.data(), bytes.size(), read, error)) << error;
  EXPECT_EQ(read.batches[1].boxCentre.x, 0.5f);
  EXPECT_EQ(read.batches[1].boxHalfExtents.z, 0.5f);
}

TEST(TrackGeometryFile, DamagedFilesAreRefusedWithTheReason) {
  // One row of the table: damage changes a valid file of the given version, and reason is a part
  // of the expected message. A null reason marks a file that must still load.
  struct Case {
    const char* what;
    int32_t version;
    std::function<void(TrackGeometryFile&)> damage;
    const char* reason;
  };
  // Several rows sit right at a limit: 259 characters load and 260 do not, and 65536 is one more
  // than 16 bits hold. In the vertex range row two vertices of 24 bytes from offset 72 end at 120,
  // past the stream's 96 bytes.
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
      {"old four models", 0x10004, [](TrackGeometryFile& f) { f.instances[0].models = {0, 1, 1, 1}; }, "4 levels"},
      {"old no model", 0x10004, [](TrackGeometryFile& f) { f.instances[0].models.clear(); }, "0 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh file for each row keeps one row's damage out of the next.
    TrackGeometryFile f = SmallFile(c.version);
    c.damage(f);
    const auto bytes = WriteTrackGeometryFile(f);
    TrackGeometryFile read;
    std::string error;
    const bool ok = ReadTrackGeometryFile(bytes.data(), bytes.size(), read, error);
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
    // Passing n as the size presents the first n bytes as the whole file, beginning with none. The
    // step of 7 shares no factor with 4, so the cuts fall both between and inside 4-byte words.
    EXPECT_FALSE(ReadTrackGeometryFile(bytes.data(), n, read, error)) << n;
    EXPECT_FALSE(error.empty());
  }
  // A material count no file could hold is refused before anything is made.
  std::vector<uint8_t> huge = bytes;
  // At this version the material count follows the version and the added header word, hence offset
  // 8. 0x7FFFFFFF is positive as a signed number, so a test for negative counts alone would let it
  // through.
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
  // Six entries take 24 bytes, so 23 leave the last word incomplete.
  EXPECT_FALSE(ReadVertexColorTable(bytes.data(), 23, read, error));
  EXPECT_NE(error.find("not a multiple of 4"), std::string::npos);

  uint32_t colour = 0;
  // Only the top byte 0xFF marks a literal colour.
  EXPECT_TRUE(ResolveColourReference(0xFF000000u, &table, colour));
  EXPECT_EQ(colour, 0xFF000000u);
  EXPECT_TRUE(ResolveColourReference(0x00000005u, &table, colour));
  EXPECT_EQ(colour, 0xFF606060u);
  // Even 0xFE, one below the literal mark, makes a reference: the top byte is dropped and entry 5
  // is looked up.
  EXPECT_TRUE(ResolveColourReference(0xFE000005u, &table, colour));
  EXPECT_EQ(colour, 0xFF606060u);
  // The fade list looks up whatever the top byte.
  EXPECT_TRUE(LookUpColourReference(0xFF000002u, &table, colour));
  // ResolveColourReference would have kept 0xFF000002 as a literal. Here entry 2 comes back, with
  // its own top byte of 0x80 unchanged.
  EXPECT_EQ(colour, 0x80303030u);
  // Past the table, or without one: damaged.
  EXPECT_FALSE(ResolveColourReference(0x00000006u, &table, colour));
  EXPECT_FALSE(ResolveColourReference(0x00000000u, nullptr, colour));
  // A literal needs no lookup, so it resolves even without a table.
  EXPECT_TRUE(ResolveColourReference(0xFF123456u, nullptr, colour));

  // This is a copy, so resolving in place changes no other record. The colour of vertex v lies at
  // byte 24 * v + 12.
  GeometryStreamRecord stream = SmallFile(0x20000).streams[0];
  EXPECT_TRUE(ResolveVertexColours(stream, &table, error)) << error;
  EXPECT_EQ(LoadLE32(stream.data.data() + 12), 0xFF000000u);
  EXPECT_EQ(LoadLE32(stream.data.data() + 24 + 12), 0xFF606060u);
  EXPECT_EQ(LoadLE32(stream.data.data() + 48 + 12), 0xFF202020u);
  EXPECT_EQ(LoadLE32(stream.data.data() + 72 + 12), 0xFF00FF00u);
  // A fresh copy is needed, because the first stream now holds only colours with a top byte of
  // 0xFF, which would resolve without a table.
  GeometryStreamRecord orphan = SmallFile(0x20000).streams[0];
  EXPECT_FALSE(ResolveVertexColours(orphan, nullptr, error));
  EXPECT_NE(error.find("vertex 1"), std::string::npos) << error;
}

}  // namespace
}  // namespace vv
