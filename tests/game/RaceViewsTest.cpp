// The race session's split-screen layouts and the opponents' name tags.

#include <gtest/gtest.h>

#include "RaceHarness.h"
#include "game/race/LocalRaceSession.h"
#include "render/CameraNode.h"
#include "TestPaths.h"

namespace vv {
namespace {

// One, two (one above the other) and four viewports, three in the first
// three quarters; any other count is the full screen. Halves are whole pixels, so an odd height leaves the two
// views one pixel short. The current count changes nothing.
TEST(RaceViews, LayoutsSplitTheScreen) {
  LocalRaceSession session;
  struct Box {
    int32_t l, t, w, h;
  };
  const struct {
    int32_t count;
    std::vector<Box> boxes;
  } cases[] = {
      {2, {{0, 0, 800, 300}, {0, 300, 800, 300}}},
      {4, {{0, 0, 400, 300}, {400, 0, 400, 300}, {0, 300, 400, 300}, {400, 300, 400, 300}}},
      {3, {{0, 0, 400, 300}, {400, 0, 400, 300}, {0, 300, 400, 300}}},
      {5, {{0, 0, 800, 601}}},
      {1, {{0, 0, 800, 601}}},
  };
  for (const auto& c : cases) {
    session.SetViewLayout(c.count, 800, 601);
    EXPECT_EQ(session.viewLayout.count, c.count);
    for (size_t i = 0; i < c.boxes.size(); ++i) {
      const ViewLayout::Viewport& v = session.viewLayout.viewports[i];
      EXPECT_EQ(v.left, c.boxes[i].l) << c.count << " " << i;
      EXPECT_EQ(v.top, c.boxes[i].t) << c.count << " " << i;
      EXPECT_EQ(v.width, c.boxes[i].w) << c.count << " " << i;
      EXPECT_EQ(v.height, c.boxes[i].h) << c.count << " " << i;
      EXPECT_EQ(v.number, int32_t(i));
    }
  }
  Player owner(1);
  session.viewLayout.viewports[0].owner = &owner;
  session.SetViewLayout(1, 640, 480);
  EXPECT_EQ(session.viewLayout.viewports[0].owner, &owner);
  EXPECT_EQ(session.viewLayout.viewports[0].width, 800);
}

// Tags: only participants in front of the camera and nearer than the far
// distance, nearest along the lap first, at most the maximum; full alpha up
// to the near distance, fading to 0 at the far one.
TEST(RaceViews, NameTagsByDepthAndLapGap) {
  test::RaceHarness race(VELVANE_DEMO_ARCHIVE, 5);
  race.Load();
  race.StartRace();
  CameraNode camera;  // at the origin, looking along +z
  const float depths[] = {30.0f, 100.0f, 150.0f, -20.0f};
  const float laps[] = {10.0f, 5.0f, 1.0f, 2.0f};
  for (int i = 0; i < 4; ++i) {
    Player& p = *race.players[size_t(i + 1)];
    p.car->Teleport({float(10 * i), 0.0f, depths[i]}, Matrix4::Identity(), 0.0f);
    p.lapDistance = laps[i];
  }
  const Player& viewer = *race.players[0];
  Player* tags[RaceSession::kMaxParticipants];
  ASSERT_EQ(race.session->PlanNameTags(camera, viewer, 4, 150.0f, tags), 2);
  EXPECT_EQ(tags[0], race.players[2].get());  // 5 m along the lap
  EXPECT_EQ(tags[1], race.players[1].get());  // 10 m
  ASSERT_EQ(race.session->PlanNameTags(camera, viewer, 1, 150.0f, tags), 1);
  EXPECT_EQ(tags[0], race.players[2].get());
  EXPECT_EQ(race.session->PlanNameTags(camera, viewer, 4, 20.0f, tags), 0);

  EXPECT_EQ(RaceSession::NameTagAlpha(40.0f, 150.0f, 50.0f), 96);
  EXPECT_EQ(RaceSession::NameTagAlpha(50.0f, 150.0f, 50.0f), 96);
  EXPECT_EQ(RaceSession::NameTagAlpha(100.0f, 150.0f, 50.0f), 48);
  EXPECT_EQ(RaceSession::NameTagAlpha(149.0f, 150.0f, 50.0f), 1);
}

}  // namespace
}  // namespace vv
