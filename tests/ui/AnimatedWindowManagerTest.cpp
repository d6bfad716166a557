// Animated windows and script values: easing, delays, the message at the
// end, and animations that outlive their window.

#include <vector>

#include "GuiTestSupport.h"
#include "core/MessageQueue.h"
#include "ui/AnimatedWindowManager.h"
#include "ui/AnimatedWindowScript.h"
#include "ui/WindowAnimationTarget.h"

namespace vv::test {
namespace {

class AnimatedWindowManagerTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    animator = std::make_unique<AnimatedWindowManager>(&queue);
    // Script errors come back as messages instead of ending the run.
    animator->SetScriptErrorFunction([](lua_State*) { return 1; });
    RegisterAnimationScript(L);
    queue.AddListener(
        [](const Message& m, void* user) { static_cast<std::vector<Message>*>(user)->push_back(m); },
        0xFFFFFFFFu, &messages);
    window = Make("{Name = 'W'}");
    manager->GetRoot()->AddChild(window);
    PushScriptObject(L, static_cast<Window*>(window));
    lua_setglobal(L, "w");
  }
  void TearDown() override {
    animator.reset();
    GuiTest::TearDown();
  }
  // The finished messages delivered so far.
  std::vector<Message> Finished() {
    std::vector<Message> out;
    for (const Message& m : messages)
      if (m.id == kAnimationFinishedMessage) out.push_back(m);
    return out;
  }

  MessageQueue queue;
  std::unique_ptr<AnimatedWindowManager> animator;
  std::vector<Message> messages;
  ProbeWindow* window = nullptr;
};

TEST(AnimationEasingTest, CurvesAndTheirEnds) {
  struct Case {
    int easing;
    float t, f;
    bool finished;
  };
  const Case cases[] = {
      {kEaseLinear, 0.25f, 0.25f, false}, {kEaseLinear, 1.5f, 1.0f, true},
      {kEasePow, 0.5f, 0.75f, false},     {kEasePow, 1.0f, 1.0f, true},
      {kEaseLoop, 0.0f, 0.5f, false},     {kEaseLoop, 0.5f, 1.0f, false},
      {kEaseLoop, 1.5f, 0.0f, false},     {kEaseLoop, 40.0f, 0.5f, false},
  };
  for (const Case& c : cases) {
    bool finished = !c.finished;
    EXPECT_NEAR(EaseAnimation(c.easing, c.t, &finished), c.f, 1e-5f) << c.easing << " at " << c.t;
    EXPECT_EQ(finished, c.finished) << c.easing << " at " << c.t;
  }
}

TEST_F(AnimatedWindowManagerTest, LinearMoveEndsWithItsMessageOnTheQueueClock) {
  Run("h = AddAnimatedWindow(w, ANIM_POSITION, INTERP_LINEAR, {0, 0}, {100, 50}, 1)");
  queue.Process(250);
  EXPECT_EQ(window->GetPosition().x, 25);
  EXPECT_EQ(window->GetPosition().y, 12.5f);
  EXPECT_TRUE(True("IsAnimationActive(h)"));
  queue.Process(750);
  EXPECT_EQ(window->GetPosition().x, 100);
  EXPECT_EQ(window->GetPosition().y, 50);
  ASSERT_EQ(Finished().size(), 1u);
  EXPECT_EQ(Finished()[0].argument, kAnimatePosition);
  EXPECT_EQ(Finished()[0].data.Word(), window->Handle());
  EXPECT_FALSE(True("IsAnimationActive(h)"));
  EXPECT_EQ(animator->Count(), 0);
}

// A target that keeps the colour it is given, as the in-race screens'
// colour targets do; a window target's colour does nothing.
class ColourTarget : public AnimationTarget {
 public:
  explicit ColourTarget(uint32_t* colour) : colour_(colour) {}
  uint32_t GetColour() override { return *colour_; }
  void SetColour(uint32_t colour) override { *colour_ = colour; }
  uint32_t MessageHandle() const override { return 77; }

