// The two demo tracks, generated from their descriptions in demo/tracks,
// written as a stage folder and loaded by Track::Load as a race would.

#include <algorithm>

#include "DemoShadowMap.h"
#include "DemoTrackGeometry.h"
#include "DemoTrackScene.h"
#include "TestPaths.h"

namespace vv {
namespace {

TEST_P(DemoTrackScene, LoadsInTheTrackOrderWithItsShares) {
  EXPECT_EQ(currentTrack, track.get());
  // The settings' steps (script, script, surfaces, sky dome, flare, cube
  // maps, horizon, water material), then the load's own; the world
  // geometry's half in its steps (the shadow map and the visibility files
  // before the geometry file, then its scripts and chunks).
  const std::vector<float> expected = {0.02f, 0.02f, 0.02f,  0.04f, 0.02f, 0.02f, 0.02f, 0.04f,
                                       0.02f, 0.075f, 0.05f, 0.075f, 0.06f, 0.06f, 0.03f, 0.06f,
                                       0.03f, 0.06f,  0.05f, 0.02f,  0.02f, 0.02f};
  ASSERT_EQ(progress.shares.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(progress.shares[i], expected[i]) << i;
  // With a flare, a horizon and a shadow map every step has moved the bar.
  float total = 0.0f;
  for (float share : progress.shares) total += share;
  EXPECT_NEAR(total, 0.83f, 1e-5f);
  EXPECT_TRUE(track->lensFlare);
  EXPECT_EQ(track->environment->flags, TrackEnvironment::kHorizonPresent);
  EXPECT_EQ(track->shadowMap.width, 256u);
  EXPECT_TRUE(track->collisionMesh->IsLoaded());
  const std::string stage = GetParam().stagePath;
  EXPECT_EQ(track->stagePath, stage);
  auto* minimap = static_cast<LoadedMinimap*>(track->minimap.get());
  EXPECT_EQ(minimap->names, track->levelName + "/" + track->stageName + "/" + track->variantName);
  EXPECT_EQ(stage, "data/tracks/" + minimap->names + "/");
  const int freed = LoadedMinimap::freed();
  track.reset();
  EXPECT_EQ(LoadedMinimap::freed(), freed + 1);
  EXPECT_EQ(currentTrack, nullptr);
}

// The drawn world, loaded headless: every ground drawn in batches, the
// wall's colours taken from the weather's table, the trees fading to
// billboards, the nodes of this layout and the object script's bonuses.
TEST_P(DemoTrackScene, GeometryLoadsWithColoursTreesNodesAndBonuses) {
  const TrackGeometry& g = *track->geometry;
  EXPECT_EQ(g.version, 0x20000);
  // The grounds, the tree, then the props' own.
  ASSERT_GT(g.materials.size(), size_t(kDemoSurfaceCount) + 1);
  EXPECT_EQ(g.materials[kDemoRoad]->name, "road");
  // The lightmapped grass: no colour 3, full colour 1; the alpha-tested tree.
  EXPECT_EQ(g.materials[kDemoGrass]->color1[2], 1.0f);
  const Material& tree = *g.materials[kDemoSurfaceCount];
  EXPECT_EQ(tree.blendMode, 0u);
  EXPECT_EQ(tree.alphaRef, 128u);
  EXPECT_TRUE(tree.flags & kMaterialAlphaTest);
  size_t triangles = 0;
  for (size_t i = 0; i < g.batchCount; ++i) triangles += g.batches[i].surface->primitiveCount;
  EXPECT_EQ(triangles, demo.collision.triangles.size());
  bool sawWall = false;
  for (size_t i = 0; i < g.batchCount; ++i) {
    const TrackBatch& b = g.batches[i];
    // Each batch hangs from its leaf of the visibility tree.
    EXPECT_EQ(track->scene.tree.leaves[size_t(g.batchLeaves[i])].drawable, &b);
    EXPECT_EQ(b.surface->flags & 0x0C00u, 0x0C00u);
    if (b.surface->material != g.materials[kDemoWall]) continue;
    sawWall = true;
    const auto* v = static_cast<const uint8_t*>(b.surface->vertices);
    for (uint32_t k = 0; k < b.surface->vertexCount; ++k) {
      uint32_t colour;
      std::memcpy(&colour, v + k * b.surface->vertexStride + 24, 4);
      EXPECT_EQ(colour >> 24, 0xFFu);
      EXPECT_NE(colour, 0xFFFFFFFFu);
    }
  }
  EXPECT_TRUE(sawWall);
  ASSERT_GT(g.fadeObjectCount, 5u);
  EXPECT_TRUE(g.fadeObjects[0].nearPart);
  EXPECT_EQ(track->scene.tree.leaves[g.batchCount].drawable, &g.fadeObjects[0]);
  EXPECT_EQ(track->scene.tree.leaves.size(), g.batchCount + g.fadeObjectCount);
  ASSERT_TRUE(g.fadeObjects[0].farPart);
  EXPECT_EQ(g.fadeObjects[0].farPart->color >> 24, 0u);
  EXPECT_EQ(g.fadeMaterials[0][0], &tree);
  // The B layout's marker is dropped; the loop has its smoke stack and the
  // four gantry lamps, the arena its fountain, the gates' hinges and the
  // poles' wire and light dummies.
  ASSERT_EQ(g.nodes.size(), IsLoop() ? 7u : 11u);
  EXPECT_EQ(g.nodes[0]->name, "start_gantry");
  EXPECT_EQ(bonusTables.mayhem[3], 30.0f);
  EXPECT_EQ(bonusTables.price[9], 900.0f);
  EXPECT_EQ(bonusTables.mayhem[0], 1.0f);
  EXPECT_EQ(bonusTables.price[0], 0.01f);
}

TEST_P(DemoTrackScene, StartAndSplitFilesReadBackAsGenerated) {
  EXPECT_TRUE(StartPoints::Load(-1, *track));
  ASSERT_EQ(track->startPointCount, 8);
  for (int i = 0; i < 8; ++i) {
    const StartPoint& read = track->startPoints[i];
    const StartPoint& made = demo.startPoints[size_t(i)];
    for (int row = 0; row < 4; ++row)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(read.orientation.m[row][c], made.orientation.m[row][c], 1e-3f);
    EXPECT_NEAR((read.position - made.position).Length(), 0.0f, 1e-2f);
  }
  EXPECT_TRUE(SplitPoints::Load(-1, *track));
  EXPECT_EQ(track->splitPointCount, IsLoop() ? 4 : 0);
  if (IsLoop()) {
    // The last line lies on the start line, across the road, with the
    // whole grid behind it; the first a quarter of the lap on.
    Vector3 right;
    const Vector3 start = demo.CentreAt(0.0f, &right);
    const SplitPoint& finish = track->splitPoints[3];
    EXPECT_NEAR(finish.position.x, start.x, 1e-2f);
    EXPECT_NEAR(finish.position.z, start.z, 1e-2f);
    EXPECT_NEAR(finish.halfWidth, demo.wallInner, 1e-2f);
    EXPECT_NEAR(finish.normal.Dot({-right.z, 0, right.x}), 1.0f, 1e-3f);
    for (int i = 0; i < track->startPointCount; ++i)
      EXPECT_LT((track->startPoints[i].position - finish.position).Dot(finish.normal), 0.0f) << i;
    const Vector3 quarter = demo.CentreAt(demo.length * 0.25f);
    EXPECT_NEAR((track->splitPoints[0].position - Vector3{quarter.x, 0, quarter.z}).Length(), 0.0f, 1e-2f);
  }
}

TEST_P(DemoTrackScene, TheLoopsFirstBendHasAGravelTrapOnItsOutside) {
  if (!IsLoop()) {
    EXPECT_EQ(demo.gravelFrom, -1);
    return;
  }
  // The oval's first bend starts about 150 m after the start line and
  // turns left for a half circle of 100 m radius (about 314 m).
  ASSERT_GE(demo.gravelFrom, 0);
  EXPECT_TRUE(demo.gravelOnRight);
  const float from = demo.distance[size_t(demo.gravelFrom)], to = demo.distance[size_t(demo.gravelTo - 1)];
  EXPECT_NEAR(from, 150.0f, 15.0f);
  EXPECT_NEAR(to - from, 314.0f, 20.0f);
  const float verge = demo.source.roadWidth * 0.5f + demo.source.kerbWidth + demo.source.vergeWidth * 0.5f;
  for (float s : {from + 4.0f, (from + to) * 0.5f, to - 4.0f}) {
    Vector3 right;
    const Vector3 centre = demo.CentreAt(s, &right) + Vector3{0, 3, 0};
    EXPECT_EQ(GroundBelow(centre + right * verge), kDemoDirt) << s;
    EXPECT_EQ(GroundBelow(centre - right * verge), kDemoGrass) << s;
  }
  // Before the bend both verges are grass.
  Vector3 right;
  const Vector3 centre = demo.CentreAt(from - 20.0f, &right) + Vector3{0, 3, 0};
  EXPECT_EQ(GroundBelow(centre + right * verge), kDemoGrass);
}

TEST_P(DemoTrackScene, GroundUnderTheDrivingLinesIsTheRoad) {
  int rays = 0, sandRays = 0;
  if (IsLoop()) {
    const float inside = demo.source.roadWidth * 0.5f - 0.5f;
    for (float s = 0.0f; s < demo.length; s += 2.0f) {
      Vector3 right;
      const Vector3 centre = demo.CentreAt(s, &right);
      for (float lateral : {-inside, 0.0f, inside}) {
        float depth = 0.0f;
        ASSERT_EQ(GroundBelow(centre + right * lateral + Vector3{0, 3, 0}, &depth), kDemoRoad) << s << " " << lateral;
        EXPECT_NEAR(depth, 3.0f, 0.05f) << s << " " << lateral;
        ++rays;
      }
    }
  } else {
    for (float x = -58.0f; x <= 58.0f; x += 2.0f) {
      for (float z = -58.0f; z <= 58.0f; z += 2.0f) {
        const float r = std::sqrt(x * x + z * z), a = std::atan2(z, x) * 180.0f / kPi;
        if (r > 58.0f) continue;
        const DemoTrackSource& s = demo.source;
        // Half a metre clear of the pool's and the sand's edges (the patches
        // keep to whole sectors).
        const float turn = a < 0.0f ? a + 360.0f : a;
        auto within = [&](float inner, float outer, float from, float to, float margin, float degrees) {
          return r > inner + margin && r < outer - margin && turn > from + degrees && turn < to - degrees;
        };
        const bool pool = within(s.poolInner, s.poolOuter, s.poolFrom, s.poolTo, 0.5f, 2.0f);
        const bool sand = within(s.sandInner, s.sandOuter, s.sandFrom, s.sandTo, 0.5f, 2.0f);
        const bool near = within(s.poolInner, s.poolOuter, s.poolFrom, s.poolTo, -0.5f, -3.0f) ||
                          within(s.sandInner, s.sandOuter, s.sandFrom, s.sandTo, -0.5f, -3.0f);
        if (near && !pool && !sand) continue;
        sandRays += sand;
        float depth = 0.0f;
        ASSERT_EQ(GroundBelow({x, 3.0f, z}, &depth), pool ? kDemoPoolBed : sand ? kDemoSand : kDemoDirt)
            << x << " " << z;
        EXPECT_NEAR(depth, pool ? 3.0f + s.poolDepth : 3.0f, 1e-2f) << x << " " << z;
        ++rays;
      }
    }
    EXPECT_GT(sandRays, 20);
  }
  EXPECT_GT(rays, 1500);
}

TEST_P(DemoTrackScene, SidewaysRaysMeetTheWallsWhereTheyWerePut) {
  if (IsLoop()) {
    for (size_t k = 0; k < demo.centre.size(); ++k) {
      const Vector3 from = demo.centre[k] + Vector3{0, 0.5f, 0};
      for (float side : {-1.0f, 1.0f}) {
        float distance = 0.0f;
        ASSERT_EQ(Ray(from, demo.right[k] * side, 30.0f, &distance), kDemoWall) << k << " " << side;
        EXPECT_NEAR(distance, demo.wallInner, 0.02f) << k;
      }
    }
  } else {
    // From the start circle outwards (a ray's length is kept short: the
    // mesh lists a bounded number of leaves along it).
    for (int i = 0; i < 360; i += 5) {
      const Vector3 out{std::cos(float(i) * kPi / 180), 0, std::sin(float(i) * kPi / 180)};
      const Vector3 from = out * demo.source.startRadius;
      float distance = 0.0f;
      ASSERT_EQ(Ray(from + Vector3{0, 1.0f, 0}, out, 30.0f, &distance), kDemoWall) << i;
      EXPECT_NEAR(distance, demo.wallInner - demo.source.startRadius, 0.1f) << i;
      // Over the wall there is nothing to meet.
      EXPECT_EQ(Ray(from + Vector3{0, demo.source.wallHeight + 0.1f, 0}, out, 30.0f), -1) << i;
    }
  }
}

TEST_P(DemoTrackScene, ResetMapMarksTheRoadsideAndWellOffIt) {
  const ResetMap& map = *track->resetMap;
  if (IsLoop()) {
    // The road is roadside (2) and never a reset (1), and its height is
    // among the road heights there and out over its grass.
    for (size_t k = 0; k < demo.centre.size(); ++k) {
      for (float lateral : {-6.0f, 0.0f, 6.0f}) EXPECT_EQ(map.Lookup(demo.centre[k] + demo.right[k] * lateral), 2) << k;
      for (float lateral : {-25.0f, 25.0f}) EXPECT_EQ(map.Lookup(demo.centre[k] + demo.right[k] * lateral), 1) << k;
      for (float lateral : {-20.0f, 0.0f, 20.0f}) {
        const auto heights = map.Heights(demo.centre[k] + demo.right[k] * lateral);
        EXPECT_TRUE(std::any_of(heights.begin(), heights.end(),
                                [&](float h) { return std::fabs(h - demo.centre[k].y) < 0.5f; }))
            << k << " " << lateral;
      }
    }
  } else {
    // The arena has no road to fall from.
    for (int i = 0; i < 360; i += 10) {
      const Vector3 out{std::cos(float(i) * kPi / 180), 0, std::sin(float(i) * kPi / 180)};
      for (float r : {0.0f, 30.0f, 58.0f}) EXPECT_TRUE(map.Heights(out * r).empty()) << i;
      for (float r : {0.0f, 30.0f, 58.0f}) EXPECT_EQ(map.Lookup(out * r), 0) << i;
      EXPECT_EQ(map.Lookup(out * 66.0f), 1) << i;
    }
  }
}

TEST_P(DemoTrackScene, CarSizedBoxesDroppedOnTheGridComeToRest) {
  PhysicsWorld world;
  world.staticMesh = track->collisionMesh.get();
  world.surfaceTable = track->surfacePhysics;
  const Vector3 half{0.9f, 0.6f, 2.2f};
  std::vector<std::unique_ptr<test::BoxBody>> cars;
  for (const StartPoint& start : demo.startPoints) {
    cars.push_back(std::make_unique<test::BoxBody>(half, start.position + Vector3{0, half.y + 1.0f, 0}, 1200.0f));
    Quaternion q;
    Matrix4::ToQuaternion(start.orientation, q);
    cars.back()->body.SetOrientation(q);
    cars.back()->body.flags |= kBodyAutoDisable;
    test::Simulate(world, cars.back()->body);
  }
  for (int step = 0; step < 300; ++step) world.Step(0.01f);
  std::vector<Vector3> settled;
  for (const auto& car : cars) settled.push_back(car->body.Position());
  for (int step = 0; step < 50; ++step) world.Step(0.01f);
  for (size_t i = 0; i < cars.size(); ++i) {
    const RigidBody& body = cars[i]->body;
    const Vector3 start = demo.startPoints[i].position;
    // At rest: the world has put it to sleep.
    EXPECT_FALSE(body.flags & kBodyEnabled) << i << " still moves " << (body.Position() - settled[i]).Length();
    EXPECT_NEAR(body.Position().y, start.y + half.y, 0.05f) << i;
    EXPECT_LT(std::hypot(body.Position().x - start.x, body.Position().z - start.z), 0.1f) << i;
    EXPECT_EQ(GroundBelow(body.Position()), IsLoop() ? kDemoRoad : kDemoDirt) << i;
  }
}

TEST_P(DemoTrackScene, EffectMapGivesTheZonesWhereTheGeneratorPutThem) {
  const EffectMap& map = *track->effectMap;
  ASSERT_FALSE(map.Empty());
  int counts[3] = {};
  auto check = [&](const Vector3& p) {
    const int expected = DemoEffectZone(demo, p.x, p.z);
    // The zone at the point, and at the points a cell away, must agree for
    // the cell to be certain.
    const float cell = demo.mapSide / 256.0f * 1.5f;
    for (const Vector3& d : {Vector3{cell, 0, 0}, Vector3{-cell, 0, 0}, Vector3{0, 0, cell}, Vector3{0, 0, -cell}})
      if (DemoEffectZone(demo, p.x + d.x, p.z + d.z) != expected) return;
    ASSERT_EQ(map.Lookup(*track->collisionMesh, p + Vector3{0, 2, 0}, 10.0f), expected) << p.x << " " << p.z;
    ++counts[expected];
  };
  if (IsLoop()) {
    for (float s = 0.0f; s < demo.length; s += 2.0f) {
      Vector3 right;
      const Vector3 centre = demo.CentreAt(s, &right);
      for (float lateral : {-5.0f, 0.0f, 5.0f}) check(centre + right * lateral);
    }
    EXPECT_EQ(map.Lookup(*track->collisionMesh, demo.CentreAt(0.0f) + Vector3{0, 2, 0}, 10.0f), 1);
    EXPECT_EQ(map.Lookup(*track->collisionMesh, demo.CentreAt(demo.length / 2) + Vector3{0, 2, 0}, 10.0f), 2);
    EXPECT_GT(counts[1], 10);
    EXPECT_GT(counts[2], 200);
  } else {
    for (float x = -56.0f; x <= 56.0f; x += 2.0f)
      for (float z = -56.0f; z <= 56.0f; z += 2.0f)
        if (std::hypot(x, z) < 56.0f) check({x, 0.0f, z});
    EXPECT_GT(counts[1], 20);
  }
  EXPECT_GT(counts[0], 200);
}

// The ground light under points in the weather's shadow map: in the open
// full light; in the shade of the walls (and on the loop of the gantry's
// beam) less sun, and beside the walls less sky.
TEST_P(DemoTrackScene, ShadowMapShadesTheGroundWhereTheWallsAndGantryStand) {
  ASSERT_EQ(track->shadowMap.width, 256u);
  const Vector3 sun = demo.source.sun.Normalized();
  const Vector3 drift = Vector3{sun.x, 0, sun.z} * (1.0f / sun.y);  // toward the sun per metre up
  auto light = [&](const Vector3& p) { return track->GetGroundLight(p + Vector3{0, 1, 0}); };
  if (IsLoop()) {
    const Vector3 open = demo.CentreAt(60.0f);
    EXPECT_EQ(light(open).sun, 255);
    EXPECT_EQ(light(open).ambient, 255);
    // The point whose way to the sun passes through the beam 6 m up.
    const Vector3 shaded = demo.CentreAt(0.0f) - drift * kDemoGantryHeight;
    EXPECT_LT(light(shaded).sun, 180);
    // Under the beam itself less of the sky.
    EXPECT_EQ(light(demo.CentreAt(0.0f)).ambient, 12 * 17);
  } else {
    // Low in the west: the west wall's shadow falls inward, the east
    // wall's outward.
    const float r = demo.wallInner;
    const Vector3 west{-(r - 2.0f), 0, 0}, east{r - 2.0f, 0, 0};
    EXPECT_EQ(light(west).sun, 6 * 17);
    EXPECT_EQ(light(east).sun, 255);
    EXPECT_EQ(light(Vector3{0, 0, -20}).sun, 255);
    EXPECT_EQ(light(Vector3{r - 0.6f, 0, 0}).ambient, 11 * 17);
    EXPECT_EQ(light(Vector3{0, 0, -20}).ambient, 255);
  }
}

INSTANTIATE_TEST_SUITE_P(DemoTracks, DemoTrackScene,
                         ::testing::Values(Stage{"demo1.lua", "data/tracks/demo/demo1/a/"},
                                           Stage{"arena1.lua", "data/tracks/arena/arena1/a/"}),
                         [](const auto& info) { return std::string(info.param.source).substr(0, 5); });

// The hills circuit crosses itself: the loop climbs round and passes over
// its own way in on a bridge. On the deck and under it the road is where a
// car drives, the deck's underside is high over the road below, and every
// tree stands on grass, none under the deck or in the air beside it.
class DemoHillsScene : public DemoTrackScene {};

TEST_P(DemoHillsScene, TheLoopCrossesItsWayInOnABridgeHighOverTheRoad) {
  const ResetMap& map = *track->resetMap;
  std::vector<size_t> bridge, under;
  for (size_t k = 0; k < demo.crossing.size(); ++k) {
    if (demo.crossing[k] == DemoTrack::kBridge) bridge.push_back(k);
    if (demo.crossing[k] == DemoTrack::kUnderBridge) under.push_back(k);
  }
  ASSERT_FALSE(bridge.empty());
  ASSERT_FALSE(under.empty());
  for (size_t k : bridge) {
    float depth = 0.0f;
    EXPECT_EQ(GroundBelow(demo.centre[k] + Vector3{0, 3, 0}, &depth), kDemoRoad) << k;
    EXPECT_NEAR(depth, 3.0f, 0.05f) << k;
  }
  int roofed = 0;
  for (size_t k : under) {
    const Vector3 road = demo.centre[k];
    float depth = 0.0f;
    EXPECT_EQ(GroundBelow(road + Vector3{0, 3, 0}, &depth), kDemoRoad) << k;
    EXPECT_NEAR(depth, 3.0f, 0.05f) << k;
    float up = 0.0f;
    if (Ray(road + Vector3{0, 0.5f, 0}, {0, 1, 0}, 20.0f, &up) < 0) continue;
    ++roofed;
    EXPECT_GT(up, 5.5f) << k;
    // The reset map knows both roads there: the deck's height high over
    // this one's.
    const auto heights = map.Heights(road);
    ASSERT_GE(heights.size(), 2u) << k;
    EXPECT_NEAR(heights.front(), road.y, 0.5f) << k;
    EXPECT_GT(heights.back(), road.y + 5.5f) << k;
  }
  EXPECT_GT(roofed, 2);
  for (const auto& [spot, piece] : DemoTreeSpots(demo)) {
    float depth = 0.0f;
    EXPECT_EQ(GroundBelow(spot + Vector3{0, 3, 0}, &depth), kDemoGrass) << spot.x << " " << spot.z;
    EXPECT_NEAR(depth, 3.0f, 0.3f) << spot.x << " " << spot.z;
    EXPECT_EQ(Ray(spot + Vector3{0, 0.5f, 0}, {0, 1, 0}, 20.0f), -1) << spot.x << " " << spot.z;
  }
}

INSTANTIATE_TEST_SUITE_P(DemoTracks, DemoHillsScene,
                         ::testing::Values(Stage{"hills1.lua", "data/tracks/hills/hills1/a/"}),
                         [](const auto&) { return std::string("hills"); });

}  // namespace
}  // namespace vv

namespace vv {
namespace {

// The stage folders as the demo game holds them: in its archive, where the
// start and split files are found under "data\" as well.
TEST(DemoTrackArchive, BothLevelsLoadFromTheDemoArchive) {
  MountArchive(VELVANE_DEMO_ARCHIVE);
  LoadBinaryDatabase(kPropertyDbPath);
  {
    test::FakeLevelsInstalled levels;
    test::FakeLevels::Entries()[1] = {"Demo Loop", "data/tracks/demo/demo1/a/"};
    test::FakeLevels::Entries()[2] = {"Demo Arena", "data/tracks/arena/arena1/a/"};
    for (int level : {1, 2}) {
      std::unique_ptr<RaceTrack> track = Track::Load(level, 1, 0, nullptr);
      EXPECT_TRUE(track->collisionMesh->IsLoaded());
      EXPECT_NE(track->resetMap->scale[0], 0.128f);  // read, not the defaults
      EXPECT_TRUE(StartPoints::Load(-1, *track));
      EXPECT_EQ(track->startPointCount, 8);
      EXPECT_TRUE(SplitPoints::Load(-1, *track));
      EXPECT_EQ(track->splitPointCount, level == 1 ? 4 : 0);
      // The visibility files: a tree for both, a set for the loop only.
      EXPECT_GT(track->scene.tree.leaves.size(), 90u);
      EXPECT_EQ(track->scene.visibleSet.Present(), level == 1);
      // Plants on the loop's verges; the arena's files are empty.
      EXPECT_EQ(track->vegetation.plants.empty(), level == 2);
      EXPECT_EQ(track->scene.plantTree.LeafCount(), track->vegetation.cells.size());

      // The settings, read headless from the game's database and files.
      EXPECT_EQ(track->maxVisibility, level == 1 ? 600.0f : 300.0f);
      EXPECT_EQ(track->HasWaterPlane(), level == 2);
      EXPECT_EQ(track->defaultEax, level);
      EXPECT_EQ(track->sunIntensity, 1.0f);
      EXPECT_LT(track->sunFrame.Row(2).y, -0.3f);  // from above, not straight down
      EXPECT_GT(std::fabs(track->sunFrame.Row(2).x), 0.3f);
      EXPECT_EQ(track->effectMap->width, 256);
      EXPECT_FLOAT_EQ(track->ambientSH[2][0], 0.82f);  // lighting/sh_w1.ini
      EXPECT_FLOAT_EQ(track->waterColorMin.x, 0.08f);  // data/global/water/water.qed
      EXPECT_STREQ(track->luminanceFilterAdd, "demo_add");
      EXPECT_TRUE(FileExists("data/global/filters/demo_add.tga", 0));
      EXPECT_TRUE(FileExists("data/global/particles/particles.tga", 0));
      EXPECT_TRUE(FileExists("data/global/flares/track_flares.tga", 0));
      const std::string gfxSet = level == 1 ? "data/tracks/demo/" : "data/tracks/arena/";
      EXPECT_TRUE(FileExists((gfxSet + "textures/skidmark1.tga").c_str(), 0));
      EXPECT_TRUE(FileExists((gfxSet + "textures/powerline_alpha.tga").c_str(), 0));
      // Every ground of the stage has its row: the wall stops bodies and
      // cameras, and no ground is water the wheels' probes look for; the
      // road marks and sparks.
      const PropertyDb* dynamics = GetPropertyDb()->GetTable("Data.Physics.TireDynamics");
      for (int id = 0; id < kDemoSurfaceCount; ++id) {
        EXPECT_EQ(track->surfacePhysics[id].collisionFlags, kBodyCollision | kCameraCollision) << id;
        EXPECT_GT(track->surfacePhysics[id].Friction, 0.0f) << id;
        EXPECT_LT(track->surfaces[id].dynamics, dynamics->GetNumChildren()) << id;
      }
      EXPECT_STREQ(dynamics->GetChild(track->surfaces[kDemoWall].dynamics)->GetName(), "Concrete");
      EXPECT_STREQ(dynamics->GetChild(track->surfaces[kDemoPoolBed].dynamics)->GetName(), "PoolBed");
      // Sand: wheels raise dust, scraping bodies dust and surface debris.
      EXPECT_STREQ(dynamics->GetChild(track->surfaces[kDemoSand].dynamics)->GetName(), "Sand");
      EXPECT_EQ(track->surfaces[kDemoSand].roadEffect1[0], 1);
      EXPECT_EQ(track->surfaces[kDemoSand].bodyEffect1[0], 1);
      EXPECT_EQ(track->surfaces[kDemoRoad].skidMarks, 1);
    }
  }
  FreePropertyDb();
  MountArchive(nullptr);
}

}  // namespace
}  // namespace vv
