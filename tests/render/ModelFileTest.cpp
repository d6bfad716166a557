/*
 * Follows models from bytes to pixels. Hand-made, built or described models pass through
 * ModelData, and writing a parsed file again must give the same bytes, while damaged copies must
 * be refused with a given message. Other tests decode the vertex and index streams to check
 * counts, winding and bone weights. The last ones load into a device through ModelFile, which gets
 * its materials from a callback, and read the drawn pixels back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>

#include "FatalTrap.h"
#include "RenderFixture.h"
#include "core/LittleEndian.h"
#include "render/CameraNode.h"
#include "render/DeviceBuffer.h"
#include "render/ModelData.h"
#include "render/ModelFile.h"
#include "render/NullRenderer.h"
#include "render/RenderQueue.h"
#include "render/VertexFormat.h"
#include "TestPaths.h"

namespace vv {
namespace {

// Little-endian bytes written field by field.
struct Bytes {
  std::vector<uint8_t> b;
  // Returns itself, so a whole record can be written as one chain of calls.
  Bytes& u32(uint32_t v) { return AppendLE32(b, v), *this; }
  // Writes the float's bit pattern, copied with memcpy because reading a float through an integer
  // pointer is undefined.
  Bytes& f32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return u32(bits);
  }
  // The terminating zero is written too, so an empty string takes one byte.
  Bytes& str(const char* s) {
    b.insert(b.end(), s, s + std::strlen(s) + 1);
    return *this;
  }
  Bytes& zeros(size_t n) { return b.insert(b.end(), n, 0), *this; }
  Bytes& u16(uint16_t v) { return AppendLE16(b, v), *this; }
};

// A hand-made file of the old version (surface records 24 bytes longer):
// one material, a vertex stream of 8 vertices of stride 32, an index stream
// of 9 indices, a raw stream, one surface, one level, one object, one dummy.
Bytes OldFile() {
  // The corruption test finds records by searching these bytes and counts fixed distances from
  // there, so a change in field order or size here must be carried over to its offsets.
  Bytes f;
  // Version 0x1FFFF is the last one below 0x20000, where the 24 extra bytes are gone. The material
  // count follows at byte 4.
  f.u32(0x1FFFF).u32(1);
  // The numbers differ from one another, so that two fields read in the wrong order are noticed.
  f.u32(0).str("paint").u32(2).u32(0x40).u32(3).u32(7).u32(5).u32(6).zeros(24);
  // Four colours of four floats counting up from 0, which makes colors[3][3] equal 15.
  for (int i = 0; i < 16; ++i) f.f32(float(i));
  f.u32(99).str("a.tga").str("").str("c.dds");
  f.u32(3);
  f.u32(1).u32(0).u32(8).u32(32).u32(0x102);
  for (int i = 0; i < 8 * 8; ++i) f.f32(float(i));
  f.u32(2).u32(0).u32(9);
  // The surface uses the last three, 3, 4 and 6. They lie within its four vertices starting at 3,
  // that is 3 to 6.
  for (uint16_t i : {0, 1, 2, 3, 4, 5, 3, 4, 6}) f.u16(i);
  f.u32(3).u32(0).u32(2).u32(4).u32(0xAABBCCDD).u32(0x11223344);
  // Surface: 7 words, 24 skipped bytes, references: vertex offset 96 (first
  // vertex 3), index offset 12 (start index 6), raw offset 4.
  f.u32(1);
  // In order these include the material number (second), vertex count 4 (third), primitive type 4
  // (sixth) and index count 3 (seventh).
  f.u32(0).u32(0).u32(4).u32(0x102).u32(1).u32(4).u32(3).zeros(24);
  // A count, then pairs of stream number and byte offset: 96 / 32 is vertex 3 and 12 / 2 is index
  // 6.
  f.u32(3).u32(0).u32(96).u32(1).u32(12).u32(2).u32(4);
  f.u32(1);
  f.u32(0).u32(0).str("lod0").f32(1).f32(2).f32(3).f32(3).f32(4).f32(0).zeros(4).u32(1).u32(0);
  f.u32(1);
  f.u32(0).str("body").str("x").u32(0).u32(0);
  // An identity matrix, with ones at 0, 5, 10 and 15, except for element 12, the x of the
  // translation row.
  for (int i = 0; i < 16; ++i) f.f32(i % 5 == 0 ? 1.0f : (i == 12 ? 7.0f : 0.0f));
  f.u32(1).u32(0);
  f.u32(1);
  f.u32(0).str("hook").str("").u32(0);
  for (int i = 0; i < 16; ++i) f.f32(i % 5 == 0 ? 1.0f : 0.0f);
  return f;
}

TEST(ModelDataTest, ParsesHandMadeBytesOfTheOldVersion) {
  const Bytes f = OldFile();
  ModelData m;
  std::string error;
  ASSERT_TRUE(ParseModel(f.b.data(), f.b.size(), m, error)) << error;
  ASSERT_EQ(m.materials.size(), 1u);
  const MaterialRecord& mat = m.materials[0];
  EXPECT_EQ(mat.name, "paint");
  EXPECT_EQ(mat.blendMode, 2u);
  EXPECT_EQ(mat.flags, 0x40u);
  EXPECT_EQ(mat.shader, 7u);
  EXPECT_EQ(mat.value6, 6u);
  EXPECT_EQ(mat.colors[3][3], 15.0f);
  EXPECT_EQ(mat.value, 99u);
  EXPECT_EQ(mat.textures[0], "a.tga");
  EXPECT_EQ(mat.textures[2], "c.dds");
  ASSERT_EQ(m.streams.size(), 3u);
  EXPECT_EQ(m.streams[2].bytes.size(), 8u);
  ASSERT_EQ(m.surfaces.size(), 1u);
  EXPECT_EQ(m.surfaces[0].references.size(), 3u);
  EXPECT_EQ(m.levels[0].centre, (Vector3{1, 2, 3}));
  EXPECT_EQ(m.objects[0].name, "body");
  EXPECT_EQ(m.objects[0].matrix.m[3][0], 7.0f);
  EXPECT_EQ(m.dummies[0].name, "hook");

  // Written back, the same bytes; a new version drops the 24 bytes.
  EXPECT_EQ(WriteModel(m), f.b);
  m.version = 0x20000;
  EXPECT_EQ(WriteModel(m).size(), f.b.size() - 24);
  ModelData again;
  // The new version has to survive its own round trip as well, not just come out shorter.
  const std::vector<uint8_t> bytes = WriteModel(m);
  ASSERT_TRUE(ParseModel(bytes.data(), bytes.size(), again, error)) << error;
  EXPECT_EQ(WriteModel(again), bytes);
}

// Each case corrupts one field of the hand-made file.
TEST(ModelDataTest, RefusesBadNumbersCountsAndOffsets) {
  struct Case {
    const char* what;
    size_t at;   // byte offset of a u32 to overwrite, from the end of a marker
    uint32_t value;
    const char* error;
  };
  const Bytes good = OldFile();
  // Gives the offset of the first match, so a needle must be long enough not to occur earlier in
  // the file.
  auto find = [&](const Bytes& needle) {
    auto it = std::search(good.b.begin(), good.b.end(), needle.b.begin(), needle.b.end());
    EXPECT_NE(it, good.b.end());
    return size_t(it - good.b.begin());
  };
  const size_t surface = find(Bytes().u32(0).u32(0).u32(4).u32(0x102).u32(1).u32(4).u32(3));
  // Seven words are 28 bytes, followed by the 24 skipped ones; the reference count comes next.
  const size_t refs = surface + 28 + 24;
  // Past the name's 5 bytes, six floats and 4 zero bytes, at the level's surface count.
  const size_t level = find(Bytes().str("lod0")) + 5 + 28;
  const size_t object = find(Bytes().str("body"));
  // Skips "body" with its zero (5), "x" with its zero (2), two words (8) and the matrix (64), to
  // reach the count of levels.
  const size_t objectLods = object + 5 + 2 + 8 + 64;
  const size_t streams = find(Bytes().u32(3).u32(1).u32(0).u32(8));
  // Limits are passed narrowly where possible: from vertex 3, six vertices end at 9 in a stream of
  // 8, and from index 6, four indices end at 10 in a stream of 9. The huge vertex count times 32
  // would wrap to 0 in 32 bits, so it has to be refused by its size and not by running out of
  // file.
  const Case cases[] = {
      {"material count", 4, 0x10000000, "bad material count"},
      {"stream kind", streams + 4, 4, "Invalid stream"},
      {"material number", surface + 4, 1, "material number out of range"},
      {"vertex count beyond stream", surface + 8, 6, "surface vertices outside their stream"},
      {"index count beyond stream", surface + 24, 4, "surface indices outside their stream"},
      {"stream number", refs + 4, 3, "stream number out of range"},
      {"offset beyond stream", refs + 8, 9999, "stream offset out of range"},
      {"primitive type", surface + 20, 9, "bad primitive type"},
      {"level surface", level + 4, 1, "surface number out of range"},
      {"lod count", objectLods, 4, "more than three levels of detail"},
      {"level number", objectLods + 4, 1, "level number out of range"},
      {"vertex stream size", streams + 12, 100, "unexpected end of file"},
      {"huge vertex stream", streams + 12, 0x40000000, "bad vertex stream"},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    // Overwrites in place, so the length and all later offsets stay as they were.
    StoreLE32(&bad.b[c.at], c.value);
    ModelData m;
    std::string error;
    EXPECT_FALSE(ParseModel(bad.b.data(), bad.b.size(), m, error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
  // An index naming a vertex outside the stream.
  Bytes bad = good;
  const size_t indices = find(Bytes().u32(2).u32(0).u32(9)) + 12;
  // Byte 14 is the eighth index, one the surface uses. With eight vertices 7 is the highest valid
  // number.
  StoreLE16(&bad.b[indices + 14], 8);
  ModelData m;
  std::string error;
  EXPECT_FALSE(ParseModel(bad.b.data(), bad.b.size(), m, error));
  EXPECT_EQ(error, "vertex index out of range");
  // Every truncation is refused, none reads past the end.
  for (size_t n = 0; n < good.b.size(); ++n) {
    EXPECT_FALSE(ParseModel(good.b.data(), n, m, error)) << n;
  }
}

TEST(ModelDataTest, BuilderModelsRoundTripWithSurfacesLevelsAndMaterials) {
  ModelBuilder b;
  const uint32_t paint = b.AddMaterial("paint", 0, 0xFFC02020u);
  const uint32_t cabin = b.AddMaterial("cabin", 0, 0xFF303848u);
  const uint32_t tire = b.AddMaterial("tire", 1, 0x80181818u, 1);
  // An object starts with its first level open; BeginLevel is needed only for the further ones.
  b.BeginObject("body", Matrix4::Identity());
  b.AddBox(paint, {0, 0.55f, 0}, {0.9f, 0.3f, 2.1f});
  b.AddBox(cabin, {0, 1.05f, -0.2f}, {0.8f, 0.25f, 1.0f});
  b.BeginLevel();
  b.AddBox(paint, {0, 0.7f, 0}, {0.9f, 0.45f, 2.1f});
  b.BeginLevel();
  b.AddBox(paint, {0, 0.7f, 0}, {0.9f, 0.45f, 2.1f});
  b.BeginLevel();   // a fourth level is not added
  b.BeginObject("wheel", Matrix4::Identity());
  b.AddWheel(tire, {}, 0.33f, 0.12f, 16);
  b.AddDummy("hub", Matrix4::Identity());
  const ModelData car = b.Finish();
  EXPECT_EQ(car.materials.size(), 3u);
  EXPECT_EQ(car.objects.size(), 2u);
  EXPECT_EQ(car.objects[0].levels.size(), 3u);
  // Two boxes in the body's first level, one in each of the other two, and the wheel.
  EXPECT_EQ(car.surfaces.size(), 5u);
  const std::vector<uint8_t> bytes = WriteModel(car);
  ModelData back;
  std::string error;
  ASSERT_TRUE(ParseModel(bytes.data(), bytes.size(), back, error)) << error;
  EXPECT_EQ(WriteModel(back), bytes);
  EXPECT_EQ(back.surfaces.size(), car.surfaces.size());
  EXPECT_EQ(back.levels[0].surfaces.size(), 2u);
  EXPECT_EQ(back.materials[2].name, "tire");
  // The body's first level bounds its two boxes.
  EXPECT_NEAR(back.levels[0].halfExtent.y, 0.525f, 1e-6);
}

TEST(ModelDataTest, BoxFacesSplitIntoCellsAndSurfacesGroupBoxes) {
  ModelBuilder b;
  const uint32_t paint = b.AddMaterial("paint", 5, 0xFFFFFFFFu);
  b.BeginObject("panel", Matrix4::Identity());
  b.SetCellSize(0.2f);
  // 1.0 x 0.2 x 0.4: faces of 5 x 2, 5 x 1 and 1 x 2 cells.
  b.AddBox(paint, {}, {0.5f, 0.1f, 0.2f});
  // Zero turns the splitting off again, and the boxes below get two triangles a face.
  b.SetCellSize(0);
  // Until EndSurface, boxes of this material go into one surface instead of one surface each.
  b.BeginSurface(paint);
  b.AddBox(paint, {0, 1, 0}, {0.5f, 0.5f, 0.5f});
  b.AddBox(paint, {0, 3, 0}, {0.5f, 0.5f, 0.5f});
  b.EndSurface();
  b.AddEmptyObject("place", Matrix4::Identity());
  const ModelData m = b.Finish();
  ASSERT_EQ(m.surfaces.size(), 2u);
  // Two opposite faces of each kind and two triangles a cell: 2 * 2 * 17 = 68.
  EXPECT_EQ(m.surfaces[0].primitiveCount, 2u * 2 * (5 * 2 + 5 * 1 + 1 * 2));
  // A face of 5 x 2 cells has 6 x 3 corners. Faces share no vertices with each other, so the sum
  // is 2 * (18 + 12 + 6) = 72.
  EXPECT_EQ(m.surfaces[0].vertexCount, 2u * (6 * 3 + 6 * 2 + 2 * 3));
  EXPECT_EQ(m.surfaces[1].primitiveCount, 24u);   // two unsplit boxes in one surface
  EXPECT_EQ(m.surfaces[1].vertexCount, 48u);
  EXPECT_EQ(m.levels[0].surfaces.size(), 2u);
  EXPECT_NEAR(m.levels[0].halfExtent.y, 1.8f, 1e-6);  // y from -0.1 to 3.5
  ASSERT_EQ(m.objects.size(), 2u);
  EXPECT_TRUE(m.objects[1].levels.empty());
  // The grouped surface's indices name its own vertices, after the first's.
  const ModelStream& indices = m.streams[1];
  // The offset is in bytes and an index takes two. The indices count from the start of the vertex
  // stream, not from the surface's first vertex.
  const uint32_t start = m.surfaces[1].references[1].offset / 2;
  for (uint32_t i = 0; i < m.surfaces[1].indexCount; ++i) {
    const uint16_t v = LoadLE16(&indices.bytes[(start + i) * 2]);
    EXPECT_GE(v, m.surfaces[0].vertexCount);
    EXPECT_LT(v, m.surfaces[0].vertexCount + 48u);
  }
}

TEST(ModelDataTest, SkinnedVerticesCarryOneBoneAtFullWeight) {
  ModelData m;
  std::string error;
  // A dash leaves a texture slot empty. A bone line holds for the boxes after it until the next
  // one, so a single surface can mix bones.
  ASSERT_TRUE(BuildModelFromDescription("skinned\nmaterial s 3 FFFFFFFF 0 skin.tga - x.tga\n"
                                        "object o 0 0 0\nsurface s\nbone 2\nbox s 0 0 0 1 1 1\n"
                                        "bone 7\nbox s 0 3 0 1 1 1\nend\n"
                                        "dummy d 1 2 3 90 0 0\n",
                                        m, error))
      << error;
  EXPECT_EQ(m.materials[0].textures[0], "skin.tga");
  EXPECT_EQ(m.materials[0].textures[1], "");
  EXPECT_EQ(m.materials[0].textures[2], "x.tga");
  ASSERT_EQ(m.surfaces.size(), 1u);
  const ModelStream& v = m.streams[0];
  EXPECT_EQ(v.vertexFormat, kFvfXyzB2 | kFvfLastBetaUByte4 | kFvfNormal | FvfTex(1));
  // Position 12, weight 4, bone numbers 4, normal 12 and texture coordinates 8 bytes.
  ASSERT_EQ(v.elementSize, 40u);
  ASSERT_EQ(v.count, 48u);
  for (uint32_t i = 0; i < v.count; ++i) {
    const uint8_t* p = &v.bytes[i * 40];
    float weight;
    const uint32_t bits = LoadLE32(p + 12);
    std::memcpy(&weight, &bits, 4);
    EXPECT_EQ(weight, 1.0f);
    // Each box has 24 vertices, so the first 24 follow bone 2 and the others bone 7.
    EXPECT_EQ(p[16], i < 24 ? 2 : 7);
    // The second bone number repeats the first, so the vertex follows the same bone however the
    // weight is divided.
    EXPECT_EQ(p[17], p[16]);
  }
  // The dummy is turned a quarter about y: its x axis lies along -z or +z.
  ASSERT_EQ(m.dummies.size(), 1u);
  // The absolute value leaves the direction of the turn open.
  EXPECT_NEAR(std::fabs(m.dummies[0].matrix.m[0][2]), 1.0f, 1e-6);
  EXPECT_EQ(m.dummies[0].matrix.Row(3), Vector3(1, 2, 3));
  // The first line does not say "skinned", so there are no bone numbers to fill in.
  EXPECT_FALSE(BuildModelFromDescription("material s 3 FFFFFFFF\nbone 1\n", m, error));
  EXPECT_EQ(error, "line 2: bone needs a skinned model");
}

// A hexahedron's faces are wound as a box's (clockwise seen from outside,
// normals outward); a wedge whose top edge is a line has five faces, and a
// corner that is no number is refused.
TEST(ModelDataTest, HexahedraAreWoundAsBoxesAndLeaveOutFacesOfNoArea) {
  ModelData box, wedge;
  std::string error;
  ASSERT_TRUE(BuildModelFromDescription("material a 0 FFFFFFFF\nobject o 0 0 0\n"
                                        "hexa a -1 -1 -1  1 -1 -1  1 -1 1  -1 -1 1  -1 1 -1  1 1 -1  1 1 1  -1 1 1\n",
                                        box, error))
      << error;
  // The top corners coincide in pairs on the line y = 1, z = 0. The top face has no area and is
  // left out, and the two ends shrink to triangles.
  ASSERT_TRUE(BuildModelFromDescription("material a 0 FFFFFFFF\nobject o 0 0 0\n"
                                        "hexa a -1 0 -1  1 0 -1  1 0 1  -1 0 1  -1 1 0  1 1 0  1 1 0  -1 1 0\n",
                                        wedge, error))
      << error;
  // Checks every triangle of a convex model around the given middle point and returns their
  // number.
  const auto check = [](const ModelData& m, const Vector3& middle) {
    const ModelStream& v = m.streams[0];
    const ModelStream& idx = m.streams[1];
    const auto at = [&](uint32_t i) {
      Vector3 p, n;
      for (int a = 0; a < 3; ++a) {
        // Vertices here are 36 bytes apart, with the position at byte 0 and the normal at byte 12.
        uint32_t bits = LoadLE32(&v.bytes[i * 36 + 4 * a]);
        std::memcpy(&p[a], &bits, 4);
        bits = LoadLE32(&v.bytes[i * 36 + 12 + 4 * a]);
        std::memcpy(&n[a], &bits, 4);
      }
      return std::make_pair(p, n);
    };
    for (uint32_t t = 0; t < idx.count / 3; ++t) {
      const auto [a, na] = at(LoadLE16(&idx.bytes[6 * t]));
      const auto [b, nb] = at(LoadLE16(&idx.bytes[6 * t + 2]));
      const auto [c, nc] = at(LoadLE16(&idx.bytes[6 * t + 4]));
      // As AddBox: the winding's cross product points inwards.
      EXPECT_LT((b - a).Cross(c - a).Dot(na), 0.0f) << t;
      // The line from the middle to the triangle's centre points outwards in a convex body, so the
      // normal has to agree with it.
      EXPECT_GT(na.Dot((a + b + c) * (1.0f / 3) - middle), 0.0f) << t;
      EXPECT_NEAR(na.Length(), 1.0f, 1e-5f);
    }
    return idx.count / 3;
  };
  EXPECT_EQ(check(box, {0, 0, 0}), 12u);
  EXPECT_EQ(check(wedge, {0, 0.5f, 0}), 8u);  // a bottom, two slopes, two triangles
  EXPECT_FALSE(BuildModelFromDescription("material a 0 FFFFFFFF\nhexa a 1 2 3\n", box, error));
  EXPECT_EQ(error, "line 2: hexa MATERIAL and eight corners X Y Z");
  // All 24 values are present, so the refusal is due to the nan and not to a missing number.
  EXPECT_FALSE(BuildModelFromDescription("material a 0 FFFFFFFF\nhexa a 0 0 nan 1 0 0 1 0 1 0 0 1 0 1 0 1 1 0 1 1 1 0 1 1\n",
                                         box, error));
}

TEST(ModelDataTest, DescriptionErrorsNameTheLine) {
  ModelData m;
  std::string error;
  EXPECT_FALSE(BuildModelFromDescription("material a 0 FF00FF00\nbox b 0 0 0 1 1 1\n", m, error));
  EXPECT_EQ(error, "line 2: unknown material b");
  EXPECT_FALSE(BuildModelFromDescription("# x\nspin 1\n", m, error));
  EXPECT_EQ(error, "line 2: unknown command spin");
  EXPECT_FALSE(BuildModelFromDescription("material a 0 red\n", m, error));
  EXPECT_EQ(error, "line 1: colour must be eight hex digits");
}

// --- Loading into the device ------------------------------------------------------

struct Materials {
  Renderer* renderer = nullptr;
  // A deque, because adding at its end does not move the elements already there, and MakeMaterial
  // hands out pointers to them. A vector would leave those dangling when it grows.
  std::deque<Material> made;
};

// The callback ModelFile gets its materials from; user must be a Materials whose renderer is set.
// The result stays owned by that object and is valid as long as it lives.
Material* MakeMaterial(const MaterialRecord& record, void* user) {
  auto* m = static_cast<Materials*>(user);
  Material& out = m->made.emplace_back();
  out.name = record.name;
  out.blendMode = record.blendMode;
  // Comes after the blend mode, from which it chooses the render bucket.
  SetMaterialShader(out, *m->renderer, int(record.shader));
  return &out;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(ModelFileTest, BadFilesAndDeviceFailuresAreFatalNamingTheFile) {
  const std::string path = test::TempPath("bad.qgm");
  Bytes f = OldFile();
  WriteFile(path, f.b);
  NullRenderer none;   // creates no buffers
  ModelFile model;
  // The file itself is valid, so loading gets as far as creating the buffers before it fails.
  EXPECT_FATAL(model.Load(path.c_str(), none), "Cannot create vertex buffers");
  // Cuts into the last float of the dummy's matrix, so parsing fails before the device is asked
  // for anything.
  f.b.resize(f.b.size() - 3);
  WriteFile(path, f.b);
  EXPECT_FATAL(model.Load(path.c_str(), none), ("Invalid model file<" + path + ">: unexpected end of file").c_str());
  Bytes wrongKind;
  // A new-version file with no materials and one stream of the unknown kind 7. This error has its
  // own wording, without the "Invalid model file" prefix.
  wrongKind.u32(0x20000).u32(0).u32(1).u32(7).zeros(8);
  WriteFile(path, wrongKind.b);
  EXPECT_FATAL(model.Load(path.c_str(), none), ("Invalid stream in file<" + path + ">").c_str());
  std::remove(path.c_str());
}

class ModelRenderTest : public test::PerspectiveTest {
 protected:
  void SetUp() override {
    PerspectiveTest::SetUp();
    materials.renderer = &Device();
    // Callback and user data must be in place before a test loads the model.
    model.materialCallback = &MakeMaterial;
    model.userData = &materials;
    Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
  }
  // The tests move a node through its local matrix, so the world transforms are brought up to date
  // before Submit puts it in the queue. The queue is new for each call and holds nothing from an
  // earlier draw.
  void Draw(MeshNode& node) {
    RenderQueue queue(Device());
    SceneNode::UpdateWorldTransforms(node);
    node.Submit(camera, 0, queue);
    queue.DrawMenuScene(ViewMaterials{});
  }

  Materials materials;
  // Declared after materials and therefore destroyed before them, while the materials it was given
  // still exist.
  ModelFile model;
};

TEST_F(ModelRenderTest, DemoCarDrawsAtThePixelsItsProjectionPredicts) {
  std::ifstream in(std::string(VELVANE_DEMO_MODEL_DIR) + "democar.model");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  ModelData data;
  std::string error;
  ASSERT_TRUE(BuildModelFromDescription(text.str(), data, error)) << error;
  const std::string path = test::TempPath("democar.qgm");
  WriteFile(path, WriteModel(data));
  model.Load(path.c_str(), Device());
  // The file can go as soon as Load returns; the drawing below works from what was loaded.
  std::remove(path.c_str());
  MeshNode* body = model.FindObject("body");
  ASSERT_NE(body, nullptr);
  ASSERT_NE(model.FindDummy("hub_wheel_fl"), nullptr);
  EXPECT_EQ(body->lod.count, 3);
  EXPECT_EQ(body->lod.entries[2].start, 20.0f);
  EXPECT_EQ(body->type, kNodeMesh);

  // The body, turned side-on, 8 m ahead and moved 2 m right.
  View();
  body->local.SetTranslation({2, -0.6f, 8});
  Draw(*body);
  // A point on the body's near side: 0.55 above its origin and 0.9 closer than its centre at depth
  // 8.
  const auto [x, y] = PixelOf({2, -0.6f + 0.55f, 8 - 0.9f});
  EXPECT_EQ(Rgb(x, y), 0xC02020u) << x << "," << y;
  const auto [ex, ey] = PixelOf({2 - 3.0f, 0, 7});   // left of the body
  EXPECT_EQ(Rgb(ex, ey), 0u) << ex << "," << ey;
  const auto [ax, ay] = PixelOf({2, 2.0f, 7});       // above it
  EXPECT_EQ(Rgb(ax, ay), 0u) << ax << "," << ay;
}

TEST_F(ModelRenderTest, LevelsSwitchWithDistance) {
  ModelBuilder b;
  const uint32_t red = b.AddMaterial("near", 0, 0xFFFF0000u);
  const uint32_t green = b.AddMaterial("far", 0, 0xFF00FF00u);
  b.BeginObject("thing", Matrix4::Identity());
  b.AddBox(red, {}, {1, 1, 1});
  b.BeginLevel();
  b.AddBox(green, {}, {1, 1, 1});
  const std::vector<uint8_t> bytes = WriteModel(b.Finish());
  std::string error;
  ASSERT_TRUE(model.LoadFromBytes(bytes.data(), bytes.size(), Device(), "thing", error)) << error;
  MeshNode& thing = model.objects[0];
  View();
  struct Case {
    float distance, lodScale;
    uint32_t color;
  };
  // The distance times lodScale picks the level: 10 still draws the red box, 12 the green one, and
  // 6 at scale 2 counts as 12.
  for (const Case& c : {Case{6, 1, 0xFF0000u}, Case{10, 1, 0xFF0000u}, Case{12, 1, 0x00FF00u},
                        Case{6, 2, 0x00FF00u}}) {
    // Depth has to be cleared as well, or the box drawn at distance 6 would hide the next one at
    // 10.
    Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
    camera.lodScale = c.lodScale;
    thing.local.SetTranslation({0, 0, c.distance});
    Draw(thing);
    // The box sits on the view axis, so it covers the centre pixel at all these distances.
    EXPECT_EQ(Rgb(kWidth / 2, kHeight / 2), c.color) << c.distance << " x" << c.lodScale;
  }
}

}  // namespace
}  // namespace vv
