// The stunt arenas' drawn targets, from the real arena descriptions: each
// kind that the rules judge from named points alone shows them where the
// points are, in the stage's drawn world and nowhere in its collision mesh
// (but for the high jump's uprights, which stand outside the bar's plane).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "DemoStuntArena.h"
#include "DemoStuntDecor.h"
#include "DemoTrackGeometry.h"
#include "world/TrackGeometryFile.h"

namespace vv {
namespace {

using namespace demo;

std::string Source(const std::string& name) {
  const char* root = std::getenv("VELVANE_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/demo/tracks/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A stunt kind's stage as the demo build makes it: the derby arena, the
// stunt base, then the kind's own description.
DemoTrack Arena(const char* file) {
  DemoTrackSource source;
  std::string error;
  DemoTrack track;
  EXPECT_TRUE(ParseDemoTrackSource(Source(file), source, error, Source("arena1.lua") + "\n" + Source("stunt_base.lua")))
      << error;
  EXPECT_TRUE(BuildDemoTrack(source, track, error)) << error;
  return track;
}

Vector3 Dummy(const DemoTrack& track, const std::string& name) {
  for (const DemoStuntDummy& d : DemoStuntDummies(track))
    if (d.name == name) return d.position;
  ADD_FAILURE() << "no " << name;
  return {};
}

const DemoDecor* Piece(const std::vector<DemoDecor>& decor, const std::string& material) {
  for (const DemoDecor& d : decor)
    if (material == d.material) return &d;
  return nullptr;
}

struct DecorCase {
  const char* file;
  const char* material;  // the piece that shows the targets
};

class DemoStuntDecorTest : public ::testing::TestWithParam<DecorCase> {};

TEST_P(DemoStuntDecorTest, TheTargetsAreDrawnWhereTheRulesJudgeThemAndCollideWithNothing) {
  const DemoTrack track = Arena(GetParam().file);
  const std::vector<DemoDecor> decor = DemoStuntDecor(track);
  const DemoDecor* piece = Piece(decor, GetParam().material);
  ASSERT_TRUE(piece);
  const DemoMesh& mesh = piece->mesh;
  ASSERT_FALSE(mesh.indices.empty());
  for (uint16_t i : mesh.indices) ASSERT_LT(i, mesh.vertices.size());
  for (const DemoMesh::Vertex& v : mesh.vertices) EXPECT_NEAR(v.normal.Length(), 1.0f, 1e-3f);
  Vector3 lo, hi;
  mesh.BoxCorners(lo, hi);

  const std::string material = GetParam().material;
  if (material == "stunt_fire") {
    const DemoDecor* posts = Piece(decor, "stunt_post");
    ASSERT_TRUE(posts);
    // Every ring's tube passes through its edge point, round its centre.
    for (char letter = 'a'; letter <= 'j'; ++letter) {
      const Vector3 c = Dummy(track, std::string("dummy_ring") + letter + "_center");
      const Vector3 edge = Dummy(track, std::string("dummy_ring") + letter + "_edge");
      float nearest = INFINITY;
      for (const DemoMesh::Vertex& v : mesh.vertices) nearest = std::min(nearest, (v.position - edge).Length());
      EXPECT_LT(nearest, 0.3f) << letter;
      // Its post stands under its centre, from the floor.
      bool post = false;
      for (const DemoMesh::Vertex& v : posts->mesh.vertices)
        post |= std::fabs(v.position.x - c.x) < 0.1f && std::fabs(v.position.z - c.z) < 0.1f && v.position.y == 0.0f;
      EXPECT_TRUE(post) << letter;
    }
  } else if (material == "stunt_stripes" && track.source.event == 3) {
    // The uprights stand just outside the bar's plane and reach its top.
    const Vector3 a = Dummy(track, "dummy_highjump_topleft"), b = Dummy(track, "dummy_highjump_bottomright");
    EXPECT_GE(hi.y, std::max(a.y, b.y));
    EXPECT_NEAR(lo.y, 0.0f, 1e-4f);
    EXPECT_GT(hi.z, std::max(a.z, b.z));
    EXPECT_LT(lo.z, std::min(a.z, b.z));
    EXPECT_NEAR(0.5f * (lo.x + hi.x), a.x, 0.2f);
    // The uprights are solid to their tops (the driver and the stunt
    // camera meet them); the bar between them is not.
    for (float z : {lo.z, hi.z}) {
      bool top = false;
      for (const CollisionSourceVertex& v : track.collision.vertices)
        top |= std::fabs(v.position.x - a.x) < 0.2f && std::fabs(v.position.z - z) < 0.3f && v.position.y >= hi.y - 1e-3f;
      EXPECT_TRUE(top) << z;
    }
    lo.z = std::min(a.z, b.z);
    hi.z = std::max(a.z, b.z);
  } else if (material == "stunt_target_red") {
    // The outer band reaches the target's edge point, round its centre,
    // just above the sand.
    const Vector3 c = Dummy(track, "dummy_curling_center"), edge = Dummy(track, "dummy_curling_edge");
    const float r = (edge - c).Length();
    EXPECT_NEAR(hi.x, c.x + r, 1e-3f);
    EXPECT_NEAR(lo.z, c.z - r, 1e-3f);
    EXPECT_NEAR(lo.y, c.y + 0.03f, 1e-4f);
    EXPECT_NEAR(hi.y, lo.y, 1e-4f);
  } else if (material == "stunt_net") {
    // From the goal's mouth to its back, floor to bar, post to post.
    const Vector3 top = Dummy(track, "dummy_soccer_top_left"), back = Dummy(track, "dummy_soccer_right_back");
    EXPECT_NEAR(hi.x, top.x, 1e-4f);
    EXPECT_NEAR(lo.x, back.x, 1e-4f);
    EXPECT_NEAR(hi.y, top.y, 1e-4f);
    EXPECT_NEAR(lo.y, 0.0f, 1e-4f);
    EXPECT_NEAR(hi.z - lo.z, std::fabs(back.z - top.z), 1e-4f);
  } else {
    // The lines lie on the floor over the landing zone, front to back.
    const Vector3 front = Dummy(track, "dummy_skijump_frontright"), back = Dummy(track, "dummy_skijump_backleft");
    EXPECT_NEAR(hi.y - lo.y, 0.0f, 1e-4f);
    EXPECT_GT(lo.y, 0.0f);
    EXPECT_NEAR(hi.x, std::max(front.x, back.x) + 0.3f, 1e-3f);
    EXPECT_NEAR(lo.x, std::min(front.x, back.x), 0.31f);
  }

  // In the drawn world with a material of its own; the collision mesh has
  // no triangle where the targets float above the floor.
  std::vector<DemoTrackFile> files;
  std::string error;
  ASSERT_TRUE(WriteDemoTrackGeometry(track, files, error)) << error;
  TrackGeometryFile geometry;
  ASSERT_TRUE(ReadTrackGeometryFile(files[0].second.data(), files[0].second.size(), geometry, error)) << error;
  bool named = false;
  for (const GeometryMaterialRecord& m : geometry.materials) named |= m.name == material;
  EXPECT_TRUE(named);
  EXPECT_EQ(DemoGeometryLeaves(track).size(), DemoBatches(track).size() + DemoTreeSpots(track).size() + decor.size());
  for (const CollisionSourceVertex& v : track.collision.vertices) {
    if (v.position.x > lo.x && v.position.x < hi.x && v.position.z > lo.z && v.position.z < hi.z) {
      EXPECT_LT(v.position.y, std::max(lo.y, 0.5f)) << v.position.x << " " << v.position.z;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DemoArenas, DemoStuntDecorTest,
                         ::testing::Values(DecorCase{"stunt_bullseye.lua", "stunt_target_red"},
                                           DecorCase{"stunt_ringoffire.lua", "stunt_fire"},
                                           DecorCase{"stunt1.lua", "stunt_stripes"},
                                           DecorCase{"stunt_skijump.lua", "stunt_marks"},
                                           DecorCase{"stunt_soccer.lua", "stunt_net"}),
                         [](const auto& info) {
                           const std::string file = info.param.file;
                           return file.substr(0, file.find('.'));
                         });

}  // namespace
}  // namespace vv
