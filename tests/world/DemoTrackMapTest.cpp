// The HUD map pictures of the demo tracks: the database's corners are the
// ones the picture was drawn for, the picture is the track seen from above
// (the road light where the centre line runs, dark away from it), and the
// shared mask and icons have their shapes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DemoTrack.h"
#include "DemoTrackMap.h"
#include "TestPaths.h"
#include "core/PropertyDb.h"
#include "core/PropertyDbFile.h"
#include "core/QfsManager.h"
#include "render/Image.h"
#include "render/TgaFile.h"

namespace vv {
namespace {

using namespace demo;

struct MapCase {
  const char* source;
  bool stunt;
  const char* table;
};

std::string ReadSource(const std::string& name) {
  const char* root = std::getenv("VELVANE_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/demo/tracks/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DemoTrackMap : public ::testing::TestWithParam<MapCase> {
 protected:
  void SetUp() override {
    const std::string base = GetParam().stunt ? ReadSource("arena1.lua") + "\n" + ReadSource("stunt_base.lua") : "";
    DemoTrackSource source;
    std::string error;
    ASSERT_TRUE(ParseDemoTrackSource(ReadSource(GetParam().source), source, error, base)) << error;
    ASSERT_TRUE(BuildDemoTrack(source, track, error)) << error;
  }
  DemoTrack track;
};

TEST_P(DemoTrackMap, TheDatabaseCornersAreThePictures) {
  MountArchive(VELVANE_DEMO_ARCHIVE);
  LoadBinaryDatabase(kPropertyDbPath);
  Vector3 topLeft, bottomRight;
  DemoTrackMapCorners(track, topLeft, bottomRight);
  PropertyDb* table = GetPropertyDb()->FindTable(GetParam().table, false);
  ASSERT_NE(table, nullptr);
  float a[3], b[3];
  table->GetVector3(a, "MapTopLeft");
  table->GetVector3(b, "MapBottomRight");
  EXPECT_EQ(a[0], topLeft.x);
  EXPECT_EQ(a[2], topLeft.z);
  EXPECT_EQ(b[0], bottomRight.x);
  EXPECT_EQ(b[2], bottomRight.z);
  EXPECT_EQ(bottomRight.x - topLeft.x, topLeft.z - bottomRight.z) << "a square picture";
  FreePropertyDb();
  MountArchive(nullptr);
}

// Every point of the ground lies inside the picture; on a loop the centre
// line is drawn light and the rest mostly dark.
TEST_P(DemoTrackMap, ThePictureIsTheGroundFromAbove) {
  Vector3 topLeft, bottomRight;
  DemoTrackMapCorners(track, topLeft, bottomRight);
  for (const auto& v : track.collision.vertices) {
    ASSERT_GT(v.position.x, topLeft.x);
    ASSERT_LT(v.position.x, bottomRight.x);
    ASSERT_LT(v.position.z, topLeft.z);
    ASSERT_GT(v.position.z, bottomRight.z);
  }
  if (track.centre.empty()) return;
  const std::vector<uint32_t> pixels = DemoTrackMapPixels(track);
  const float perMetre = float(kDemoTrackMapSide) / (bottomRight.x - topLeft.x);
  auto brightness = [&](const Vector3& p) {
    const auto column = size_t((p.x - topLeft.x) * perMetre), row = size_t((topLeft.z - p.z) * perMetre);
    const uint32_t c = pixels[row * kDemoTrackMapSide + column];
    return int((c >> 16 & 255) + (c >> 8 & 255) + (c & 255)) / 3;
  };
  int light = 0;
  for (const Vector3& c : track.centre) light += brightness(c) > 160;
  EXPECT_GT(light, int(track.centre.size() * 9 / 10));
  // Away from the road the picture is dark: its corner, and most of it.
  EXPECT_LT(brightness({topLeft.x + 0.5f, 0.0f, topLeft.z - 0.5f}), 80);
  size_t lit = 0;
  for (uint32_t c : pixels) lit += int((c >> 16 & 255) + (c >> 8 & 255) + (c & 255)) / 3 > 160;
  EXPECT_LT(lit, pixels.size() / 4);
}

INSTANTIATE_TEST_SUITE_P(Tracks, DemoTrackMap,
                         ::testing::Values(MapCase{"demo1.lua", false, "Data.Track.Demo.Demo1"},
                                           MapCase{"hills1.lua", false, "Data.Track.Hills.Hills1"},
                                           MapCase{"sprint1.lua", false, "Data.Track.Demo.Sprint1"},
                                           MapCase{"arena1.lua", false, "Data.Track.Arena.Arena1"},
                                           MapCase{"stunt1.lua", true, "Data.Track.Stunt.Stunt1"},
                                           MapCase{"stunt_soccer.lua", true, "Data.Track.Stunt.Soccer"}));

// The mask: opaque white in the middle, transparent in the corners, soft
// between. The icons: the own car's arrow at the top left, the others' at
// the top right, their fronts up; the lower half empty.
TEST(DemoMinimapImages, TheMaskIsADiscAndTheIconsPointUp) {
  const auto images = MinimapImages();
  ASSERT_EQ(images.size(), 2u);
  struct Pixels {
    uint32_t width = 0;
    std::vector<uint32_t> argb;
  } mask, icons;
  for (auto [file, out] : {std::pair{&images[0], &mask}, std::pair{&images[1], &icons}}) {
    Image image;
    ASSERT_EQ(LoadTgaFromMemory(file->second.data(), file->second.size(), &image), TgaResult::kOk) << file->first;
    out->width = image.width;
    out->argb = image.ConvertToArgb();
  }
  auto alpha = [](const Pixels& p, uint32_t x, uint32_t y) { return p.argb[size_t(y) * p.width + x] >> 24; };
  EXPECT_EQ(alpha(mask, 64, 64), 255u);
  EXPECT_EQ(mask.argb[64 * 128 + 64] & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(alpha(mask, 0, 0), 0u);
  EXPECT_EQ(alpha(mask, 127, 64), 0u);
  const uint32_t rim = alpha(mask, 124, 64);
  EXPECT_TRUE(rim > 0 && rim < 255) << rim;
  for (uint32_t left : {0u, 32u}) {
    EXPECT_GT(alpha(icons, left + 16, 16), 200u);
    EXPECT_GT(alpha(icons, left + 16, 6), alpha(icons, left + 6, 6)) << "the front is narrow";
    EXPECT_EQ(alpha(icons, left + 16, 48), 0u);
  }
  EXPECT_EQ(alpha(icons, 16, 27), 0u) << "the own arrow's notch";
  EXPECT_GT(alpha(icons, 48, 27), 200u);
}

}  // namespace
}  // namespace vv