 private:
  uint32_t* colour_;
};

TEST_F(AnimatedWindowManagerTest, ColourEasesEachChannelOnItsOwn) {
  // Every channel moves its own way: alpha down, the colours up by
  // different amounts; each is rounded, none spills into the next.
  uint32_t colour = 0;
  const int h = animator->Add(new ColourTarget(&colour), kAnimateColour, kEaseLinear, true);
  animator->SetColourAnimation(h, 0xFF000000u, 0x80FF4020u, 1);
  EXPECT_EQ(colour, 0xFF000000u);  // the start at once
  queue.Process(250);
  EXPECT_EQ(colour, 0xDF401008u);
  queue.Process(750);
  EXPECT_EQ(colour, 0x80FF4020u);
  ASSERT_EQ(Finished().size(), 1u);
  EXPECT_EQ(Finished()[0].argument, kAnimateColour);
  EXPECT_EQ(Finished()[0].data.Word(), 77u);

  // On the pow curve halfway is three quarters of the way.
  const int p = animator->Add(new ColourTarget(&colour), kAnimateColour, kEasePow, true);
  animator->SetColourAnimation(p, 0x00000000u, 0xFFFFFFFFu, 1);
  queue.Process(500);
  EXPECT_EQ(colour, 0xBFBFBFBFu);

  // A window target takes no colour: the window keeps its own.
  window->SetColor(0xFF102030u);
  const int w = animator->Add(new WindowAnimationTarget(window), kAnimateColour, kEaseLinear, true);
  animator->SetColourAnimation(w, 0x00000000u, 0xFFFFFFFFu, 1);
  queue.Process(500);
  EXPECT_EQ(window->Color(), 0xFF102030u);
}

TEST_F(AnimatedWindowManagerTest, AnimatorWithoutAFreeTimerSaysSo) {
  // The fixture's animator holds one of the queue's timers; the rest go.
  while (queue.AddTimer([](const Message&, void*) {}, 0, nullptr, false, false) != 0) {
  }
  testing::internal::CaptureStderr();
  AnimatedWindowManager stranded(&queue, "in-race animator");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(stranded.HasTimer());
  EXPECT_TRUE(animator->HasTimer());
  EXPECT_NE(said.find("in-race animator"), std::string::npos) << said;
  EXPECT_NE(said.find("timer"), std::string::npos) << said;
}

TEST_F(AnimatedWindowManagerTest, DelayShowsTheStartUntilItHasPassed) {
  window->SetColor(0xFF000000u);
  Run("h = AddAnimatedWindow(w, ANIM_ALPHA, INTERP_LINEAR, 0, 1, 1, 0.5)");
  EXPECT_EQ(window->Color() >> 24, 0u);   // the start at once
  queue.Process(250);
  queue.Process(250);
  EXPECT_EQ(window->Color() >> 24, 0u);
  queue.Process(250);
  EXPECT_EQ(window->Color() >> 24, 64u);  // a quarter of the run

  // A run of no length ends at once at its end, even on a step of 0 ms.
  Run("z = AddAnimatedWindow(w, ANIM_SIZE, INTERP_POW, 0, {30, 40}, 0)");
  queue.Process(0);
  EXPECT_EQ(window->GetSize().x, 30);
  EXPECT_EQ(window->GetSize().y, 40);
  EXPECT_FALSE(True("IsAnimationActive(z)"));
}

TEST_F(AnimatedWindowManagerTest, RemovedWindowEndsItsAnimationsWithoutMessages) {
  Run("a = AddAnimatedWindow(w, ANIM_SIZE, INTERP_LOOP, {10, 10}, {20, 20}, 1)"
      " b = AddAnimatedWindow(w, ANIM_POSITION, INTERP_LINEAR, 0, 5, 0.01)");
  queue.Process(100);
  EXPECT_EQ(Finished().size(), 1u);   // b ended; the loop never does
  EXPECT_TRUE(True("IsAnimationActive(a)"));
  manager->RemoveWindow(window);
  queue.Process(100);
  EXPECT_FALSE(True("IsAnimationActive(a)"));
  EXPECT_EQ(animator->Count(), 0);
  EXPECT_EQ(Finished().size(), 1u);
}

