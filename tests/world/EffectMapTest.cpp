// The effect map and the ground light sample on a small flagged mesh.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "../physics/MeshFixtures.h"
#include "FatalTrap.h"
#include "TempDir.h"
#include "world/EffectMap.h"
#include "world/Track.h"

namespace vv {
namespace {

// A 16 x 16 square of ground at height 0 whose map coordinates run 0..1
// along x and z, flagged; above it, at height 1 over its first half, a
// roof that is not flagged (the map rays must pass through it).
std::vector<uint8_t> MapGroundBytes() {
  CollisionSource source;
  auto vertex = [&](float x, float y, float z, bool values) {
    CollisionSourceVertex v;
    v.position = {x, y, z};
    if (values) v.values[0] = uint16_t(std::lround(x / 16 * 65535)), v.values[1] = uint16_t(std::lround(z / 16 * 65535));
    source.vertices.push_back(v);
    return uint32_t(source.vertices.size() - 1);
  };
  const uint32_t a = vertex(0, 0, 0, true), b = vertex(0, 0, 16, true), c = vertex(16, 0, 16, true),
                 d = vertex(16, 0, 0, true);
  source.triangles.push_back({{a, b, c}, 0, 0, 1});
  source.triangles.push_back({{a, c, d}, 0, 0, 1});
  const uint32_t e = vertex(0, 1, 0, false), f = vertex(0, 1, 16, false), g = vertex(8, 1, 16, false);
  source.triangles.push_back({{e, f, g}, 0, 0, 0});
  return test::WriteOrDie(source);
}

struct MapGround {
  MapGround() { test::LoadOrDie(mesh, MapGroundBytes()); }
  CollisionMesh mesh;
};

std::vector<uint8_t> Cells(size_t bytes) {
  std::vector<uint8_t> cells(bytes);
  for (size_t i = 0; i < bytes; ++i) cells[i] = uint8_t(i * 7 + (i >> 8));
  return cells;
}

TEST(EffectMap, CellsAreNibblesTheEvenOneLow) {
  EffectMap map;
  std::string error;
  std::vector<uint8_t> cells(EffectMap::kSmallBytes, 0);
  cells[0] = 0x21;          // cells 0 and 1
  cells[128] = 0x43;        // cells (0, 1) and (1, 1)
  cells[32767] = 0xF0;      // cell (255, 255) high
  ASSERT_TRUE(map.Set(cells.data(), cells.size(), error)) << error;
  EXPECT_EQ(map.width, 256);
  EXPECT_EQ(map.Cell(0, 0), 1);
  EXPECT_EQ(map.Cell(1, 0), 2);
  EXPECT_EQ(map.Cell(0, 1), 3);
  EXPECT_EQ(map.Cell(1, 1), 4);
  EXPECT_EQ(map.Cell(255, 255), 15);
  EXPECT_EQ(map.Cell(254, 255), 0);
  // Map edges: u = 0 is cell 0 (trunc(-0.5) = 0), u = 1 is the last cell,
  // and anything past clamps.
  struct Case {
    float u, v;
    int x, y;
  } cases[] = {{0, 0, 0, 0}, {1, 1, 255, 255}, {1.5f / 256, 0, 1, 0}, {1.49f / 256, 0, 0, 0},
               {-3, 0, 0, 0}, {5, 0.5f, 255, 127}, {NAN, NAN, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(map.ValueAt(c.u, c.v), map.Cell(c.x, c.y)) << c.u << " " << c.v;

  const std::vector<uint8_t> large = Cells(EffectMap::kLargeBytes);
  ASSERT_TRUE(map.Set(large.data(), large.size(), error));
  EXPECT_EQ(map.height, 512);
  EXPECT_EQ(map.ValueAt(1, 1), large.back() >> 4);
}

TEST(EffectMap, OnlyTheTwoMapSizesAreMaps) {
  EffectMap map;
  std::string error;
  for (size_t size : {size_t(0), size_t(1), EffectMap::kSmallBytes - 1, EffectMap::kSmallBytes + 1, size_t(65536),
                      EffectMap::kLargeBytes + 2}) {
    const std::vector<uint8_t> cells = Cells(size);
    EXPECT_FALSE(map.Set(cells.data(), size, error)) << size;
    EXPECT_TRUE(map.Empty());
  }
  EXPECT_EQ(map.ValueAt(0.5f, 0.5f), 0);

  test::TempDir dir;
  map.Load(dir.Path());  // no file: an empty map
  EXPECT_TRUE(map.Empty());
  dir.Write("effectmap.4b", std::string(40000, '\x11'));
  const std::string path = dir.Path() + "/effectmap.4b";
  EXPECT_FATAL(map.Load(dir.Path()),
               "Damaged effect map '" + path + "': 40000 bytes is neither a 256 nor a 512 map");
  dir.Write("effectmap.4b", std::string(EffectMap::kSmallBytes, '\x11'));
  map.Load(dir.Path());
  EXPECT_EQ(map.Cell(7, 9), 1);
}

TEST(EffectMap, LookupCastsOntoTheFlaggedGroundBelow) {
  MapGround ground;
  EffectMap map;
  std::string error;
  std::vector<uint8_t> cells(EffectMap::kSmallBytes, 0);
  // Cell (64, 32) is under x = (64 + 1) / 256 * 16, z = 33 / 256 * 16.
  const int c = 64 + 256 * 32;
  cells[size_t(c / 2)] = 0x05;
  ASSERT_TRUE(map.Set(cells.data(), cells.size(), error));
  const Vector3 above{65.0f / 16.0f, 5.0f, 33.0f / 16.0f};
  EXPECT_EQ(map.Lookup(ground.mesh, above, 10.0f), 5);  // through the roof
  EXPECT_EQ(map.Lookup(ground.mesh, above, 4.0f), 0);   // out of reach
  EXPECT_EQ(map.Lookup(ground.mesh, above + Vector3{20, 0, 0}, 10.0f), 0);  // off the ground
  EXPECT_EQ(map.Lookup(ground.mesh, above - Vector3{0, 6, 0}, 10.0f), 0);   // below it
  EXPECT_EQ(EffectMap().Lookup(ground.mesh, above, 10.0f), 0);
}

// Shadow map of 4 x 4 texels, value A low and B high; the point over the
// middle of texel (i, j) is (4i + 2, 4j + 2).
Image ShadowMap() {
  Image image;
  image.Create(4, 4, 19);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) image.pixels[y * image.pitch + x] = uint8_t((x + 4 * y) | (15 - x) << 4);
  return image;
}

TEST(GroundLight, SamplesTheShadowMapAndFadesWithHeight) {
  MapGround ground;
  const Image shadow = ShadowMap();
  struct Case {
    Vector3 position;
    int a, b;
  } cases[] = {
      {{2, 0, 2}, 0, 255},                                   // texel (0, 0): A 0, B 15
      {{6, 0.5f, 10}, 17 * 9, 17 * 14},                      // texel (1, 2), 1 unit above
      {{6, 7.5f, 10}, 17 * 9, 17 * 14},                      // hit 8 below the ray's start: kept
      {{6, 11.5f, 10}, int(std::lround(127.5f + 17 * 9 / 2.0f)), int(std::lround(127.5f + 17 * 14 / 2.0f))},
      {{4, 0, 2}, int(std::lround(17 * 0.5f)), int(std::lround(17 * 14.5f))},  // between texels 0 and 1
      // The right edge blends with column 0 and the bottom with row 0.
      {{16, 0, 2}, int(std::lround(17 * 1.5f)), int(std::lround(17 * 13.5f))},
      {{2, 0, 16}, int(std::lround(17 * 6.0f)), 255},
      {{6, 20, 10}, 255, 255},                              // nothing within reach: full light
      {{30, 0, 30}, 255, 255},                              // off the ground
  };
  for (const Case& c : cases) {
    GroundLightSample sample;
    sample.request = 1;
    sample.lightA = sample.lightB = 99;
    sample.position = c.position;
    Track::SampleGroundLight(sample, ground.mesh, shadow);
    EXPECT_EQ(sample.request, 0);
    EXPECT_NEAR(sample.lightA, c.a, 1) << c.position.x << " " << c.position.y << " " << c.position.z;
    EXPECT_NEAR(sample.lightB, c.b, 1) << c.position.x << " " << c.position.y << " " << c.position.z;
  }
}

// What the cars are lit by: the sample's first value is the ambient
// intensity, its second the sun's; a track without ground is in full light.
TEST(GroundLight, TheTrackLightsWhatIsAboveItsGround) {
  Track track;
  EXPECT_EQ(track.GetGroundLight({2, 0, 2}).ambient, 255);
  EXPECT_EQ(track.GetGroundLight({2, 0, 2}).sun, 255);
  track.collisionMesh = std::make_unique<CollisionMesh>();
  test::LoadOrDie(*track.collisionMesh, MapGroundBytes());
  track.shadowMap = ShadowMap();
  const GroundLight light = track.GetGroundLight({6, 0.5f, 10});
  EXPECT_NEAR(light.ambient, 17 * 9, 1);
  EXPECT_NEAR(light.sun, 17 * 14, 1);
}

TEST(GroundLight, AShadowMapThatIsNoneSamplesNothing) {
  MapGround ground;
  Image odd;
  odd.Create(3, 4, 19);
  for (const Image* image : {&odd, new Image}) {
    GroundLightSample sample;
    sample.request = 1;
    sample.lightA = 7;
    sample.position = {2, 0, 2};
    Track::SampleGroundLight(sample, ground.mesh, *image);
    EXPECT_EQ(sample.request, 1);
    EXPECT_EQ(sample.lightA, 7);
    if (image != &odd) delete image;
  }
}

}  // namespace
}  // namespace vv
