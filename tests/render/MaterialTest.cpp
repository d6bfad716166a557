// Materials drawn through their shaders, skinning, render targets, the
// texture cache and the window frame, read back from the back buffer.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "FatalTrap.h"
#include "RenderFixture.h"
#include "render/Image.h"
#include "render/TextureCache.h"
#include "render/TextureFormat.h"
#include "render/TgaFile.h"
#include "render/WindowFrame.h"

namespace vv::test {
namespace {

using MaterialDrawTest = ShadedTest;

// One colour everywhere, so neither filtering nor texture coordinates can change what is read
// back. The caller owns the returned reference and must Release it.
DeviceTexture* SolidTexture(RenderDevice& device, uint32_t argb) {
  const uint32_t pixels[4] = {argb, argb, argb, argb};
  Image image;
  image.SetFromArgb(pixels, 2, 2, kFormatA8R8G8B8);
  return device.CreateTextureFromImage(nullptr, image, kTexWide | kTexSingleLevel | kTexReduceNever);
}

// Compares channel by channel, because a difference of whole words misleads: 0x00FF and 0x0100 are
// 1 apart as numbers but 255 apart in one channel.
void ExpectNearColor(uint32_t got, uint32_t expect, int tolerance, const char* what) {
  for (int shift : {24, 16, 8, 0})
    EXPECT_NEAR(int((got >> shift) & 255), int((expect >> shift) & 255), tolerance)
        << what << std::hex << " got " << got << " expected " << expect;
}

TEST(MaterialRecord, DefaultsAndCopies) {
  Material m;
  EXPECT_EQ(m.alphaRef, 8u);
  EXPECT_EQ(m.textureFactor, 0xFFFFFFFFu);
  EXPECT_EQ(m.kind, 15);
  EXPECT_EQ(m.color1[3], 1.0f);
  EXPECT_EQ(m.color4[0], 1.0f);
  EXPECT_EQ(m.color2[0], 0.0f);
  EXPECT_EQ(m.shader, nullptr);
  m.name = "kept";
  m.flags = 0x41;
  // Init puts the defaults back but leaves the name alone, while CopyFrom below carries the name
  // along.
  m.Init();
  EXPECT_EQ(m.name, "kept");
  EXPECT_EQ(m.flags, 0u);
  Material copy;
  m.blendMode = 3;
  copy.CopyFrom(m);
  EXPECT_EQ(copy.name, "kept");
  EXPECT_EQ(copy.blendMode, 3u);
  // color1 must start on a 16-byte boundary even in a plain local.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m.color1) % 16, 0u);
}

// SetMaterialShader also derives the bucket from blend mode and flags and may rewrite both. In the
// third case a blended material marked opaque-alpha-tested becomes an unblended one in bucket 3:
// it loses the no-depth-write flag, gains the alpha test and gets reference 127.
TEST_F(MaterialDrawTest, MaterialsFromShaderNumbersTakeTheirLayers) {
  struct Case {
    uint32_t blend, flags;
    int bucket;
    uint32_t blendAfter, flagsAfter, alphaRef;
  } cases[] = {
      {0, 0, 3, 0, 0, 8},                                     // opaque layer
      {1, kMaterialNoDepthWrite, 13, 1, kMaterialNoDepthWrite, 8},   // transparent layer
      {1, kMaterialNoDepthWrite | kMaterialOpaqueAlphaTested, 3, 0, kMaterialAlphaTest | kMaterialOpaqueAlphaTested,
       127},
  };
  for (const Case& c : cases) {
    Material m;
    m.blendMode = c.blend;
    m.flags = c.flags;
    // Blend mode and flags have to be set before this call, since it reads them to choose the
    // layer.
    SetMaterialShader(m, Device(), 4);
    EXPECT_EQ(m.shader, Device().GetShader(4));
    EXPECT_EQ(m.kind, 4);
    EXPECT_EQ(m.renderBucket, c.bucket);
    EXPECT_EQ(m.blendMode, c.blendAfter);
    EXPECT_EQ(m.flags, c.flagsAfter);
    EXPECT_EQ(m.alphaRef, c.alphaRef);
  }
}

TEST_F(MaterialDrawTest, ColourAndFactorConstantsFollowThePixelConstantPath) {
  // Points at the device's live constants, so later reads see later uploads. That is why the state
  // to compare with is copied into a vector first.
  const float* pc = Device().PixelConstants();
  for (bool path : {false, true}) {
    Device().SetPixelConstantPath(path);
    Device().ApplyDefaultStates();
    const std::vector<float> before(pc, pc + kPixelConstantCount * 4);
    Material m;
    m.textureFactor = 0x80FF4000u;
    Device().BeginMaterial(&m);   // without flag 0x80 the factor is unused
    Device().EndMaterial();
    EXPECT_EQ(Device().States().textureFactor, 0xFFFFFFFFu);
    m.flags = kMaterialTextureFactor;
    Device().BeginMaterial(&m);
    Device().EndMaterial();
    Device().SetFogDistance(4);
    Light sun;
    sun.color = {1, 0.5f, 0.25f};
    Device().SetSunLight(sun, 0);
    // With the path on, this and the calls above must leave their values in pixel constants 1, 2
    // and 6.
    Device().UploadLighting(0x80000000u);
    if (!path) {
      // The factor is the render state; no pixel constant is written.
      EXPECT_EQ(Device().States().textureFactor, 0x80FF4000u);
      EXPECT_EQ(std::vector<float>(pc, pc + kPixelConstantCount * 4), before);
      continue;
    }
    const float s = 128.0f / 255.0f;
    // Rows are constants 1, 2 and 6. The second is the sun colour scaled by s, with s itself in w.
    // The third is the factor 0x80FF4000 as red, green, blue, alpha: 1, 64 / 255, 0, 128 / 255.
    const float expect[3][4] = {{0.5f, 0.5f, 0.5f, 2},
                                {s, 0.5f * s, 0.25f * s, s},
                                {1, 64.0f / 255.0f, 0, 128.0f / 255.0f}};
    for (int k = 0; k < 4; ++k) {
      EXPECT_FLOAT_EQ(pc[1 * 4 + k], expect[0][k]) << k;
      EXPECT_FLOAT_EQ(pc[2 * 4 + k], expect[1][k]) << k;
      EXPECT_FLOAT_EQ(pc[6 * 4 + k], expect[2][k]) << k;
    }
  }
  // The loop ends with the path switched on, so it is switched off again here.
  Device().SetPixelConstantPath(false);
}

TEST_F(MaterialDrawTest, DynamicShaderTakesTheObjectWordIntoC32) {
  Material m;
  m.shader = Device().GetShader(1);
  const float object[4] = {0.25f, 0.5f, 0.75f, 1};
  struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
  } tri[3] = {{0, 0, 0.5f, 0, 0, -1, 0, 0}, {4, 0, 0.5f, 0, 0, -1, 0, 0}, {0, 4, 0.5f, 0, 0, -1, 0, 0}};
  Light sun;
  sun.direction = {0, 0, 1};   // onto the triangle's face
  Device().SetSunLight(sun, 0);
  // Clears the changed mark first, so that the mark seen after BeginMaterial can only come from
  // the material.
  Device().UploadTransforms();
  ASSERT_FALSE(Device().MatricesChanged());
  Device().BeginMaterial(&m);
  EXPECT_TRUE(Device().MatricesChanged());   // the dynamic class uploads again
  Device().EndMaterial();
  // The last argument is the object word, four floats that the dynamic shader expects in vertex
  // constant 32.
  DrawFan(m, tri, 3, kFvfXyz | kFvfNormal | FvfTex(1), sizeof(Vertex), 0xFFFF0000u, object);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Device().VertexConstants()[32 * 4 + k], object[k]);
  EXPECT_EQ(PixelAt(1, 1), 0xFFFFFFFFu);   // the full sun on white
}