TEST_F(AnimatedWindowManagerTest, ReplacingAHandleDropsTheOldAnimationOfThatKind) {
  Run("a = AddAnimatedWindow(w, ANIM_POSITION, INTERP_LINEAR, 0, 100, 1)"
      " s = AddAnimatedWindow(w, ANIM_SIZE, INTERP_LINEAR, 0, 100, 1)"
      " b = AddAnimatedWindow(w, ANIM_POSITION, INTERP_POW, 200, 300, 1, 0, a)");
  EXPECT_FALSE(True("IsAnimationActive(a)"));
  EXPECT_TRUE(True("IsAnimationActive(s) and IsAnimationActive(b)"));
  queue.Process(500);
  EXPECT_EQ(window->GetPosition().x, 275);
  // Numbers no handle or kind can be are refused, not converted.
  EXPECT_NE(Error("AddAnimatedWindow(w, 9, INTERP_LINEAR, 0, 1, 1)"), "");
  EXPECT_NE(Error("AddAnimatedWindow(w, 1e30, INTERP_LINEAR, 0, 1, 1)"), "");
  EXPECT_FALSE(True("IsAnimationActive(1e30) or IsAnimationActive(0/0)"));
  Run("AddAnimatedWindow(w, ANIM_ALPHA, INTERP_LINEAR, 0, 1, 1, 0, 1e30)");
  EXPECT_TRUE(True("IsAnimationActive(b)"));
}

TEST_F(AnimatedWindowManagerTest, ScriptValuesGoThroughTheSetterAndMayAddAnimationsMeanwhile) {
  // The setter's first call adds 300 animations while the manager steps:
  // the entries grow past any fixed table, and the step survives the move.
  Run("o = {n = 0}"
      " function set(self, x, y) self.v = x self.y = y self.n = self.n + 1"
      "   if self.n == 2 then for i = 1, 300 do AddAnimatedValue({}, nil, nil, INTERP_LOOP, 0, 1, 1) end end"
      " end"
      " h = AddAnimatedValue(o, nil, set, INTERP_LINEAR, 10, 20, 1)"
      " bad = AddAnimatedValue({}, nil, function() error('boom') end, INTERP_LINEAR, 0, 1, 1)");
  EXPECT_EQ(Number("o.v"), 10);   // the start at once
  queue.Process(500);
  EXPECT_EQ(Number("o.v"), 15);
  EXPECT_EQ(Number("o.y"), 0);
  EXPECT_EQ(animator->Count(), 302);
  queue.Process(500);
  EXPECT_EQ(Number("o.v"), 20);
  EXPECT_FALSE(True("IsAnimationActive(h) or IsAnimationActive(bad)"));
  EXPECT_EQ(Finished().size(), 2u);
}

TEST_F(AnimatedWindowManagerTest, MoreEndingAtOnceThanTheQueueHoldsEndOverTheNextSteps) {
  // The queue holds 256 messages and overflowing it is fatal.
  Run("handles = {} for i = 1, 300 do handles[i] = AddAnimatedValue({}, nil, nil, INTERP_LINEAR, 0, 1, 0.1) end");
  queue.Process(100);
  const size_t first = Finished().size();
  EXPECT_GT(first, 200u);
  EXPECT_LT(first, 256u);
  EXPECT_TRUE(True("IsAnimationActive(handles[300])"));   // still waiting for its message
  queue.Process(10);
  EXPECT_EQ(Finished().size(), 300u);
  EXPECT_EQ(animator->Count(), 0);
  for (const Message& m : Finished()) EXPECT_EQ(m.argument, kAnimateValue);
}

}  // namespace
}  // namespace vv::test
