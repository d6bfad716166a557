/*
 * Checks that a world position finds its cell in a grid of 256 by 256 four-bit values, and the
 * road heights stored for that cell. Corners and packed cells enter through Set from memory or
 * through Load from a folder. They give a signed scale in cells per metre, which turns x and z
 * into a column and a row. TwoRoads supplies heights that EncodeHeights turns into bytes, fed to
 * SetHeights directly or by way of a file. Set and SetHeights report bad input by returning false
 * with an error, while Load treats damaged cells or corners as fatal and only drops damaged
 * heights.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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
  // Packs two cells to a byte, the even column in the low nibble. Cell 257 is column 1, row 1 and
  // holds 2, so byte 128 gets 0x20. The OR relies on the array starting at zero.
  SmallMap() {
    for (int c = 0; c < 65536; ++c) {
      const int v = (c % 256 + c / 256) % 16;
      cells[c / 2] |= uint8_t(c % 2 ? v << 4 : v);
    }
    std::string error;
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and GoogleTest
    // does not allow that in a constructor.
    EXPECT_TRUE(map.Set(topLeft, bottomRight, cells, error)) << error;
  }
  // Must stay the same formula as the constructor's fill, which works from the flat index instead.
  static int Expected(int column, int row) { return (column + row) % 16; }

  float topLeft[2] = {0.0f, 0.0f};
  float bottomRight[2] = {256.0f, -512.0f};
  uint8_t cells[ResetMap::kCellBytes] = {};
  ResetMap map;
};

// The z scale is 256 rows over -512 m. For the last case, -301 x -0.5 = 150.5 gives row 150, and
// with column 100 the cell holds 250 % 16 = 10. The y of 7 plays no part.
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

// Most of these points would read a nonzero cell if merely truncated: x = -0.01 would become
// column 0 of row 5, which holds 5. At z = -512 the row would be 256, past the end of the cells.
// NaN fails every ordered comparison, so a test for being outside has to catch it too.
TEST_F(SmallMap, PointsOnOrBeyondTheEdgesGiveZero) {
  // Exactly 256 would otherwise read the first cell of the next row.
  for (const Vector3& p : {Vector3{256.0f, 0, -10.0f}, Vector3{10.0f, 0, -512.0f}, Vector3{-0.01f, 0, -10.0f},
                           Vector3{10.0f, 0, 0.01f}, Vector3{256.01f, 0, -10.0f}, Vector3{10.0f, 0, -512.01f},
                           Vector3{NAN, 0, -10.0f}})
    EXPECT_EQ(map.Lookup(p), 0) << p.x << " " << p.z;
  EXPECT_EQ(map.Lookup({0.0f, 0, 0.0f}), Expected(0, 0));
}

// The first call has both corners at z = 0 and the second passes one corner twice, so a scale
// would divide by zero.
TEST_F(SmallMap, CornersSpanningNoAreaAreRefused) {
  std::string error;
  const float flatX[2] = {5.0f, -512.0f};
  const float flatZ[2] = {256.0f, 0.0f};
  EXPECT_FALSE(map.Set(topLeft, flatZ, cells, error));
  EXPECT_FALSE(map.Set(flatX, flatX, cells, error));
  EXPECT_EQ(map.scale[1], -0.5f);  // unchanged
}

// Road heights over the small map: cell (0, 0) under a bridge (two roads),
// cell (5, 3) one road.
std::vector<std::vector<float>> TwoRoads() {
  // One list per cell, row by row, so cell (5, 3) is index 3 x 256 + 5 = 773. Heights within a
  // cell must rise, or SetHeights refuses them.
  std::vector<std::vector<float>> heights(size_t(ResetMap::kCellsPerRow) * ResetMap::kCellsPerRow);
  heights[0] = {0.5f, 8.25f};
  heights[3 * 256 + 5] = {-2.0f};
  return heights;
}

TEST_F(SmallMap, RoadHeightsComeBackPerCellAndNoneElsewhere) {
  EXPECT_TRUE(map.Heights({0.5f, 0, -0.5f}).empty());  // before any are set
  const std::vector<uint8_t> bytes = ResetMap::EncodeHeights(TwoRoads());
  std::string error;
  ASSERT_TRUE(map.SetHeights(bytes.data(), bytes.size(), error)) << error;
  const auto bridge = map.Heights({0.5f, 0, -0.5f});
  // Fatal on a mismatch, since the lines below index into the list.
  ASSERT_EQ(bridge.size(), 2u);
  EXPECT_EQ(bridge[0], 0.5f);
  EXPECT_EQ(bridge[1], 8.25f);
  // A cell is 2 m deep here, so z = -7 gives 3.5 and row 3. The height of 100 does not affect
  // which cell is found.
  const auto one = map.Heights({5.5f, 100, -7.0f});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], -2.0f);
  for (const Vector3& p : {Vector3{1.5f, 0, -0.5f}, Vector3{256.0f, 0, -1.0f}, Vector3{NAN, 0, -1.0f}})
    EXPECT_TRUE(map.Heights(p).empty()) << p.x << " " << p.z;
}

TEST_F(SmallMap, DamagedRoadHeightsAreRefusedAndTheOldOnesKept) {
  const std::vector<uint8_t> good = ResetMap::EncodeHeights(TwoRoads());
  std::string error;
  ASSERT_TRUE(map.SetHeights(good.data(), good.size(), error));
  const auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  // The heights follow an 8-byte header, whose second half is the little-endian total, and one
  // count byte per cell. Here the counts are 2 and 1, so three 4-byte floats follow. Setting the
  // count of cell 1 to 1 makes the sum 4, while the 9 in cell 7 must be reported as over the limit
  // before the sum is compared.
  const size_t heightsAt = 8 + 65536;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* error;
  } cases[] = {
      {"wrong magic", [](auto& b) { b[0] = 'X'; }, "not a height file"},
      {"cut short", [](auto& b) { b.resize(100); }, "not a height file"},
      {"a height missing", [](auto& b) { b.pop_back(); }, "its size does not match its 3 heights"},
      {"a huge count", [&](auto& b) { put32(b, 4, 0xFFFFFFFFu); }, "its size does not match its 4294967295 heights"},
      {"counts summing past the total", [](auto& b) { b[8 + 1] = 1; }, "its cells hold 4 heights, not 3"},
      {"a cell over the limit", [](auto& b) { b[8 + 7] = 9; }, "cell 7 has 9 heights"},
      {"a NaN height", [&](auto& b) { put32(b, heightsAt, 0x7FC00000u); }, "height 0 is out of range"},
      {"an endless height", [&](auto& b) { put32(b, heightsAt + 4, 0x7F800000u); }, "height 1 is out of range"},
      {"heights falling", [&](auto& b) { put32(b, heightsAt, 0x41200000u); }, "the heights of cell 0 do not rise"},
  };
  for (const Case& c : cases) {
    // A fresh copy each time, so that each case has a single kind of damage.
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    error.clear();
    EXPECT_FALSE(map.SetHeights(bytes.data(), bytes.size(), error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(map.Heights({0.5f, 0, -0.5f}).size(), 2u) << c.what;
  }
}

class ResetMapFiles : public ::testing::Test {
 protected:
  // Every byte is 0x21, so even columns hold 1 and odd columns hold 2.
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
  // Half a metre in from the top left corner is column 0, row 0; one metre further along x is
  // column 1, the high nibble.
  EXPECT_EQ(map.Lookup({-99.5f, 0, 49.5f}), 1);
  EXPECT_EQ(map.Lookup({-98.5f, 0, 49.5f}), 2);
}

TEST_F(ResetMapFiles, DamagedFilesAreFatalNamingThem) {
  const std::string folder = dir.Path() + "/data";
  // The size must match exactly. An empty file counts as damaged, unlike an absent one.
  for (size_t size : {size_t(0), ResetMap::kCellBytes - 1, ResetMap::kCellBytes + 1}) {
    Write(size, "ResetMapTopLeft = {0, 0}\nResetMapBottomRight = {1, 1}\n");
    EXPECT_FATAL(map.Load(folder), "Damaged reset map '" + folder + "/resetmap.4b': " + std::to_string(size) + " bytes");
  }
  Write(ResetMap::kCellBytes, "ResetMapTopLeft = {10, 0}\nResetMapBottomRight = {10, -5}\n");
  EXPECT_FATAL(map.Load(folder), "Damaged reset map '" + folder + "/resetmap.qed': the corners span no area");
  // Corners that the text does not give end in the same error as corners with equal x.
  Write(ResetMap::kCellBytes, "-- no corners\n");
  EXPECT_FATAL(map.Load(folder), "Damaged reset map '" + folder + "/resetmap.qed': the corners span no area");
}

// The road heights are optional: a damaged height file (too short, or a
// count far beyond its size) is refused with a notice and the cells stay.
TEST_F(ResetMapFiles, ADamagedHeightFileIsRefusedAndTheCellsKept) {
  const std::string folder = dir.Path() + "/data";
  std::vector<uint8_t> huge = ResetMap::EncodeHeights(TwoRoads());
  for (int i = 0; i < 4; ++i) huge[size_t(4 + i)] = 0xFF;
  for (const std::string& heights : {std::string("RMH1"), std::string(huge.begin(), huge.end())}) {
    // A new map for each case, so its empty heights cannot be left over from the case before.
    ResetMap loaded;
    Write(ResetMap::kCellBytes, "ResetMapTopLeft = {-100, 50}\nResetMapBottomRight = {156, -206}\n");
    dir.Write("data/resetmap.hgt", heights);
    loaded.Load(folder);
    EXPECT_EQ(loaded.Lookup({-99.5f, 0, 49.5f}), 1);
    EXPECT_TRUE(loaded.Heights({-99.5f, 0, 49.5f}).empty());
  }
}

TEST_F(ResetMapFiles, LoadsRoadHeightsBesideTheCells) {
  Write(ResetMap::kCellBytes, "ResetMapTopLeft = {0, 0}\nResetMapBottomRight = {256, -256}\n");
  const std::vector<uint8_t> bytes = ResetMap::EncodeHeights(TwoRoads());
  dir.Write("data/resetmap.hgt", std::string(bytes.begin(), bytes.end()));
  map.Load(dir.Path() + "/data");
  EXPECT_EQ(map.Heights({0.5f, 0, -0.5f}).size(), 2u);
  EXPECT_EQ(map.Heights({5.5f, 0, -3.5f}).size(), 1u);
}

}  // namespace
}  // namespace vv
