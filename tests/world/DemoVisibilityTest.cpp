// The demo tracks' visibility files, generated from their descriptions: a
// tree leaf per ground of each piece and per tree, and the loop's cells
// seeing along the road.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "DemoTrackGeometry.h"
#include "DemoVisibility.h"
#include "VisibilityTestSupport.h"
#include "world/TrackBatch.h"
#include "world/TrackScene.h"
#include "world/Visibility.h"

namespace vv {
namespace {

using namespace demo;

class DemoVisibility : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* root = std::getenv("VELVANE_SOURCE_DIR");
    ASSERT_TRUE(root) << "VELVANE_SOURCE_DIR names the source tree";
    std::ifstream in(std::string(root) + "/demo/tracks/" + GetParam(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    DemoTrackSource source;
    std::string error;
    ASSERT_TRUE(ParseDemoTrackSource(text.str(), source, error)) << error;
    ASSERT_TRUE(BuildDemoTrack(source, track, error)) << error;
    std::vector<DemoTrackFile> files;
    ASSERT_TRUE(WriteDemoVisibilityFiles(track, files, error)) << error;
    for (const DemoTrackFile& f : files) {
      const bool parsed = f.first == "geometry/track_bvh.gen"
                              ? scene->tree.Parse(f.second.data(), f.second.size(), error)
                              : scene->visibleSet.Parse(f.second.data(), f.second.size(), error);
      ASSERT_TRUE(parsed) << f.first << ": " << error;
    }
    batches.resize(scene->tree.leaves.size());
    for (size_t i = 0; i < batches.size(); ++i) scene->tree.leaves[i].drawable = &batches[i];
  }
  size_t PieceOf(const Renderable* r) const {
    return scene->tree.leaves[size_t(static_cast<const TrackBatch*>(r) - batches.data())].visibilityIndex;
  }

  // Whether a piece lies within reach along the loop of a crossing.
  bool NearCrossing(size_t piece) const {
    for (size_t j = 0; j < track.crossing.size(); ++j) {
      if (track.crossing[j] == DemoTrack::kNoCrossing) continue;
      const float d = std::fabs(track.distance[piece] - track.distance[j]);
      if (std::min(d, track.length - d) <= kDemoCrossingReach) return true;
    }
    return false;
  }

  DemoTrack track;
  std::unique_ptr<TrackScene> scene = std::make_unique<TrackScene>();
  std::vector<TrackBatch> batches;
};

TEST_P(DemoVisibility, OneLeafPerGroundOfEachPieceInOrderThenTheTrees) {
  const std::vector<DemoBatch> grounds = DemoBatches(track);
  const auto trees = DemoTreeSpots(track);
  ASSERT_EQ(scene->tree.leaves.size(), grounds.size() + trees.size());
  size_t triangles = 0;
  for (size_t i = 0; i < grounds.size(); ++i) {
    const DemoBatch& b = grounds[i];
    const BvhLeaf& leaf = scene->tree.leaves[i];
    EXPECT_EQ(leaf.visibilityIndex, b.piece);
    EXPECT_EQ(leaf.centre, (b.boxMin + b.boxMax) * 0.5f);
    if (i > 0) {
      EXPECT_GE(b.piece, grounds[i - 1].piece);
    }
    triangles += b.triangles.size();
  }
  EXPECT_EQ(triangles, track.collision.triangles.size());
  for (size_t j = 0; j < trees.size(); ++j)
    EXPECT_EQ(scene->tree.leaves[grounds.size() + j].visibilityIndex, trees[j].second);
  size_t first = 0;
  for (const DemoPiece& p : track.pieces) {
    EXPECT_EQ(p.firstTriangle, first);
    first += p.triangleCount;
  }
  if (track.source.kind == DemoTrackSource::kLoop) {
    EXPECT_EQ(track.pieces.size(), track.centre.size());
  }
  EXPECT_EQ(scene->visibleSet.Present(), track.source.kind == DemoTrackSource::kLoop);
}

// The arena sees everything. Along the loop: from a camera on the road looking ahead, the pieces drawn
// lie within reach along the road, and every piece within 250 m of the
// camera's segment is in the set.
TEST_P(DemoVisibility, ViewsFromTheRoadSeeThePiecesAlongIt) {
  if (track.source.kind != DemoTrackSource::kLoop) {
    // The arena has no set: every leaf's bit stays set.
    scene->visibleSet.Update({0, 2, 0});
    for (const BvhLeaf& leaf : scene->tree.leaves)
      EXPECT_TRUE((scene->visibleSet.Bitmap()[leaf.visibilityIndex >> 3] >> (leaf.visibilityIndex & 7)) & 1);
    return;
  }
  const size_t count = track.centre.size();
  auto along = [&](size_t a, size_t b) {
    const float d = std::fabs(track.distance[a] - track.distance[b]);
    return std::min(d, track.length - d);
  };
  VisibleList list;
  for (size_t k = 0; k < count; k += 17) {
    const Vector3 at = track.centre[k] + Vector3{0, 2, 0};
    const Vector3 right = track.right[k], forward{-right.z, 0, right.x};
    CameraNode camera;
    test::PlaceCamera(camera, at, right, {0, 1, 0}, forward);
    MakeFrustumFromFov(camera.bounds, 1.4f, 0.75f, 0.5f, 1000);
    list.Reset();
    CullBatches(camera, *scene, list, 500);
    ASSERT_GT(list.Count(), 3u) << k;
    // A piece far along the lap is drawn only round a crossing.
    for (const VisibleEntry& e : list) {
      if (!NearCrossing(PieceOf(e.drawable))) {
        EXPECT_LE(along(PieceOf(e.drawable), k), kDemoVisibleReach + 50) << k;
      }
    }
    const uint8_t* bits = scene->visibleSet.Bitmap();
    for (size_t j = 0; j < count; ++j)
      if (along(j, k) <= kDemoVisibleReach) {
        EXPECT_TRUE((bits[j >> 3] >> (j & 7)) & 1) << k << " " << j;
      }
  }
}

// Where the road crosses itself, a camera on either part 150 m before the
// crossing has the other part's pieces at the crossing in its set, though
// they are far along the lap.
TEST_P(DemoVisibility, EitherWayIntoACrossingSeesTheOtherPartOfIt) {
  size_t bridge = track.crossing.size(), under = track.crossing.size();
  for (size_t k = 0; k < track.crossing.size(); ++k) {
    if (track.crossing[k] == DemoTrack::kBridge && bridge == track.crossing.size()) bridge = k;
    if (track.crossing[k] == DemoTrack::kUnderBridge && under == track.crossing.size()) under = k;
  }
  if (std::string(GetParam()) != "hills1.lua") {
    EXPECT_EQ(bridge, track.crossing.size()) << "no crossing";
    return;
  }
  ASSERT_LT(bridge, track.crossing.size());
  ASSERT_LT(under, track.crossing.size());
  EXPECT_GT(track.centre[bridge].y, track.centre[under].y + 6.0f);
  for (const auto& [from, other] : {std::pair{bridge, under}, std::pair{under, bridge}}) {
    scene->visibleSet.Update(track.CentreAt(track.distance[from] - 150.0f) + Vector3{0, 2, 0});
    const uint8_t* bits = scene->visibleSet.Bitmap();
    EXPECT_TRUE((bits[other >> 3] >> (other & 7)) & 1) << from << " sees " << other;
  }
}

INSTANTIATE_TEST_SUITE_P(DemoTracks, DemoVisibility, ::testing::Values("demo1.lua", "arena1.lua", "hills1.lua"),
                         [](const auto& info) { return std::string(info.param).substr(0, 5); });

}  // namespace
}  // namespace vv
