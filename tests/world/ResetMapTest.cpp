#include <gtest/gtest.h>

#include <string>

#include "FatalTrap.h"
#include "TempDir.h"
#include "world/ResetMap.h"

namespace vv {
namespace {

TEST(ResetMap, WithoutAFileEveryLookupIsZero) {
  test::TempDir dir;
  ResetMap map;
  map.Load(dir.Path() + "/data");
  EXPECT_EQ(map.scale[0], 0.128f);
  EXPECT_EQ(map.scale[1], -0.128f);
  for (const Vector3& p : {Vector3{0, 0, 0}, Vector3{-999, 0, 999}, Vector3{500, 3, -200}, Vector3{5000, 0, 0}})
    EXPECT_EQ(map.Lookup(p), 0);
}

// A map over x 0..256 and z 0..-512 (rows run towards -z): one cell is 1 m
// by 2 m. Cell (column c, row r) holds (c + r) % 16.
class SmallMap : public ::testing::Test {
 protected:
  SmallMap() {
    for (int c = 0; c < 65536; ++c) {
      const int v = (c % 256 + c / 256) % 16;
      cells[c / 2] |= uint8_t(c % 2 ? v << 4 : v);
    }
    std::string error;
    EXPECT_TRUE(map.Set(topLeft, bottomRight, cells, error)) << error;
  }
  static int Expected(int column, int row) { return (column + row) % 16; }

  float topLeft[2] = {0.0f, 0.0f};
  float bottomRight[2] = {256.0f, -512.0f};
  uint8_t cells[ResetMap::kCellBytes] = {};
  ResetMap map;
};

TEST_F(SmallMap, NegativeZScaleRunsRowsTowardsTheBottomRightCorner) {
  EXPECT_EQ(map.scale[1], -0.5f);
  struct Case {
    Vector3 p;
    int column, row;
  } cases[] = {
      {{0.5f, 0, -0.5f}, 0, 0},     {{1.5f, 0, -0.5f}, 1, 0},        // even column low nibble, odd high
      {{0.5f, 0, -2.5f}, 0, 1},     {{255.9f, 0, -511.9f}, 255, 255},
      {{100.2f, 7, -301.0f}, 100, 150},
  };
  for (const Case& c : cases) EXPECT_EQ(map.Lookup(c.p), Expected(c.column, c.row)) << c.p.x << " " << c.p.z;
}

TEST_F(SmallMap, PointsOnOrBeyondTheEdgesGiveZero) {
  // Exactly 256 would otherwise read the first cell of the next row.
  for (const Vector3& p : {Vector3{256.0f, 0, -10.0f}, Vector3{10.0f, 0, -512.0f}, Vector3{-0.01f, 0, -10.0f},
                           Vector3{10.0f, 0, 0.01f}, Vector3{256.01f, 0, -10.0f}, Vector3{10.0f, 0, -512.01f},
                           Vector3{NAN, 0, -10.0f}})
    EXPECT_EQ(map.Lookup(p), 0) << p.x << " " << p.z;
  EXPECT_EQ(map.Lookup({0.0f, 0, 0.0f}), Expected(0, 0));
}

TEST_F(SmallMap, CornersSpanningNoAreaAreRefused) {
  std::string error;
  const float flatX[2] = {5.0f, -512.0f};
  const float flatZ[2] = {256.0f, 0.0f};
  EXPECT_FALSE(map.Set(topLeft, flatZ, cells, error));
  EXPECT_FALSE(map.Set(flatX, flatX, cells, error));
  EXPECT_EQ(map.scale[1], -0.5f);  // unchanged
}

class ResetMapFiles : public ::testing::Test {
 protected:
  void Write(size_t size, const char* corners) {
    dir.Write("data/resetmap.4b", std::string(size, '\x21'));
    dir.Write("data/resetmap.qed", corners);
  }
  test::TempDir dir;
  ResetMap map;
};

TEST_F(ResetMapFiles, LoadsCellsAndCorners) {
  Write(ResetMap::kCellBytes, "ResetMapTopLeft = {-100, 50}\nResetMapBottomRight = {156, -206}\n");
  map.Load(dir.Path() + "/data");
  EXPECT_EQ(map.topLeft[0], -100.0f);
  EXPECT_EQ(map.bottomRight[1], -206.0f);
  EXPECT_EQ(map.scale[0], 1.0f);
  EXPECT_EQ(map.scale[1], -1.0f);
  EXPECT_EQ(map.Lookup({-99.5f, 0, 49.5f}), 1);
  EXPECT_EQ(map.Lookup({-98.5f, 0, 49.5f}), 2);
}

TEST_F(ResetMapFiles, DamagedFilesAreFatalNamingThem) {
  const std::string folder = dir.Path() + "/data";
  for (size_t size : {size_t(0), ResetMap::kCellBytes - 1, ResetMap::kCellBytes + 1}) {
    Write(size, "ResetMapTopLeft = {0, 0}\nResetMapBottomRight = {1, 1}\n");
    EXPECT_FATAL(map.Load(folder), "Damaged reset map '" + folder + "/resetmap.4b': " + std::to_string(size) + " bytes");
  }
  Write(ResetMap::kCellBytes, "ResetMapTopLeft = {10, 0}\nResetMapBottomRight = {10, -5}\n");
  EXPECT_FATAL(map.Load(folder), "Damaged reset map '" + folder + "/resetmap.qed': the corners span no area");
  Write(ResetMap::kCellBytes, "-- no corners\n");
  EXPECT_FATAL(map.Load(folder), "Damaged reset map '" + folder + "/resetmap.qed': the corners span no area");
}

}  // namespace
}  // namespace vv
