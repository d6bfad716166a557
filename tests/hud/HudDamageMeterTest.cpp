// The damage meter: a hit's immediate switch and hold, the scan and its
// cross-fade, the bar's burst, one-block drain and glow, and the markers'
// colours.

#include <cmath>

#include "../game/QuietGameCameras.h"
#include "HudPanelFixture.h"
#include "hud/HudLayout.h"
#include "render/CameraNode.h"

namespace vv::test {
namespace {

class HudDamageMeterTest : public HudPanelTest {
 protected:
  // Only the body's transform moves and the own car stays at the origin facing +z, so these
  // coordinates are also the offset from the viewer.
  void Place(Player& p, Vector3 at) { p.car->Body().transform.SetTranslation(at); }
  RaceHud::DamageState& Shown() { return hud->damage[RaceHud::kShown]; }
  // Hides the flow fixture's Frame: this one neither updates the flow nor runs the queue. The
  // clock is set before the draw because Drawn stores the HUD's time as the last draw time when it
  // ends.
  void Frame(int32_t t) {
    At(t);
    Drawn([&] { hud->UpdateAndDrawDamage(20, 400); });
  }
};

TEST_F(HudDamageMeterTest, TheScanFindsTheNearestCarAheadOrVeryClose) {
  // Demo layout: 40 m, 0.5 rad, 8 m close.
  struct Case {
    // The car beside is 20 m off at about 1.57 rad, outside both the angle and the close distance.
    // The one at (5, -3) is about 5.8 m off, so it counts although it is behind. The finished case
    // repeats the first position, which leaves the record as the only difference.
    Vector3 at;
    bool racing;
    bool found;
  } cases[] = {
      {{0, 0, 20}, true, true},    // ahead
      {{0, 0, -20}, true, false},  // behind
      {{20, 0, 0}, true, false},   // beside, not close
      {{5, 0, -3}, true, true},    // close behind
      {{0, 0, 50}, true, false},   // too far
      {{0, 0, 20}, false, false},  // finished
  };
  for (const Case& c : cases) {
    Place(*remote, c.at);
    rules->Record(2).finished = !c.racing;
    const HudLayout& l = hud->Layout();
    EXPECT_EQ(hud->FindDamageTarget(l.DamageScanDist, l.DamageScanAngle, l.DamageScanCloseDist) != nullptr, c.found)
        << c.at.x << " " << c.at.z;
  }
}

TEST_F(HudDamageMeterTest, AHitSwitchesAtOnceAndHoldsTheScanThenFadesToNothing) {
  Place(*remote, {0, 0, 500});  // out of sight
  hud->SetTarget(7, 1.0f);
  EXPECT_EQ(Shown().target, nullptr) << "an unknown car is ignored";
  hud->SetTarget(2, 0.5f);
  EXPECT_EQ(Shown().target, remote.get());
  EXPECT_FALSE(hud->damageCrossFade);
  const HudLayout& l = hud->Layout();
  // The hit came at 1000, the clock that SetUp leaves, so this is the last millisecond of the
  // hold; one later the scan decides again.
  Frame(1000 + l.DamageMinTime);
  EXPECT_EQ(Shown().target, remote.get()) << "held";
  EXPECT_FALSE(hud->damageCrossFade);
  Frame(1001 + l.DamageMinTime);
  EXPECT_TRUE(hud->damageCrossFade) << "the scan lost every car";
  // Finding nothing still fades: the incoming slot holds null while the old car stays in the shown
  // slot until the fade has run out.
  EXPECT_EQ(hud->damage[RaceHud::kFadingIn].target, nullptr);
  EXPECT_EQ(Shown().target, remote.get());
  Frame(1002 + l.DamageMinTime + l.DamageFadeTime);
  EXPECT_FALSE(hud->damageCrossFade);
  EXPECT_EQ(Shown().target, nullptr);
}

TEST_F(HudDamageMeterTest, AFadeTimeOfZeroSwitchesAtOnce) {
  Place(*remote, {0, 0, 20});
  Frame(1000);
  EXPECT_TRUE(hud->damageCrossFade) << "the demo layout fades";
  // Drops the target found above, so the second frame at 1000 has to find the car afresh.
  hud->Reset();
  SetLayoutInt("DamageFadeTime", 0);
  Frame(1000);
  EXPECT_FALSE(hud->damageCrossFade);
  EXPECT_EQ(Shown().target, remote.get());
}

TEST_F(HudDamageMeterTest, HitsCloseTogetherBurstOnceAndDrainAsOneBlock) {
  const HudLayout& l = hud->Layout();
  ASSERT_EQ(l.DamageDestroyDelay, 500);
  hud->SetTarget(2, 0.0f);
  RaceHud::DamageState& s = Shown();
  // Draws the bar alone, without the scan, so the slot that s refers to keeps its target from call
  // to call.
  auto bar = [&](int32_t t, float damage) {
    At(t);
    rules->Record(2).damage = damage;
    Drawn([&] { hud->DrawDamageBar(s, 20, 400, false, 1.0f, 1.0f); });
  };
  bar(1000, 0.1f);
  EXPECT_GT(particles->LiveCount(), 0) << "the lost segment bursts";
  const int burst = particles->LiveCount();
  bar(1200, 0.2f);
  EXPECT_EQ(particles->LiveCount(), burst) << "one burst a hit";
  EXPECT_NEAR(s.pending, 0.2f, 1e-6f);
  bar(1500, 0.2f);
  EXPECT_NEAR(s.pending, 0.2f, 1e-6f) << "no drain within the delay of the first hit";
  // This is 100 ms past the delay's end at 1500, and a quarter per second takes 0.025 from 0.2.
  // The remaining 0.175 needs 700 ms more, which makes 2300 the exact end of the drain.
  bar(1600, 0.2f);
  EXPECT_NEAR(s.pending, 0.175f, 1e-5f) << "a quarter of the bar per second";
  bar(2300, 0.2f);
  EXPECT_EQ(s.pending, 0.0f);
  EXPECT_EQ(s.drainEndTime, 2300);
  // The glow's last flash: a soft edge that fades over 500 ms.
  auto edgeAlpha = [&] {
    uint32_t alpha = 0;
    for (const auto* e : With(RaceHud::kDamageBarAdditive))
      if (e->op == Op::kQuad)
        for (const Vertex2D& v : e->quad) alpha = std::max(alpha, v.color >> 24);
    return alpha;
  };
  // 250 of the 500 ms since the drain's end at 2300 have passed, so half of 255 is left, rounded
  // up to 128.
  bar(2550, 0.2f);
  EXPECT_EQ(edgeAlpha(), 128u);
  bar(2800, 0.2f);
  EXPECT_EQ(edgeAlpha(), 0u);
}

// The first view's camera at the origin, looking along +z.
class OneCamera : public QuietGameCameras {
 public:
  OneCamera() { MakeFrustumFromFov(camera.bounds, 1.5707963f, 0.75f, 1.0f, 1000.0f); }
  CameraNode* ViewCamera(int) override { return &camera; }
  CameraNode camera;
};

TEST_F(HudDamageMeterTest, MarkersFloatOverCarsInSightWithinTheirDistance) {
  GameCameras::Install<OneCamera>();
  GameCameras::Acquire();
  rules->Record(2).damage = 0.5f;
  struct Case {
    Vector3 at;
    float maxDist;
    size_t markers;
  } cases[] = {
      {{0, 0, 20}, 60, 1},
      {{0, 0, -20}, 60, 0},  // behind the camera
      {{0, 0, 100}, 60, 0},  // too far
      {{0, 0, 20}, 0, 0},    // no distance: no markers
  };
  for (const Case& c : cases) {
    Place(*remote, c.at);
    SetLayout("DamageIndicatorMaxDist", c.maxDist);
    Drawn([&] { hud->DrawDamageIndicators(); });
    const auto markers = With(RaceHud::kDerbyTriangle);
    ASSERT_EQ(markers.size(), c.markers) << c.at.z << " " << c.maxDist;
    if (c.markers) {
      // Alpha is masked off both sides, so the check holds for the colour whatever the marker's
      // opacity.
      EXPECT_EQ(markers[0]->rect.color & 0xFFFFFFu, RaceHud::DamageColour(0.5f) & 0xFFFFFFu);
    }
  }
  GameCameras::Release();
  GameCameras::Install(nullptr);
}

TEST_F(HudDamageMeterTest, MarkerColoursRunThroughThePalette) {
  struct Case {
    float damage;
    int entry;
  } cases[] = {{0.0f, 35}, {1.0f / 3.0f, 36}, {0.6667f, 37}, {1.0f, 38}};
  for (const Case& c : cases) {
    const uint32_t got = RaceHud::DamageColour(c.damage), want = HudColour(c.entry);
    // Compares all four bytes, alpha included. The tolerance of 1 absorbs rounding and the third
    // case, whose 0.6667 lies just past two thirds.
    for (int shift = 0; shift < 32; shift += 8)
      EXPECT_NEAR(int(got >> shift & 0xFF), int(want >> shift & 0xFF), 1) << c.damage << " channel " << shift;
  }
}

}  // namespace
}  // namespace vv::test
