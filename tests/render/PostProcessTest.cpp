// Post-processing parameters and the colour remap.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <vector>

#include "RenderFixture.h"
#include "core/PropertyDb.h"
#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"
#include "render/DeviceTexture.h"
#include "render/Image.h"
#include "render/PostProcess.h"
#include "render/TgaFile.h"

namespace vv::test {
namespace {

TEST(PostParams, BloomGainAndColour) {
  struct Case {
    float t, s, gain;
  } cases[] = {{0.5f, 2, 4}, {0, 3, 3}, {0.75f, 1, 4}, {1, 2, 2}, {1.5f, 2, 2}};
  const float color[4] = {1, 0.5f, 0.25f, 1};
  for (const Case& c : cases) {
    PostParams p;
    p.SetBloom(true, c.t, c.s, color, 2);
    EXPECT_EQ(p.gain, c.gain) << c.t;
    EXPECT_EQ(p.threshold, c.t);
    EXPECT_TRUE(p.fourTap);
    EXPECT_EQ(p.bloomColor[1], 1.0f);
    EXPECT_EQ(p.bloomColor[2], 0.5f);
  }
}

TEST(PostParams, ColorLevelsStayWithinTheirFour) {
  PostParams p;
  p.colorA[0] = 7;
  const float six[6] = {128, 64, 32, 0, 256, 512};
  p.SetColorLevels(6, six);
  EXPECT_EQ(p.levels[0], 1.0f);
  EXPECT_EQ(p.levels[1], 0.5f);
  EXPECT_EQ(p.levels[3], 0.0f);
  EXPECT_EQ(p.colorA[0], 7.0f);   // the values past four went nowhere
  const float one[1] = {0};
  p.SetColorLevels(1, one);
  EXPECT_EQ(p.levels[0], 0.0f);   // the opacity of the radial overlay
  EXPECT_EQ(p.levels[1], 0.5f);
  p.SetColorLevels(-3, six);
  EXPECT_EQ(p.levels[0], 0.0f);
}

TEST(PostParams, ColorRemapFromColoursAndTables) {
  PostParams p;
  uint32_t remap[256];
  p.BuildColorRemap(remap);
  for (uint32_t w : remap) ASSERT_EQ(w, 0x80808080u);   // all factors 0: grey
  // c = 0.5 of a table whose entry i is i / 255 in every channel, minus
  // a = ... : v = 128 + 255 (0.5 TA[i]) clamps at 255.
  for (int i = 0; i < 256; ++i)
    for (float& ch : p.tableA[i]) ch = float(i) / 255.0f;
  const float a[4] = {0.25f, 0, 0, 0}, b[4] = {0, 0.25f, 0, 0};
  p.SetPostColors(a, b, 1, 1, 0.5f, 0);
  p.BuildColorRemap(remap);
  // Entry 0: red 128 + 63.75, green 128 - 63.75, blue and alpha 128.
  EXPECT_EQ(remap[0], 0x80C04080u);
  // Entry 255: red 128 + 63.75 + 127.5 -> 255; green 128 - 63.75 + 127.5.
  EXPECT_EQ(remap[255], 0xFFFFC0FFu);
  // Colours of the data that are no number, or out of all range, still
  // give channels of 0 to 255 (NaN gives 0).
  const float odd[4] = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f, 0};
  p.SetPostColors(odd, b, 1, 1, 0.5f, 0);
  p.BuildColorRemap(remap);
  EXPECT_EQ(remap[0], 0x8000FF00u);
}

using PostRemapTest = ShadedTest;

TEST_F(PostRemapTest, TablesFromImagesAndUploadsOnlyOnChange) {
  std::vector<uint32_t> argb(16 * 16);
  for (int i = 0; i < 256; ++i) argb[size_t(i)] = 0xFF000000u | uint32_t(i) << 16;
  Image image;
  image.SetFromArgb(argb.data(), 16, 16, 18);
  const std::vector<uint8_t> tga = WriteTga(image);
  const std::string file = TempPath("remap.tga");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(tga.data()), long(tga.size()));

  ColorRemapTexture* remap = Device().EnablePostRemap();
  ASSERT_NE(remap, nullptr);
  ASSERT_NE(remap->Texture(), nullptr);
  EXPECT_EQ(remap->Texture()->width, 256);
  EXPECT_EQ(remap->Texture()->height, 1);
  EXPECT_FALSE(remap->Update(Device(), Device().PostParameters()));   // unchanged: not uploaded

  Device().LoadColorRemap(file.c_str(), file.c_str());
  const PostParams& p = Device().PostParameters();
  EXPECT_EQ(p.tableA[255][0], 1.0f);
  EXPECT_EQ(p.tableA[1][0], 1.0f / 255);
  EXPECT_EQ(p.tableB[1][1], 0.0f);
  EXPECT_EQ(p.tableB[1][3], 1.0f);
  const float zero[4] = {0, 0, 0, 0};
  Device().SetPostColors(zero, zero, 0, 0, 1, 0);
  EXPECT_FALSE(remap->Update(Device(), p));   // SetPostColors uploaded it
  std::remove(file.c_str());
  Device().SetPostColors(zero, zero, 0, 0, 0, 0);
}

}  // namespace
}  // namespace vv::test

namespace vv::test {
namespace {

// The settings take what the table has and keep the rest.
TEST(PostSettings, MapsTheTableOverTheDefaults) {
  DbTable root;
  std::string error;
  ASSERT_TRUE(ParsePropertyDbSource("Data = { Effect = { PostProcess = { BloomPasses = int(5), ColorFilter = true,\n"
                                    "  RadialBlurZoomCenter = float{0.25, 0.75}, RadialBlurStrength = float(0.5) } } }\n",
                                    &root, &error))
      << error;
  std::vector<uint8_t> image;
  ASSERT_TRUE(WritePropertyDb(root, &image, &error)) << error;
  ASSERT_TRUE(LoadPropertyDbImage(image, &error)) << error;
  PostSettings s;
  ASSERT_TRUE(GetPropertyDb()->HasTable(kPostProcessTable));
  s.Map(GetPropertyDb()->GetTable(kPostProcessTable));
  EXPECT_EQ(s.bloomPasses, 5);
  EXPECT_TRUE(s.colorFilter);
  EXPECT_EQ(s.radialBlurZoomCenter[0], 0.25f);
  EXPECT_EQ(s.radialBlurZoomCenter[1], 0.75f);
  EXPECT_EQ(s.radialBlurStrength, 0.5f);
  EXPECT_EQ(s.radialBlurPasses, 2);
  EXPECT_EQ(s.radialBlurZoomStart, 0.97f);
  EXPECT_FALSE(s.bloomDisable);
  FreePropertyDb();
}

}  // namespace
}  // namespace vv::test