// The product is taken per channel: red 0xFF * 0x80 gives 0x80, green 0x80 * 0xFF gives 0x80, and
// blue 0 stays 0, hence 0x808000.
TEST_F(MaterialDrawTest, TwoTexturesMultiply) {
  DeviceTexture* base = SolidTexture(Device(), 0xFFFF8000u);
  DeviceTexture* detail = SolidTexture(Device(), 0xFF80FFFFu);
  Material m;
  m.shader = Device().GetShader(35);
  m.textures[0] = base;
  m.textures[1] = detail;
  struct Vertex {
    float x, y, z, u0, v0, u1, v1;
  } quad[4] = {{8, 8, 0.5f, 0, 0, 0, 0}, {24, 8, 0.5f, 1, 0, 1, 0}, {24, 24, 0.5f, 1, 1, 1, 1},
               {8, 24, 0.5f, 0, 1, 0, 1}};
  DrawFan(m, quad, 4, kFvfXyz | FvfTex(2), sizeof(Vertex));
  ExpectNearColor(PixelAt(16, 16), 0xFF808000u, 1, "two textures");
  // Colour 1 tints through its parameter.
  m.color1[1] = 0;
  DrawFan(m, quad, 4, kFvfXyz | FvfTex(2), sizeof(Vertex));
  // Green is multiplied by the zero in colour 1, red is left as it was.
  ExpectNearColor(PixelAt(16, 16), 0xFF800000u, 1, "tinted");
  EXPECT_EQ(PixelAt(4, 4), 0xFF000000u);
  // Released only after the last draw that reaches the textures through m.
  base->Release();
  detail->Release();
}

