/*
 * Checks the generated flat track and skid-mark texture by using them as their consumers would.
 * Two tests build the track as bytes, load them into a collision mesh and query it with rays or
 * small boxes; the seam test reads the source triangles before any building. The texture test
 * decodes the TGA and samples single pixels. A failed build or load stops its test, as the later
 * queries need a loaded mesh.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DemoTextures.h"
#include "FlatTrack.h"
#include "render/Image.h"
#include "render/TgaFile.h"
#include "physics/CollisionMesh.h"
#include "physics/PhysicsSurface.h"

namespace vv::demo {
namespace {

TEST(FlatTrack, RaysLandOnTheirSurfaces) {
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(BuildFlatTrack(bytes, error)) << error;
  CollisionMesh mesh;
  ASSERT_TRUE(mesh.TryLoadFromBytes(bytes.data(), bytes.size(), error)) << error;
  PhysicsSurface surfaces[3];
  for (PhysicsSurface& s : surfaces) s.collisionFlags = kBodyCollision | kCameraCollision | kRayCollision;

  struct Ray {
    Vector3 origin, direction;
    float distance;
    int surface;
  };
  // The ramp climbs at 10 degrees, a slope of about 0.176. The last ray meets it 10 units along,
  // at height 1.76, so starting from 10 it travels about 8.24.
  const float ramp = std::tan(10.0f * 0.017453292f);
  const Ray rays[] = {
      {{0, 10, 0}, {0, -1, 0}, 10, kFlatAsphalt},              // the start
      {{195, 3, -195}, {0, -1, 0}, 3, kFlatAsphalt},           // near a corner
      {{40, 5, 0}, {0, -1, 0}, 5, kFlatGrass},                 // the grass strip
      {{0, 1, 0}, {0, 0, 1}, 100, kFlatConcrete},              // the wall ahead
      {{0, 5, 100.5f}, {0, -1, 0}, 3.5f, kFlatConcrete},       // on top of it
      {{-35, 10, 30}, {0, -1, 0}, 10 - 10 * ramp, kFlatAsphalt},  // half way up the ramp
  };
  for (const Ray& r : rays) {
    SCOPED_TRACE(testing::Message() << "from " << r.origin.x << " " << r.origin.y << " " << r.origin.z);
    RayQuery query;
    query.Init();
    query.surfaces = surfaces;
    query.maxLength = 200;
    query.nearest = true;
    RayHit hit;
    // An assertion that ends the test, because a miss would leave no distance or surface to
    // compare below.
    ASSERT_TRUE(mesh.CastRay(query, r.origin, r.direction, &hit, kBodyCollision));
    EXPECT_NEAR(hit.distance, r.distance, 0.01f);
    EXPECT_EQ(hit.surfaceId, r.surface);
  }
  // Beyond the plane's edge there is nothing.
  RayQuery query;
  query.Init();
  query.surfaces = surfaces;
  // Only the return value matters here, so no hit record is passed.
  EXPECT_FALSE(mesh.CastRay(query, {205, 10, 0}, {0, -1, 0}, nullptr, kBodyCollision));
}

TEST(FlatTrack, SeamsOfTheFlatGroundTakeNoPartInEdgeTests) {
  const CollisionSource source = FlatTrackSource();
  size_t flagged = 0, plane = 0;
  for (const CollisionSourceTriangle& t : source.triangles) {
    // All three corners must lie at exactly 0, so a sloping triangle that merely touches the
    // ground is not counted.
    const bool flat = source.vertices[t.vertices[0]].position.y == 0 && source.vertices[t.vertices[1]].position.y == 0 &&
                      source.vertices[t.vertices[2]].position.y == 0;
    if (!flat) continue;
    ++plane;
    flagged += t.edgeFlags != 0;
  }
  // A grid of 40 by 40 squares with two triangles each gives 3200; the exact count also keeps the
  // next check from passing on an empty plane.
  EXPECT_EQ(plane, 2u * 40 * 40);
  EXPECT_EQ(flagged, plane);
}

// The car shadows query the ground by its triangle flag: the plane and the
// ramp's slope, not the wall.
TEST(FlatTrack, GroundCarriesTheShadowsFlag) {
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(BuildFlatTrack(bytes, error)) << error;
  CollisionMesh mesh;
  ASSERT_TRUE(mesh.TryLoadFromBytes(bytes.data(), bytes.size(), error)) << error;
  const PhysicsSurface surfaces[3];  // no collision flags: only the triangle flag selects
  CollisionTriangle found[64];
  struct Probe {
    Vector3 centre;
    int expected;
  };
  // The rays above put the wall's top at 5 - 3.5 = 1.5, so the third box sits right at it and
  // finds nothing for want of the flag, not for distance.
  for (const Probe& p : {Probe{{5, 0, 5}, 2}, Probe{{-35, 1.5f, 30}, 2}, Probe{{0, 1.4f, 100.5f}, 0}}) {
    const BoxShape box{p.centre, {0.1f, 0.1f, 0.1f}};
    const int n = mesh.CollectTriangles(box, surfaces, found, 64, kFlaggedTriangles);
    EXPECT_EQ(n, p.expected) << p.centre.x << " " << p.centre.z;
    for (int i = 0; i < n; ++i) EXPECT_EQ(found[i].triangleFlags & 1, 1);
  }
}

TEST(FlatTrack, SkidMarkTextureStacksFourMarks) {
  const std::vector<uint8_t> tga = SkidMarksTga(64, 128);
  Image image;
  ASSERT_EQ(LoadTgaFromMemory(tga.data(), tga.size(), &image), TgaResult::kOk);
  ASSERT_EQ(image.width, 64u);
  ASSERT_EQ(image.height, 128u);
  const std::vector<uint32_t> argb = image.ConvertToArgb();
  auto pixel = [&](uint32_t x, uint32_t y) { return argb[y * 64 + x]; };
  for (uint32_t mark = 0; mark < 4; ++mark) {
    // Soft at its sides, dark in its middle, white throughout.
    const uint32_t top = mark * 32;
    // Each mark takes 32 rows: mark 2 starts at row 64 and is sampled at rows 64, 95, 76 and 80.
    // The shift by 24 leaves the alpha.
    EXPECT_LT(pixel(3, top) >> 24, 0x40u) << mark;
    EXPECT_LT(pixel(3, top + 31) >> 24, 0x40u) << mark;
    EXPECT_GT(pixel(3, top + 12) >> 24, 0x60u) << mark;
    // Masking off alpha leaves the colour, so the mark's shape lies in alpha alone.
    EXPECT_EQ(pixel(5, top + 16) & 0xFFFFFF, 0xFFFFFFu) << mark;
  }
}

}  // namespace
}  // namespace vv::demo
