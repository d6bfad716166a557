// The in-game flow's layers on a recording renderer: the countdown's
// phases, fade and self-removal; the finish banner's rise and its going
// with its player's view; the replay bar's hiding and return; the replay
// status line; the split-screen prompt's lines (with the second keyboard
// layout's key for the later players); the loading spinner.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "InGameFlowFixture.h"
#include "RecordingRenderer.h"
#include "app/KeyboardController.h"
#include "render/Renderer.h"

namespace vv::test {
namespace {

class InGameFlowLayersTest : public InGameFlowTest {
 protected:
  void SetUp() override {
    InGameFlowTest::SetUp();
    SetCurrentRenderer(&renderer);
  }
  void TearDown() override {
    SetCurrentRenderer(nullptr);
    InGameFlowTest::TearDown();
  }
  bool Listed(OverlayList::DrawFn function) const {
    const OverlayList& overlays = game->Overlays();
    for (int i = 0; i < overlays.Count(); ++i)
      if (overlays.At(i).function == function) return true;
    return false;
  }

  RecordingRenderer renderer;
};

TEST_F(InGameFlowLayersTest, TheCountdownShowsEachPhaseForHalfASecondThenFadesAndGoesAfterGo) {
  struct Case {
    int32_t clock;
    int rects;
    uint32_t alpha;
    int32_t phase;
    bool listed;
  };
  const Case cases[] = {
      {-3001, 0, 0, -1, true},   // not yet
      {-3000, 1, 255, 0, true},  // "3", opaque
      {-2500, 1, 255, 0, true},  // still opaque at half a second
      {-2250, 1, 128, 0, true},  // half faded
      {-1999, 1, 255, 1, true},  // "2"
      {250, 1, 255, 3, true},    // "GO", opaque
      {1000, 0, 0, 3, false},    // over: the layer takes itself away
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    InGameFlow::countdownPhase = -1;
    if (!Listed(&InGameFlow::DrawCountdown)) game->Overlays().Add(&InGameFlow::DrawCountdown, nullptr, 1, "Race countdown");
    renderer.Clear();
    session->raceTime = c.clock;
    game->Overlays().DrawAll(10);
    const auto rects = renderer.Rects();
    ASSERT_EQ(int(rects.size()), c.rects);
    if (c.rects) {
      EXPECT_EQ(rects[0].color >> 24, c.alpha);
      EXPECT_EQ(rects[0].color & 0xFFFFFFu, 0xFFFFFFu);
      // Centred on the screen.
      EXPECT_FLOAT_EQ((rects[0].x0 + rects[0].x1) / 2, 320);
      EXPECT_FLOAT_EQ((rects[0].y0 + rects[0].y1) / 2, 240);
      EXPECT_EQ(InGameFlow::countdownPhase, c.phase);
    }
    EXPECT_EQ(Listed(&InGameFlow::DrawCountdown), c.listed);
  }
}

TEST_F(InGameFlowLayersTest, TheFinishBannerRisesFadingInThenStandsInTheMiddleOfTheView) {
  struct Case {
    int32_t elapsed;
    uint32_t alpha;
    float centreY;
  };
  // The view is 640 x 480 at the origin; the test's sprites have no size,
  // so the rise spans the view's whole height.
  const Case cases[] = {{0, 0, 240 + 480}, {500, 127, 240 + 0.75f * 480}, {999, 254, 240 + (1 - 0.999f * 0.999f) * 480},
                        {1000, 255, 240}, {3000, 255, 240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed);
    renderer.Clear();
    InGameFlow::DrawFinishSprite(&flow, 0, 0, 640, 480, c.elapsed);
    const auto rects = renderer.Rects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].color >> 24, c.alpha);
    EXPECT_NEAR((rects[0].y0 + rects[0].y1) / 2, c.centreY, 0.01f);
    EXPECT_FLOAT_EQ((rects[0].x0 + rects[0].x1) / 2, 320);
  }
}