TEST_F(MaterialDrawTest, ParametersReachDrawsWithAndWithoutTheAlphaTest) {
  // A draw without the alpha test runs the pass's twin that never
  // discards: each colour set in turn must show, whichever of the two
  // drew before, and a draw with the test still discards.
  Material m;
  m.shader = Device().GetShader(35);
  // An alpha of 0.25 is about 64 and fails against 128, while an alpha of 1 passes.
  m.alphaRef = 128;
  struct Vertex {
    float x, y, z, u0, v0, u1, v1;
  } quad[4] = {{8, 8, 0.5f, 0, 0, 0, 0}, {24, 8, 0.5f, 1, 0, 1, 0}, {24, 24, 0.5f, 1, 1, 1, 1},
               {8, 24, 0.5f, 0, 1, 0, 1}};
  struct Case {
    bool alphaTest;
    float red, alpha;
    uint32_t expected;
  } cases[] = {
      {false, 1, 1, 0xFFFF0000u},      {true, 0.5f, 1, 0xFF800000u}, {false, 0.25f, 1, 0xFF400000u},
      {true, 1, 0.25f, 0xFF400000u},   // discarded: the last colour stays
      {false, 1, 0.25f, 0x40FF0000u},  // drawn with its own alpha
  };
  // The order of the cases matters: they draw over one another at the same pixels, and the
  // discarded fourth draw expects to find the third one's 0x400000.
  for (const Case& c : cases) {
    m.flags = c.alphaTest ? uint32_t(kMaterialAlphaTest) : 0u;
    m.color1[0] = c.red;
    m.color1[1] = m.color1[2] = 0;
    m.color1[3] = c.alpha;
    DrawFan(m, quad, 4, kFvfXyz | FvfTex(2), sizeof(Vertex));
    ExpectNearColor(PixelAt(16, 16), c.expected, 1, c.alphaTest ? "alpha test" : "no alpha test");
  }
}

