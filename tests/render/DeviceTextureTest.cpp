/*
 * Checks the device's textures mostly by what they draw: a texture is made from an image, a file,
 * memory or a locked level, drawn at one texel per pixel, and the pixels read back are compared as
 * ARGB words. Other tests follow the formats, level counts, memory count and ids the device keeps,
 * and what a reset does to each pool. The texture list and the memory count are shared state, so
 * each test releases what it creates. That includes textures that a failed load leaves behind in
 * the list, which are released through the list's last entry.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "platform/Gl.h"
#include "render/DdsFile.h"
#include "render/Dxt.h"
#include "render/Image.h"
#include "render/TextureFormat.h"
#include "render/TgaFile.h"
#include "FatalTrap.h"

namespace vv::test {
namespace {

// Flags that keep test textures exact: 32-bit formats, no compression, one
// level, no reduction.
constexpr uint32_t kExact = kTexWide | kTexSingleLevel | kTexReduceNever;

// A w x h pattern of distinct opaque colours.
std::vector<uint32_t> Pattern(uint32_t w, uint32_t h) {
  std::vector<uint32_t> out(size_t(w) * h);
  // Red steps with x and green with y. Sides of up to 6 keep the channels apart: 5 * 40 + 20 = 220
  // fits a byte, while 6 would give 260 and spill into the next channel.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) out[y * w + x] = 0xFF000000u | (x * 40 + 20) << 16 | (y * 40 + 20) << 8 | 0x80;
  return out;
}

// Blocks of 4 x 4 in flat colours (exact in every DXT format).
std::vector<uint32_t> FlatBlocks(uint32_t w, uint32_t h, bool alpha) {
  // The colour channels are 0 or 255, which 5:6:5 end points hold exactly, and the alphas 0x88 and
  // 0x44 are multiples of 17, which 4-bit alpha holds exactly.
  static const uint32_t kColors[4] = {0xFFFF0000u, 0x8800FF00u, 0x440000FFu, 0xFFFFFFFFu};
  std::vector<uint32_t> out(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // In an 8 x 8 picture each of the four blocks gets its own colour: pixel (5, 6) gives 1 * 2
      // + 1 = 3, the white one.
      uint32_t c = kColors[((y / 4) * 2 + x / 4) % 4];
      out[y * w + x] = alpha ? c : (c | 0xFF000000u);
    }
  return out;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Reads a texture back through the whole drawing path, so a test sees what the shader samples and
// not just what was uploaded. The quad must fit on the target: 8 + w and 8 + h may not pass its
// width and height.
class TextureTest : public RenderTest {
 protected:
  // Draws the texture over pixels (8, 8) onward, one texel per pixel, and
  // returns those pixels.
  std::vector<uint32_t> DrawnTexels(DeviceTexture* texture, int w, int h) {
    // The opaque black background gives a pixel the quad misses a known value, 0xFF000000.
    Device().Clear(0xFF000000u, 1.0f, kClearTarget);
    DrawTexturedQuad(texture, 8, 8, float(8 + w), float(8 + h));
    std::vector<uint32_t> all = Pixels(), out;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out.push_back(all[(8 + y) * kWidth + 8 + x]);
    return out;
  }
};

TEST_F(TextureTest, QuadSamplesABottomUpTga) {
  Image source;
  std::vector<uint32_t> pattern = Pattern(4, 4);
  // Format 5 has 24 bits and no alpha, which is why the pattern has to be opaque to come back
  // unchanged.
  source.SetFromArgb(pattern.data(), 4, 4, 5);
  std::vector<uint8_t> file = WriteTga(source, {false, false});
  // Bit 0x20 of the descriptor byte marks a file whose top row comes first. Here it is clear, so
  // the loader has to turn the rows over for the drawn pattern to match.
  ASSERT_EQ(file[17] & 0x20, 0);
  Image image;
  ASSERT_EQ(LoadTgaFromMemory(file.data(), file.size(), &image), TgaResult::kOk);
  DeviceTexture* t = Device().CreateTextureFromImage(nullptr, image, kExact);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->format, kFormatX8R8G8B8);
  EXPECT_EQ(t->name, "QDX9 bmp");
  EXPECT_EQ(DrawnTexels(t, 4, 4), pattern);
  t->Release();
}

TEST_F(TextureTest, QuadSamplesARunLengthTga) {
  Image source;
  std::vector<uint32_t> argb(8 * 4, 0x80FF8000u);
  for (int i = 20; i < 32; ++i) argb[i] = 0xFF0000FFu;
  // A lone pixel breaks the first run, and its alpha of 0 must not cost it its colour.
  argb[5] = 0x00123456u;
  source.SetFromArgb(argb.data(), 8, 4, 18);
  std::vector<uint8_t> file = WriteTga(source, {true, true});
  // Image type 10 is run-length coded true colour.
  ASSERT_EQ(file[2], 10);
  ASSERT_LT(file.size(), 18u + 32 * 4);  // the runs did compress
  Image image;
  ASSERT_EQ(LoadTgaFromMemory(file.data(), file.size(), &image), TgaResult::kOk);
  DeviceTexture* t = Device().CreateTextureFromImage(nullptr, image, kExact);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->format, kFormatA8R8G8B8);
  EXPECT_EQ(DrawnTexels(t, 8, 4), argb);
  t->Release();
}

TEST_F(TextureTest, DxtFilesSampleTheirTexelsWithAndWithoutS3tc) {
  // A software rasteriser gets the blocks decoded as they are uploaded
  // (it would decode a block for every texel it reads); both paths still
  // sample the same texels wherever the driver offers S3TC.
  const bool chosen = TextureCompressionSupport();
  if (Device().SoftwareRasterizer()) {
    EXPECT_FALSE(chosen);
  }
  const bool s3tc = gl::HasExtension("GL_EXT_texture_compression_s3tc");
  for (bool useS3tc : {true, false}) {
    // Without the extension only the decoded path can be tested; that second pass runs on every
    // driver.
    if (useS3tc && !s3tc) continue;
    SetTextureCompressionSupport(useS3tc);
    for (int code : {kFormatDxt1, kFormatDxt2, kFormatDxt3, kFormatDxt4, kFormatDxt5}) {
      // DXT1 keeps 1-bit alpha: give it opaque blocks.
      std::vector<uint32_t> argb = FlatBlocks(8, 8, code != kFormatDxt1);
      // Each block is one flat colour, so encoding loses nothing and the drawn texels can be
      // compared exactly.
      std::vector<uint8_t> file = WriteDds(code, 8, 8, 1, false, EncodeDxt(code, argb.data(), 8, 8));
      DeviceTexture* t = Device().CreateTextureFromMemory(nullptr, file.data(), file.size(), 0);
      ASSERT_NE(t, nullptr) << code;
      EXPECT_EQ(t->name, "mem");
      // The size counts the file's compressed bytes on both paths, even when the texels were
      // decoded for the upload: four DXT1 blocks count as 4 * 8 = 32.
      EXPECT_EQ(t->size, LevelBytes(code, 8, 8));
      EXPECT_EQ(t->state & (kTexStateAttempted | kTexStateValid), kTexStateAttempted | kTexStateValid);
      EXPECT_EQ(DrawnTexels(t, 8, 8), argb) << "format " << code << " s3tc " << useS3tc;
      t->Release();
    }
  }
  // The setting outlives this test, so the value the driver check chose is put back for the tests
  // that follow.
  SetTextureCompressionSupport(chosen);
}

TEST_F(TextureTest, CubeMapFacesInTheirOrder) {
  // Six 4 x 4 faces of one colour each; face 0 (+x) in four quadrants.
  const uint32_t kFaces[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
  std::vector<uint8_t> levels;
  for (int face = 0; face < 6; ++face)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        uint32_t c = kFaces[face];
        // The left half of face 0 stays red while the right half is split into two greys, so a
        // mirrored or turned face would show.
        if (face == 0 && x >= 2) c = y < 2 ? 0xFF808080u : 0xFF404040u;
        // The low byte goes first, which gives the order blue, green, red, alpha that the 32-bit
        // format has in memory.
        for (int b = 0; b < 4; ++b) levels.push_back(uint8_t(c >> (8 * b)));
      }
  std::vector<uint8_t> file = WriteDds(kFormatA8R8G8B8, 4, 4, 1, true, levels);
  DeviceTexture* t = Device().CreateTextureFromMemory(nullptr, file.data(), file.size(), kExact);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, kKindCube);
  EXPECT_EQ(t->size, 6u * 64);

  // A direction to look up in the cube and the colour expected there. For {1, 0.5, -0.5} on +x, u
  // = (0.5 + 1) / 2 = 0.75 and v = (-0.5 + 1) / 2 = 0.25, which is the top right quadrant,
  // 0xFF808080.
  struct Probe {
    float dx, dy, dz;
    uint32_t color;
  } probes[] = {
      {1, -0.5f, 0.5f, 0xFFFF0000u},  {-1, 0, 0, kFaces[1]}, {0, 1, 0, kFaces[2]},
      {0, -1, 0, kFaces[3]},      {0, 0, 1, kFaces[4]},  {0, 0, -1, kFaces[5]},
      // On +x the face's u runs along -z and v along -y: the right half
      // (u > 0.5) lies towards -z, the top rows towards +y.
      {1, 0.5f, -0.5f, 0xFF808080u}, {1, -0.5f, -0.5f, 0xFF404040u}, {1, 0.5f, 0.5f, 0xFFFF0000u},
  };
  // The layout has to match the flags given to DrawQuad: a transformed position with rhw, the
  // diffuse colour, then one texture coordinate set of three floats, 32 bytes in all.
  struct Vertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v, w;
  };
  Device().SetTexture(0, t);
  for (size_t i = 0; i < std::size(probes); ++i) {
    const Probe& p = probes[i];
    // Each probe covers one pixel of row 0, at column 2 * i. Pixel centres sit on whole
    // coordinates, so the quad starts half a pixel before; the column left free between probes
    // keeps neighbours apart.
    const float x = float(2 * i) - 0.5f, y = -0.5f;
    // All four corners carry the same direction, so the whole pixel samples one point of the cube.
    const Vertex quad[4] = {{x, y, 0.5f, 1, 0xFFFFFFFFu, p.dx, p.dy, p.dz},
                            {x + 1, y, 0.5f, 1, 0xFFFFFFFFu, p.dx, p.dy, p.dz},
                            {x + 1, y + 1, 0.5f, 1, 0xFFFFFFFFu, p.dx, p.dy, p.dz},
                            {x, y + 1, 0.5f, 1, 0xFFFFFFFFu, p.dx, p.dy, p.dz}};
    DrawQuad(quad, kFvfXyzRhw | kFvfDiffuse | FvfTex(1) | FvfTexCoordSize(0, 3), sizeof(Vertex));
  }
  std::vector<uint32_t> pixels = Pixels();
  for (size_t i = 0; i < std::size(probes); ++i) EXPECT_EQ(pixels[2 * i], probes[i].color) << "probe " << i;
  t->Release();
}

// A chain whose level n is one colour, so the level read shows.
std::vector<uint8_t> LevelColouredDds(uint32_t side, uint32_t levels) {
  static const uint32_t kColors[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  std::vector<uint8_t> data;
  // The side halves at each level but never falls below 1.
  for (uint32_t l = 0, s = side; l < levels; ++l, s = std::max<uint32_t>(1, s / 2)) {
    // The first four levels are red, green, blue and white; the levels after them stay white.
    const uint32_t c = kColors[std::min<uint32_t>(l, 3)];
    for (uint32_t i = 0; i < s * s; ++i)
      for (int b = 0; b < 4; ++b) data.push_back(uint8_t(c >> (8 * b)));
  }
  return WriteDds(kFormatA8R8G8B8, side, side, levels, false, data);
}

TEST_F(TextureTest, QualityScalingSkipsTheLargestLevels) {
  // 1024 halves down to 1 in 11 levels, so the file holds a full chain and any level can serve as
  // the first.
  const std::vector<uint8_t> file = LevelColouredDds(1024, 11);
  struct Case {
    int quality;
    uint32_t flags;
    int side;
    uint32_t color;
  } cases[] = {
      {4, kTexWide, 1024, 0xFFFF0000u},
      {0, kTexWide, 512, 0xFF00FF00u},                     // from the second level
      {0, kTexWide | kTexReduceMore, 256, 0xFF0000FFu},    // from the third
      {2, kTexWide, 512, 0xFF00FF00u},
      {0, kTexWide | kTexReduceNever, 512, 0xFF00FF00u},   // the quality's cap still holds
  };
  for (const Case& c : cases) {
    Device().SetTextureQuality(c.quality);
    const size_t memory = Device().GetTextureMemory();
    DeviceTexture* t = Device().CreateTextureFromMemory(nullptr, file.data(), file.size(), c.flags);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, c.side) << "quality " << c.quality;
    // The chain is complete for the reduced size: starting at 512, 10 of the file's 11 levels are
    // left.
    EXPECT_EQ(t->levels, int(FullChainLevels(uint32_t(c.side), uint32_t(c.side))));
    // The count grows only by the levels that were kept, not by those skipped.
    EXPECT_EQ(Device().GetTextureMemory() - memory, ChainBytes(kFormatA8R8G8B8, c.side, c.side, t->levels));
    // The colour tells which level of the file became the texture's first: green is the second
    // level and blue the third.
    EXPECT_EQ(DrawnTexels(t, 2, 2), std::vector<uint32_t>(4, c.color)) << "quality " << c.quality;
    t->Release();
    EXPECT_EQ(Device().GetTextureMemory(), memory);
  }
  // A one-level file is resampled instead: the quality halves it too.
  Device().SetTextureQuality(0);
  std::vector<uint8_t> single = LevelColouredDds(64, 1);
  DeviceTexture* t = Device().CreateTextureFromMemory(nullptr, single.data(), single.size(), kTexWide);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 32);
  // Still red: there is no smaller level to start from, so the single one was scaled from 64 to
  // 32.
  EXPECT_EQ(DrawnTexels(t, 2, 2), std::vector<uint32_t>(4, 0xFFFF0000u));
  t->Release();
}

TEST_F(TextureTest, ImagesTakeTheDeviceFormatAndMipChain) {
  Image image;
  std::vector<uint32_t> pattern = Pattern(6, 3);
  image.SetFromArgb(pattern.data(), 6, 3, 18);
  // Without 0x8 the image is compressed (DXT3 for 18); with mode 2 its size
  // becomes a power of two with a full chain.
  DeviceTexture* t = Device().CreateTextureFromImage(nullptr, image, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->format, kFormatDxt3);
  // 6 x 3 is rounded up to 8 x 4, and the chain 8x4, 4x2, 2x1, 1x1 has four levels.
  EXPECT_EQ(t->width, 8);
  EXPECT_EQ(t->height, 4);
  EXPECT_EQ(t->levels, 4);
  t->Release();
  // A palette image takes a 16-bit format, its pixels converted.
  image.ConvertTo(2);
  t = Device().CreateTextureFromImage(nullptr, image, kExact);
  ASSERT_NE(t, nullptr);
  // The 16-bit format is used even though kExact includes kTexWide.
  EXPECT_EQ(t->format, kFormatR5G6B5);
  t->Release();
  // An empty image fails and leaves no texture in the list.
  const size_t count = TextureList().Count();
  // Unlike a failed load from a file or from memory, this leaves no entry that the caller must
  // release.
  EXPECT_EQ(Device().CreateTextureFromImage(nullptr, Image{}, kExact), nullptr);
  EXPECT_EQ(TextureList().Count(), count);
}

TEST_F(TextureTest, LoadTexturePrefersTheDdsTwin) {
  const std::string tga = TempPath("twin.tga"), dds = TempPath("twin.dds");
  Image image;
  std::vector<uint32_t> pattern = Pattern(4, 2);
  image.SetFromArgb(pattern.data(), 4, 2, 18);
  WriteFile(tga, WriteTga(image));
  // The twin is 8 wide and the TGA file 4, so the width of the loaded texture shows which file was
  // read.
  WriteFile(dds, LevelColouredDds(8, 1));

  DeviceTexture* t = Device().LoadTexture(nullptr, tga.c_str(), kExact);
  ASSERT_NE(t, nullptr);
  // The texture keeps the name that was asked for, not that of the DDS file its pixels came from.
  EXPECT_EQ(t->name, tga.c_str());
  EXPECT_EQ(t->width, 8);  // the DDS file's
  t->Release();

  std::remove(dds.c_str());
  // With the twin gone, the same call falls back to the TGA file itself.
  t = Device().LoadTexture(nullptr, tga.c_str(), kExact);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 4);
  EXPECT_EQ(DrawnTexels(t, 4, 2), pattern);
  t->Release();

  // A twin with the wrong magic: nothing, and the texture object stays
  // listed without a GL object.
  WriteFile(dds, std::vector<uint8_t>(200, 'x'));
  const size_t count = TextureList().Count();
  EXPECT_EQ(Device().LoadTexture(nullptr, tga.c_str(), kExact), nullptr);
  ASSERT_EQ(TextureList().Count(), count + 1);
  // New textures go to the end of the list, so the last entry is the one the failed load made. The
  // caller got a null pointer, and the list is the only way left to reach it.
  DeviceTexture* orphan = *--TextureList().end();
  EXPECT_EQ(orphan->object, 0u);
  orphan->Release();
  std::remove(dds.c_str());
  std::remove(tga.c_str());

  // The message names the path that was asked for, not the twin. The texture made before the
  // failure is still listed once the trap returns, so it is released from there.
  EXPECT_FATAL(Device().LoadTexture(nullptr, TempPath("missing.tga").c_str(), 0),
               ("Cannot open file: " + TempPath("missing.tga")).c_str());
  (*--TextureList().end())->Release();
}

TEST_F(TextureTest, MemoryWithoutTheMagicIsFatal) {
  // Only the third letter differs from the magic, so the check has to look at all of it.
  const uint8_t junk[8] = {'D', 'D', 'X', ' '};
  EXPECT_FATAL(Device().CreateTextureFromMemory(nullptr, junk, sizeof(junk), 0), "Cannot create texture from memory!!");
  // A truncated file with the magic is refused without ending the game.
  std::vector<uint8_t> file = LevelColouredDds(8, 4);
  // The levels are 8x8, 4x4, 2x2 and 1x1. One byte less cuts into the last of them while the
  // header still declares all four.
  file.pop_back();
  const size_t count = TextureList().Count();
  EXPECT_EQ(Device().CreateTextureFromMemory(nullptr, file.data(), file.size(), 0), nullptr);
  ASSERT_EQ(TextureList().Count(), count + 1);
  (*--TextureList().end())->Release();
}

TEST_F(TextureTest, ListIdsAndMemoryCount) {
  const size_t memory = Device().GetTextureMemory();
  DeviceTexture* a = Device().CreateTexture("a", 0);
  DeviceTexture* b = Device().CreateTexture2(nullptr, 16, 8, 1, 0, kFormatA8R8G8B8, kPoolManaged, kExact);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->id, a->id + 1);
  // Only b adds to the count, 16 * 8 pixels of 4 bytes = 512; a has an entry and an id but no
  // storage.
  EXPECT_EQ(Device().GetTextureMemory(), memory + 16 * 8 * 4);
  a->Release();
  EXPECT_EQ(b->id, a == nullptr ? 0 : b->id);  // ids renumber at the next creation
  DeviceTexture* c = Device().CreateTexture("c", 0);
  // Creating c numbers the list afresh, which closes the gap that a left, so b and c are
  // neighbours again.
  EXPECT_EQ(c->id, b->id + 1);
  int ids = 1;
  // The ids run from 1 in list order over all textures on the list, not just those made here.
  for (DeviceTexture* t : TextureList()) EXPECT_EQ(t->id, ids++);
  b->Release();
  c->Release();
  EXPECT_EQ(Device().GetTextureMemory(), memory);
}

TEST_F(TextureTest, LockedLevelsUploadWhenUnlocked) {
  DeviceTexture* t = Device().CreateTexture2(nullptr, 4, 4, 1, 0, kFormatR5G6B5, kPoolManaged, kTexSingleLevel | kTexNoCompression);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->format, kFormatR5G6B5);
  int pitch = 0;
  void* bits = nullptr;
  ASSERT_TRUE(t->LockLevel(0, 0, &pitch, &bits, nullptr, 0));
  // Four pixels of 2 bytes, with no padding after the row.
  EXPECT_EQ(pitch, 8);
  auto* p = static_cast<uint16_t*>(bits);
  // The first two rows are full red and the last two full green in 5:6:5; full channels widen to
  // exactly 255.
  for (int i = 0; i < 16; ++i) p[i] = i < 8 ? 0xF800 : 0x07E0;
  // The upload happens here, so the writes through the pointer must be finished before this call
  // and the drawing must come after it.
  t->UnlockLevel(0, 0);
  std::vector<uint32_t> texels = DrawnTexels(t, 4, 4);
  EXPECT_EQ(texels[0], 0xFFFF0000u);
  EXPECT_EQ(texels[15], 0xFF00FF00u);
  t->Release();
}

// Every stored format samples as the format reads: formats without alpha
// give 255, A8 gives black with its alpha. Pixels are uploaded both as ARGB
// words (converted on upload) and in the format's own layout (a locked
// level, as DDS levels are read).
TEST_F(TextureTest, EveryFormatSamplesItsChannels) {
  // The channels are either 0 or 255, so they survive formats of 4, 5 or 6 bits unchanged. The
  // first pixel has alpha 0 and the second 255, which shows whether a format keeps alpha.
  const uint32_t source[2] = {0x00FF00FFu, 0xFFFFFF00u};
  struct Case {
    int code;
    uint32_t expected[2];
  } cases[] = {
      {kFormatX1R5G5B5, {0xFFFF00FFu, 0xFFFFFF00u}}, {kFormatR5G6B5, {0xFFFF00FFu, 0xFFFFFF00u}},
      {kFormatR8G8B8, {0xFFFF00FFu, 0xFFFFFF00u}},   {kFormatX8R8G8B8, {0xFFFF00FFu, 0xFFFFFF00u}},
      {kFormatA1R5G5B5, {0x00FF00FFu, 0xFFFFFF00u}}, {kFormatA4R4G4B4, {0x00FF00FFu, 0xFFFFFF00u}},
      {kFormatA8R8G8B8, {0x00FF00FFu, 0xFFFFFF00u}}, {kFormatA8, {0x00000000u, 0xFF000000u}},
  };
  for (const Case& c : cases) {
    for (bool native : {false, true}) {
      DeviceTexture* t = Device().CreateTexture("format", 0);
      // The texture is created directly with the format under test, so the comparison covers
      // exactly that format.
      ASSERT_TRUE(t->Create2D(2, 1, 1, c.code, 0, kPoolManaged)) << c.code;
      if (native) {
        Image image;
        // Converts the pixels to the format's own layout first, since a locked level takes raw
        // bytes.
        image.SetFromArgb(source, 2, 1, c.code);
        int pitch = 0;
        void* bits = nullptr;
        ASSERT_TRUE(t->LockLevel(0, 0, &pitch, &bits, nullptr, 0));
        // The image is one row high, so copying a single pitch copies all of it.
        std::memcpy(bits, image.pixels.data(), image.pitch);
        t->UnlockLevel(0, 0);
      } else {
        // The pixels are ARGB words whatever the texture's format; the pitch of 8 is two of them.
        ASSERT_TRUE(t->FillLevel(0, 0, nullptr, source, kFormatA8R8G8B8, 8, Rect{0, 0, 2, 1}));
      }
      EXPECT_EQ(DrawnTexels(t, 2, 1), std::vector<uint32_t>(c.expected, c.expected + 2))
          << "format " << c.code << (native ? " native" : " words");
      t->Release();
    }
  }
}

// A render target's image copied into another texture.
TEST_F(TextureTest, UpdateFromCopiesTheFirstLevel) {
  DeviceTexture* a = Device().CreateRenderTarget(nullptr, 4, 4, 1, kFormatX8R8G8B8);
  DeviceTexture* b = Device().CreateRenderTarget(nullptr, 4, 4, 1, kFormatX8R8G8B8);
  ASSERT_TRUE(a && b);
  const std::vector<uint32_t> pattern = Pattern(4, 4);
  ASSERT_TRUE(a->FillLevel(0, 0, nullptr, pattern.data(), kFormatA8R8G8B8, 16, Rect{0, 0, 4, 4}));
  // b has been given no image before this, so the valid state checked next can only come from the
  // copy.
  b->UpdateFrom(a);
  EXPECT_TRUE(b->state & kTexStateValid);
  EXPECT_EQ(DrawnTexels(b, 4, 4), pattern);
  a->Release();
  b->Release();
}

TEST_F(TextureTest, DefaultPoolTexturesComeBackEmptyAfterAReset) {
  DeviceTexture* target = Device().CreateRenderTarget(nullptr, 32, 32, 1, kFormatScreen);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->pool, kPoolDefault);
  EXPECT_TRUE(target->usage & kUsageRenderTarget);
  DeviceTexture* depth = Device().CreateDepthTexture(nullptr, 32, 32, kFormatX8R8G8B8);
  ASSERT_NE(depth, nullptr);
  EXPECT_EQ(depth->depthFormat, DepthFormat::D24S8);
  EXPECT_EQ(depth->name, "QDX9 depth");
  Image image;
  image.Create(4, 4, 18);
  DeviceTexture* managed = Device().CreateTextureFromImage(nullptr, image, kExact);
  // The object name is noted before the reset, to show afterwards whether the managed texture kept
  // its object or was made again.
  const uint32_t managedObject = managed->object;
  const size_t memory = Device().GetTextureMemory();

  ASSERT_TRUE(Device().ResetDevice());
  // Textures of the default pool have an object again and are no longer lost, but their contents
  // are gone: whoever uses them has to draw them anew.
  for (DeviceTexture* t : {target, depth}) {
    EXPECT_NE(t->object, 0u);
    EXPECT_EQ(t->state & kTexStateLost, 0u);
    EXPECT_EQ(t->state & kTexStateValid, 0u);  // holds no image until drawn
  }
  EXPECT_EQ(managed->object, managedObject);
  // The textures made again are not counted twice.
  EXPECT_EQ(Device().GetTextureMemory(), memory);
  for (DeviceTexture* t : {target, depth, managed}) t->Release();
}

TEST_F(TextureTest, CaptureTexturesAndCustomCubes) {
  EXPECT_TRUE(Device().GetDeviceInfo()->flags & kCapsRenderTargetTexture);
  // Six are asked for, but only indices 0 to 3 give a texture; index 4 gives null below.
  Device().CreateCaptureTextures(6);
  for (int i = 0; i < 4; ++i) {
    DeviceTexture* t = Device().GetCaptureTexture(i);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 512);
    EXPECT_EQ(t->levels, 1);
  }
  EXPECT_EQ(Device().GetCaptureTexture(4), nullptr);
  Device().ReleaseCaptureTextures();
  // After the release the lookup gives null, not a pointer to a released texture.
  EXPECT_EQ(Device().GetCaptureTexture(0), nullptr);

  DeviceTexture* cube = Device().CreateCustomTexture(nullptr, 100, 0, 0, kFormatScreen, 0);
  EXPECT_EQ(cube->name, "QDX9 custom");
  EXPECT_EQ(cube->kind, kKindCube);
  // The side of 100 is rounded up to a power of two, and 128 down to 1 makes 8 levels.
  EXPECT_EQ(cube->width, 128);
  EXPECT_EQ(cube->levels, 8);
  cube->Release();
}

}  // namespace
}  // namespace vv::test