TEST_F(InGameFlowLayersTest, ABannerWhosePlayerShowsNoViewGoesAtItsFirstFrameAndStillEndsTheRace) {
  rules->Record(1).finished = true;
  Deliver(msg::kFinished, 1);
  ASSERT_EQ(flow.finishRecords.size(), 1u);
  ASSERT_TRUE(Listed(&InGameFlow::DrawFinishBanner));
  // No race screen: no player has a view.
  game->Overlays().DrawAll(10);
  EXPECT_TRUE(flow.finishRecords.empty());
  EXPECT_FALSE(Listed(&InGameFlow::DrawFinishBanner));
  EXPECT_TRUE(renderer.Rects().empty());
  // Its going counts as its end: the post-race menu is asked for.
  queue->Process(0);
  EXPECT_EQ(Count(msg::kHudOff), 1);
}

TEST_F(InGameFlowLayersTest, TheReplayBarHidesAfterThreeIdleSecondsAndAPressReversesTheSlide) {
  flow.barShown = true;
  flow.barMoving = flow.barHiding = flow.activity = false;
  flow.idleMs = 0;
  InGameFlow::DrawReplayBar(3000, &flow);
  EXPECT_FALSE(flow.barMoving) << "three seconds exactly are not yet too long";
  InGameFlow::DrawReplayBar(1, &flow);
  EXPECT_TRUE(flow.barMoving && flow.barHiding);
  EXPECT_EQ(flow.slideMs, 1);
  InGameFlow::DrawReplayBar(100, &flow);
  EXPECT_EQ(flow.slideMs, 101);
  // A press while it leaves: it comes back from where it is.
  flow.activity = true;
  InGameFlow::DrawReplayBar(10, &flow);
  EXPECT_TRUE(flow.barShown && flow.barMoving);
  EXPECT_FALSE(flow.barHiding || flow.activity);
  EXPECT_EQ(flow.slideMs, 300 - 101 + 10);
  InGameFlow::DrawReplayBar(100, &flow);
  EXPECT_FALSE(flow.barMoving);
  EXPECT_TRUE(flow.barShown);
  // Hidden all the way, a press brings it in from below.
  InGameFlow::DrawReplayBar(3001, &flow);
  InGameFlow::DrawReplayBar(300, &flow);
  EXPECT_FALSE(flow.barShown || flow.barMoving);
  flow.activity = true;
  InGameFlow::DrawReplayBar(10, &flow);
  EXPECT_TRUE(flow.barShown && flow.barMoving && !flow.barHiding);
  EXPECT_EQ(flow.slideMs, 10);
  // Every frame is one batch of its own.
  int begins = 0, ends = 0;
  for (const auto& e : renderer.entries) {
    begins += e.op == RecordingRenderer::Op::kBegin2D;
    ends += e.op == RecordingRenderer::Op::kEnd2D;
  }
  EXPECT_EQ(begins, 8);
  EXPECT_EQ(ends, 8);
}

TEST_F(InGameFlowLayersTest, TheReplayStatusLineBlinksWhilePausedAndShowsASpeedForTwoSeconds) {
  struct Case {
    bool paused, slow, fast;
    int32_t statusMs;
    int32_t phrase;
  };
  const Case cases[] = {{true, false, false, 0, 2124},    {true, false, false, 399, 2124},
                        {true, false, false, 400, 0},     {true, false, false, 801, 2124},
                        {true, true, false, 5000, 2124},  {false, true, false, 1999, 2129},
                        {false, true, true, 0, 2129},     {false, false, true, 0, 2126},
                        {false, false, false, 0, 2125},   {false, false, false, 2000, 0}};
  for (const Case& c : cases) {
    flow.paused = c.paused;
    flow.slowMotion = c.slow;
    flow.fastForward = c.fast;
    flow.statusMs = c.statusMs;
    EXPECT_EQ(flow.ReplayStatusPhrase(), c.phrase) << c.paused << c.slow << c.fast << " " << c.statusMs;
  }
}