TEST_F(MaterialDrawTest, SkinnedVerticesFollowTheirBone) {
  Light sun;
  sun.color = {1, 1, 1};
  sun.direction = {0, 0, 1};
  Device().SetSunLight(sun, 0);
  const float zero[4] = {0, 0, 0, 0};
  // No ambient light, so the white read below comes from the sun alone.
  Device().SetAmbientSH(zero, 0, zero, zero, zero, 0);
  struct Vertex {
    float x, y, z, weight;
    uint8_t bones[4];
    float nx, ny, nz, u, v;
  };
  // The vertices are handed over as raw memory described by the format word: position 12, weight
  // 4, bone numbers 4, normal 12 and coordinates 8 bytes. Padding would shift every field after
  // it.
  static_assert(sizeof(Vertex) == 40);
  auto quad = [](float weight) {
    std::array<Vertex, 4> q{};
    const float corners[4][2] = {{2, 2}, {8, 2}, {8, 8}, {2, 8}};
    // The weight belongs to the first listed bone, 0, and the rest, 1 - weight, to bone 1. The
    // normal faces the sun, which shines along +z.
    for (int i = 0; i < 4; ++i) q[size_t(i)] = {corners[i][0], corners[i][1], 0.5f, weight, {0, 1, 0, 0}, 0, 0, -1, 0, 0};
    return q;
  };
  Matrix4 bones[2];
  bones[1].SetTranslation({24, 6, 0});
  // The set points at the array, so changing bones[1] later reaches the next draw without building
  // a new set.
  const BoneSet set{2, bones};
  Material m;
  m.shader = Device().GetShader(34);
  const uint32_t format = kFvfXyzB2 | kFvfLastBetaUByte4 | kFvfNormal | FvfTex(1);
  // Weight 0: all of the second bone.
  auto second = quad(0);
  DrawFan(m, second.data(), 4, format, sizeof(Vertex), 0xFF000000u, &set);
  // The quad from 2 to 8 moves by (24, 6) to x 26..32 and y 8..14, with its centre near (29, 11).
  // Its old place must stay black.
  EXPECT_EQ(PixelAt(29, 11), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(5, 5), 0xFF000000u);
  // Moving the bone moves the vertices.
  bones[1].SetTranslation({40, 30, 0});
  DrawFan(m, second.data(), 4, format, sizeof(Vertex), 0xFF000000u, &set);
  // Moved by (40, 30), the centre is at (45, 35).
  EXPECT_EQ(PixelAt(45, 35), 0xFFFFFFFFu);
  // Weight 1: the first bone, the identity.
  auto first = quad(1);
  DrawFan(m, first.data(), 4, format, sizeof(Vertex), 0xFF000000u, &set);
  EXPECT_EQ(PixelAt(5, 5), 0xFFFFFFFFu);
}

TEST_F(MaterialDrawTest, RenderTargetsArePushedAndPopped) {
  DeviceTexture* target = Device().CreateRenderTarget(nullptr, 16, 16, 1, kFormatX8R8G8B8);
  DeviceTexture* depth = Device().CreateDepthTexture(nullptr, 16, 16, kFormatX8R8G8B8);
  ASSERT_TRUE(target && depth);
  // Saves the current target, depth state and viewport. It has to come before SetRenderTarget,
  // which replaces them.
  Device().PushRenderTarget();
  Device().SetRenderTarget(target, depth, 0, 1, 0);
  EXPECT_TRUE(Device().States().depthEnable);
  // The new target's whole size is the viewport.
  int x, y, w, h;
  Device().GetViewport(&x, &y, &w, &h);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
  Device().Clear(0xFF00FF00u, 1.0f, kClearTarget | kClearDepth);
  // Binding a target without a depth texture turns the depth test off.
  Device().SetRenderTarget(target, nullptr, 0, 0, 0);
  EXPECT_FALSE(Device().States().depthEnable);
  // Goes back to what was pushed, not to the previous SetRenderTarget: two of those came in
  // between, and one pop undoes both.
  Device().PopRenderTarget();
  EXPECT_TRUE(Device().States().depthEnable);
  Device().GetViewport(&x, &y, &w, &h);
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  // The back buffer was untouched; the target holds the clear.
  EXPECT_EQ(PixelAt(4, 4), 0xFF000000u);
  // The target is drawn as a texture only now that it is no longer the one being rendered to.
  DrawTexturedQuad(target, 0, 0, 16, 16);
  EXPECT_EQ(PixelAt(8, 8), 0xFF00FF00u);
  EXPECT_EQ(PixelAt(20, 20), 0xFF000000u);
  target->Release();
  depth->Release();
}

// A folder of TGA files for the texture cache, removed afterwards.
class TextureCacheTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    dir_ = TempPath("cache");
    std::filesystem::create_directories(dir_);
    for (const char* name : {"flares.tga", "b.tga", "a.tga"}) WriteSolid(dir_ + "/" + name, 0xFF102030u);
    // The content is a TGA despite the extension. These tests look the twin up but do not load it,
    // so its existence is what counts.
    WriteSolid(dir_ + "/twin.dds", 0xFF102030u);   // only the twin exists
  }
  void TearDown() override {
    // The search folders are static and shared by every cache, so they are cleared here lest a
    // later test search a folder that is gone.
    TextureCache::SetSearchPath(nullptr);
    TextureCache::SetSearchPath2(nullptr);
    std::filesystem::remove_all(dir_);
    RenderTest::TearDown();
  }
  static void WriteSolid(const std::string& path, uint32_t argb) {
    const uint32_t pixels[4] = {argb, argb, argb, argb};
    Image image;
    image.SetFromArgb(pixels, 2, 2, kFormatA8R8G8B8);
    const std::vector<uint8_t> bytes = WriteTga(image);
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::string dir_;
};

