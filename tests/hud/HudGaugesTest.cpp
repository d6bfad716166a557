// The own car's gauges on the recording renderer: speed in both units,
// gear letters, the needle's fraction, nitro sparks and flames, the freeze of
// a stunt launch and the gain glow.

#include "HudPanelFixture.h"
#include "hud/HudLayout.h"

namespace vv::test {
namespace {

using HudGaugesTest = HudPanelTest;

TEST_F(HudGaugesTest, SpeedShowsInTheChosenUnitWithItsSprite) {
  struct Case {
    int32_t imperial;
    std::u16string shown;
    RaceHud::Sprite unit;
  } cases[] = {{0, u"100", RaceHud::kSpeedoKph}, {1, u"62", RaceHud::kSpeedoMph}};
  // 27.78 m/s is about 100.0 km/h and 62.1 mph, so both expected texts are whole-number readings
  // of one unchanged speed.
  CarOf().Body().linearVelocity = {0, 0, 27.78f};
  for (const Case& c : cases) {
    // The fixture's TearDown puts this back to 0, so imperial units don't carry over into the next
    // test.
    settings->imperialUnits = c.imperial;
    const auto texts = Drawn([&] { hud->DrawSpeedometer(400, 300); });
    EXPECT_TRUE(Has(texts, c.shown)) << c.imperial;
    EXPECT_EQ(With(c.unit).size(), 1u);
    EXPECT_TRUE(With(c.unit == RaceHud::kSpeedoKph ? RaceHud::kSpeedoMph : RaceHud::kSpeedoKph).empty());
  }
}

TEST_F(HudGaugesTest, TheGearLetterFollowsTheEngagedGear) {
  Gearbox& box = CarOf().GetDrivetrain().gearbox;
  struct Case {
    int gear, shiftState;
    float timer;
    std::u16string shown;
  } cases[] = {
      {-1, Gearbox::kIdle, 0, u"R"},
      {0, Gearbox::kIdle, 0, u"N"},
      {3, Gearbox::kIdle, 0, u"3"},
      // Mid-shift with the clutch less than half engaged.
      {3, Gearbox::kIdle + 1, box.clutchReleaseTime * 0.8f, u"N"},
  };
  for (const Case& c : cases) {
    // The gearbox is set by hand and not stepped before the draw. In the last case the current
    // gear is still 3, so the N comes from the shift state and timer alone.
    box.currentGear = c.gear;
    box.shiftState = c.shiftState;
    box.shiftTimer = c.timer;
    EXPECT_TRUE(Has(Drawn([&] { hud->DrawSpeedometer(400, 300); }), c.shown)) << c.gear;
  }
}

TEST_F(HudGaugesTest, TheNeedleIsMidRangeAt5000Rpm) {
  CarOf().GetDrivetrain().engine.rpm = 5000;
  Drawn([&] { hud->DrawSpeedometer(400, 300); });
  EXPECT_EQ(With(RaceHud::kSpeedoNeedle).size(), 1u);
  EXPECT_NEAR(hud->needleFraction, 0.5f, 1e-6f);
  // 5000 rpm gave one half, so the scale ends at 10000. Twice that would give 2, and the limit
  // returns exactly 1, hence the exact comparison.
  CarOf().GetDrivetrain().engine.rpm = 20000;
  Drawn([&] { hud->DrawSpeedometer(400, 300); });
  EXPECT_EQ(hud->needleFraction, 1.0f) << "past the scale's end";
}

TEST_F(HudGaugesTest, BurningNitroThrowsFlaresAndFlames) {
  // Equal fractions leave no refill for the gauge to react to, so what is counted below comes from
  // burning alone.
  local->smoothedNitroFraction = local->nitroFraction = 0.6f;
  CarOf().controls.nitro = 1.0f;
  local->lastFrameMs = 16;
  Drawn([&] { hud->DrawNitroGauge(400, 300, false); });
  // The 16 ms frame is due 5.12 sparks: five whole ones are thrown and the remaining 0.12 waits in
  // the accumulator for the next frame.
  EXPECT_EQ(particles->LiveCount(), 5);
  EXPECT_NEAR(hud->sparkAccumulator, 0.12f, 1e-4f);
  EXPECT_FALSE(With(RaceHud::kNitroFlame).empty());

  // Empty: the ring, but no flames or sparks.
  HudCrashParticles::Release();
  // The pointer has to be taken again after the release. This acquire also balances the one
  // release in the fixture's TearDown.
  particles = HudCrashParticles::Acquire();
  // Not quite zero, yet already drawn as empty; the nitro control is still fully pressed, so the
  // level alone stops the flames.
  local->smoothedNitroFraction = 0.0005f;
  Drawn([&] { hud->DrawNitroGauge(400, 300, false); });
  EXPECT_EQ(particles->LiveCount(), 0);
  EXPECT_TRUE(With(RaceHud::kNitroFlame).empty());
  EXPECT_TRUE(MaterialSet(RaceHud::kSpeedoNitro)) << "the empty ring";

  // Dense flames stop at fifty; a sprite without frames shows none.
  local->smoothedNitroFraction = 1.0f;
  SetLayout("NitroFlameDensity", 0.01f);
  Drawn([&] { hud->DrawNitroGauge(400, 300, false); });
  EXPECT_EQ(With(RaceHud::kNitroFlame).size(), 50u);
  // It keeps the flame's material, so With would still find a flame if one were drawn.
  AtlasSprite empty;
  empty.material = &materials[RaceHud::kNitroFlame];
  hud->SetSprite(RaceHud::kNitroFlame, &empty);
  Drawn([&] { hud->DrawNitroGauge(400, 300, false); });
  EXPECT_TRUE(With(RaceHud::kNitroFlame).empty());
}

TEST_F(HudGaugesTest, TheLastFlameFadesByTheSpaceLeft) {
  local->smoothedNitroFraction = 0.5f;
  Drawn([&] { hud->DrawNitroGauge(400, 300, true); });
  const auto flames = With(RaceHud::kNitroFlame);
  // An assertion that stops the test, because the line below indexes the last two flames.
  ASSERT_GE(flames.size(), 2u);
  const uint32_t last = flames.back()->quad[0].color >> 24, before = flames[flames.size() - 2]->quad[0].color >> 24;
  EXPECT_LT(last, 255u);
  EXPECT_GT(before, 0u);
}

TEST_F(HudGaugesTest, AStuntLaunchFreezesTheGauges) {
  CarOf().Body().linearVelocity = {0, 0, 10};
  CarOf().GetDrivetrain().engine.rpm = 3000;
  CarOf().GetDrivetrain().gearbox.currentGear = 2;
  Drawn([&] { hud->DrawSpeedometer(400, 300); });
  // The flag goes up while the car still does 10 m/s in second gear at 3000 rpm. The next draw
  // must therefore show 36 km/h, 2 and 0.3 although the car has changed; lowering the flag brings
  // 30 m/s through as 108.
  hud->SetLaunchFlag(true);
  CarOf().Body().linearVelocity = {0, 0, 30};
  CarOf().GetDrivetrain().engine.rpm = 7000;
  CarOf().GetDrivetrain().gearbox.currentGear = 4;
  const auto frozen = Drawn([&] { hud->DrawSpeedometer(400, 300); });
  EXPECT_TRUE(Has(frozen, u"36") && Has(frozen, u"2"));
  EXPECT_FLOAT_EQ(hud->needleFraction, 0.3f);
  hud->SetLaunchFlag(false);
  const auto moving = Drawn([&] { hud->DrawSpeedometer(400, 300); });
  EXPECT_TRUE(Has(moving, u"108") && Has(moving, u"4"));
}

TEST_F(HudGaugesTest, TheGainGlowFallsAndShakesOnlyWhileStrong) {
  local->smoothedNitroFraction = 0.5f;
  // Drawing once with an empty tank gives the next draw a level to compare with, so the step to
  // 0.5 counts as a gain of 0.5.
  local->nitroFraction = 0.0f;
  Drawn([&] { hud->DrawNitroGauge(400, 300, false); });
  local->nitroFraction = 0.5f;  // a refill
  At(1100);
  Drawn([&] { hud->DrawNitroGauge(400, 300, false); });
  // The glow loses 0.75 per second: 100 ms take 0.075 from 0.5, and the next 100 ms bring it to
  // 0.35.
  EXPECT_NEAR(hud->gainGlow, 0.5f - 0.075f, 1e-5f);
  At(1200);
  Drawn([&] { hud->DrawNitroGauge(400, 300, false); });
  EXPECT_NEAR(hud->gainGlow, 0.35f, 1e-5f);
  // The label shows at full opacity until the glow falls below a quarter.
  const auto text = With(RaceHud::kNitroText);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0]->rect.color >> 24, 255u);
  // 500 ms would take 0.375, more than the 0.35 left, so the glow stops at zero instead of going
  // negative.
  At(1700);
  Drawn([&] { hud->DrawNitroGauge(400, 300, false); });
  EXPECT_EQ(hud->gainGlow, 0.0f);
  EXPECT_TRUE(With(RaceHud::kNitroText).empty());
}

}  // namespace
}  // namespace vv::test