// The prompt offers BACK while the players outnumber the devices (the
// session's one view needs two: a split screen is at least two players).
TEST_F(InGameFlowLayersTest, TheSplitScreenPromptOffersBackOnlyWithTooFewDevices) {
  local->wideName = u"Ann";
  ASSERT_EQ(input->GameDeviceCount(), 1);
  char16_t text[512];
  InGameFlow::SplitScreenPromptText(*local, text, std::size(text));
  EXPECT_EQ(std::u16string(text), u"Ann\n#OK#" + Phrase(2131) + u"\n#BACK#" + Phrase(225));
  input->AddDevice(std::make_unique<MenuPad>());
  game->Race().rulesKind = GR_DERBY;
  InGameFlow::SplitScreenPromptText(*local, text, std::size(text));
  EXPECT_EQ(std::u16string(text), u"Ann\n#OK#" + Phrase(2161));
  game->Race().rulesKind = GR_STUNT;
  InGameFlow::SplitScreenPromptText(*local, text, std::size(text));
  EXPECT_EQ(std::u16string(text), u"Ann\n#OK#" + Phrase(2162));

  // The players after the first also see the key of the keyboard's second
  // layout, until that layout has joined; with only pads besides it to join
  // by OK, OK's picture is a pad's whatever device was used last (Enter's
  // would name a key that joins no one).
  game->Race().preRace.Mode = GM_SPLITSCREEN;
  {
    auto second = std::make_unique<KeyboardController>(KeyboardLayout::kSecond);
    second->Init(0);
    input->AddDevice(std::move(second));
  }
  flow.splitPlayer = 1;
  InGameFlow::SplitScreenPromptText(*local, text, std::size(text));
  EXPECT_EQ(std::u16string(text), u"Ann\n#PADOK#" + Phrase(2162) + u"\nTAB" + Phrase(2162));
  // Once the first layout and the pad have joined, Enter's picture would
  // name a key that joins no one: the second layout's key alone is shown.
  game->BindSplitScreenController(0, 0);
  game->BindSplitScreenController(1, 1);
  InGameFlow::SplitScreenPromptText(*local, text, std::size(text));
  EXPECT_EQ(std::u16string(text), u"Ann\nTAB" + Phrase(2162));
  game->BindSplitScreenController(input->DeviceCount() - 1, 1);
  InGameFlow::SplitScreenPromptText(*local, text, std::size(text));
  EXPECT_EQ(std::u16string(text), u"Ann\n#OK#" + Phrase(2162));
}

TEST_F(InGameFlowLayersTest, TheLoadingSpinnerShowsFourFramesOf175MsOnTheRunningClock) {
  InGameFlow::DrawLoadingSpinner(&flow, 506, 45);
  EXPECT_TRUE(renderer.Rects().empty()) << "outside online stunt races there are no frames";
  flow.Unload();
  game->Race().preRace.Mode = GM_ONLINE_MULTIPLAYER;
  game->Race().rulesKind = GR_STUNT;
  flow.Load();
  struct Case {
    int32_t clock;
    float u, v;
  };
  const Case cases[] = {{0, 0, 0}, {174, 0, 0}, {175, 0.5f, 0}, {525, 0.5f, 0.5f}, {699, 0.5f, 0.5f}, {700, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    renderer.Clear();
    session->screenTime = c.clock;
    InGameFlow::DrawLoadingSpinner(&flow, 506, 45);
    const auto rects = renderer.Rects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_FLOAT_EQ(rects[0].tu0, c.u);
    EXPECT_FLOAT_EQ(rects[0].tv0, c.v);
    EXPECT_FLOAT_EQ(rects[0].x0, 506);
    EXPECT_FLOAT_EQ(rects[0].x1, 506 + 64);
    EXPECT_FLOAT_EQ(rects[0].y1, 45 + 64);
  }
}

}  // namespace
}  // namespace vv::test