// A lookup drops the directories of the requested name, lowers the case of the file name and tries
// the search folders. The texture is then known by the path it resolved to.
TEST_F(TextureCacheTest, NamesResolveThroughTheSearchFolders) {
  TextureCache cache;
  TextureCache::SetSearchPath(dir_.c_str());
  // A missing final slash is added; a final backslash, as below, is accepted as it is.
  EXPECT_EQ(TextureCache::SearchPath(), dir_ + "/");
  TextureCache::SetSearchPath2((dir_ + "\\").c_str());
  EXPECT_EQ(TextureCache::SearchPath2(), dir_ + "\\");
  DeviceTexture* a = cache.GetTexture("Data\\Cars\\Shared\\FLARES.tga", 0, 6);
  EXPECT_STREQ(a->name.c_str(), (dir_ + "/flares.tga").c_str());
  EXPECT_EQ(a->flags, 6u);
  EXPECT_EQ(a->state & kTexStateAttempted, 0u);   // not loaded yet
  EXPECT_EQ(cache.GetTexture((dir_ + "/flares.tga").c_str(), 0, 6), a);
  // Asking twice returned the same texture and left one reference, the bucket's. A caller who
  // wants to keep the texture must call AddRef.
  EXPECT_EQ(a->RefCount(), 1);
  // Buckets do not share: the same file in bucket 3 is a second texture.
  DeviceTexture* other = cache.GetTexture("flares.tga", 3, 6);
  EXPECT_NE(other, a);
  EXPECT_EQ(cache.Count(0), 1u);
  EXPECT_EQ(cache.Count(3), 1u);

  // Found through its .dds twin, keeping the .tga name.
  DeviceTexture* twin = cache.GetTexture("twin.tga", 0, 6);
  EXPECT_STREQ(twin->name.c_str(), (dir_ + "/twin.tga").c_str());

  // Without folders the whole name counts; nothing anywhere is fatal.
  TextureCache::SetSearchPath(nullptr);
  TextureCache::SetSearchPath2("");
  DeviceTexture* whole = cache.GetTexture((dir_ + "/A.TGA").c_str(), 0, 6);
  EXPECT_STREQ(whole->name.c_str(), (dir_ + "/a.tga").c_str());
  const std::string missing = dir_ + "/Missing.tga";
  // The message names the file in lower case, as it was looked up.
  EXPECT_FATAL(cache.GetTexture(missing.c_str(), 0, 6), ("Cannot find texture " + dir_ + "/missing.tga").c_str());

  // Releasing drops the bucket's reference only.
  a->AddRef();
  cache.ReleaseBucket(0);
  EXPECT_EQ(cache.Count(0), 0u);
  EXPECT_EQ(a->RefCount(), 1);
  a->Release();
  cache.ReleaseBucket(3);
}

TEST_F(TextureCacheTest, LoadNextLoadsOneTextureAtATimeInNameOrder) {
  TextureCache cache;
  TextureCache::SetSearchPath(dir_.c_str());
  // Requested out of order on purpose: the first LoadNext sorts the bucket and so starts with
  // a.tga. The pointers stay good, since sorting reorders pointers and not textures.
  DeviceTexture* b = cache.GetTexture("b.tga", 2, 6);
  DeviceTexture* f = cache.GetTexture("flares.tga", 2, 6);
  DeviceTexture* a = cache.GetTexture("a.tga", 2, 6);
  EXPECT_FALSE(cache.Sorted(2));
  EXPECT_EQ(cache.LoadNext(2), 0);
  EXPECT_TRUE(cache.Sorted(2));
  EXPECT_NE(a->state & kTexStateAttempted, 0u);
  EXPECT_EQ(b->state & kTexStateAttempted, 0u);
  cache.LoadNext(2);
  EXPECT_NE(b->state & kTexStateAttempted, 0u);
  EXPECT_EQ(f->state & kTexStateAttempted, 0u);
  cache.LoadNext(2);
  cache.LoadNext(2);   // nothing left: no change
  // A non-zero object shows that the last texture was really created, not just attempted.
  EXPECT_NE(f->object, 0u);
  std::vector<std::string> order;
  for (DeviceTexture* t : cache.Bucket(2)) order.push_back(std::filesystem::path(t->name.c_str()).filename());
  EXPECT_EQ(order, (std::vector<std::string>{"a.tga", "b.tga", "flares.tga"}));
  cache.ReleaseBucket(2);
  // An emptied bucket is unsorted again, so names added later get sorted before loading.
  EXPECT_FALSE(cache.Sorted(2));
}

TEST_F(MaterialDrawTest, WindowFramePiecesDrawTheirImages) {
  const std::string dir = TempPath("frame");
  std::filesystem::create_directories(dir + "/data/menu");
  uint32_t colors[WindowFrame::kPieceCount];
  for (int i = 0; i < WindowFrame::kPieceCount; ++i) {
    const uint32_t alpha = i == WindowFrame::kBackground ? 0x80u : 0xFFu;
    // Red rises by 20 from piece to piece, more than twice the tolerance used below, so swapped
    // images are noticed. Beyond twelve pieces 20 * (i + 1) would pass 255 and spill into alpha.
    colors[i] = alpha << 24 | uint32_t(20 * (i + 1)) << 16 | uint32_t(200 - 10 * i) << 8 | 0x40u;
    const uint32_t pixels[4] = {colors[i], colors[i], colors[i], colors[i]};
    Image image;
    image.SetFromArgb(pixels, 2, 2, kFormatA8R8G8B8);
    const std::vector<uint8_t> bytes = WriteTga(image);
    std::ofstream(dir + "/data/menu/" + WindowFrame::kPieceNames[i] + ".tga", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  const std::filesystem::path previous = std::filesystem::current_path();
  // The frame finds its images by paths relative to the current directory. That directory belongs
  // to the whole process, so the old one is kept and restored at the end.
  std::filesystem::current_path(dir);
  Acquired<TextureCache> programCache;
  TextureCache& cache = *programCache;
  // The bucket may already hold textures, so the counts below are relative to this one.
  const size_t before = cache.Count(1);
  {
    // The frame is destroyed at the end of this block, which lets the count after it show what its
    // destructor leaves behind.
    WindowFrame frame;
    frame.Load();
    EXPECT_EQ(cache.Count(1), before + WindowFrame::kPieceCount);
    // Each call loads at most one texture, so as many calls as there are entries are enough.
    for (size_t i = 0; i < cache.Count(1); ++i) cache.LoadNext(1);
    Device().Begin2D();
    for (int i = 0; i < WindowFrame::kPieceCount; ++i) {
      Material* m = frame.Get(WindowFrame::Piece(i));
      EXPECT_EQ(m->blendMode, 1u);
      EXPECT_EQ(m->flags, 66u);
      EXPECT_EQ(m->textures[0]->flags, 38u);
      EXPECT_EQ(m->color3[0], 0.0f);
      Device().Set2DMaterial(m);
      // Pieces are 5 pixels wide and 6 apart, so the sample at 6 * i + 2 lies in the middle of its
      // own piece.
      Device().AddRect(ScreenRect(float(6 * i), 0, float(6 * i + 5), 5, 0xFFFFFFFFu));
    }
    Device().End2D();
    for (int i = 0; i < WindowFrame::kPieceCount; ++i) {
      // Blended by its alpha over black: the background at half strength.
      const uint32_t c = colors[i], a = c >> 24;
      // For a channel of 200 at alpha 0x80 this gives 200 * 128 / 255 = 100. Alpha is forced to
      // full on both sides, leaving only the colours to compare.
      const uint32_t expect = 0xFF000000u | (((c >> 16) & 255) * a / 255) << 16 | (((c >> 8) & 255) * a / 255) << 8 |
                              ((c & 255) * a / 255);
      // Creation flags 38 may store the image in 4 bits a channel.
      ExpectNearColor(PixelAt(6 * i + 2, 2) | 0xFF000000u, expect, 9, WindowFrame::kPieceNames[i]);
    }
  }
  // Freed materials leave their textures in the bucket.
  EXPECT_EQ(cache.Count(1), before + WindowFrame::kPieceCount);
  cache.ReleaseBucket(1);
  // The process leaves the folder before it is deleted.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vv::test
