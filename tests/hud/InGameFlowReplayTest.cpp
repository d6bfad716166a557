// The post-race menu's replay item and the replay bar around a finished
// race: the replay holds the results back and its own end opens nothing;
// the bar's stop brings the menu back, whose quit leaves for the results
// and frees the props' recorder, once.

#include "InGameFlowFixture.h"
#include "game/GameObjectRecorder.h"

namespace vv::test {
namespace {

// Counts the frees of the props' recorder.
class FreeCountingRecorder : public GameObjectRecorder {
 public:
  void Clear() override {}
  void AddObject(RigidBody&) override {}
  void Start(int, int32_t) override {}
  void Step(int32_t) override {}
  void Free() override { ++frees; }
  static inline int frees = 0;
};

class InGameFlowReplayTest : public InGameFlowTest {
 protected:
  void SetUp() override {
    FreeCountingRecorder::frees = 0;
    GameObjectRecorder::Install<FreeCountingRecorder>();
    GameObjectRecorder::Acquire();
    InGameFlowTest::SetUp();
  }
  void TearDown() override {
    InGameFlowTest::TearDown();
    GameObjectRecorder::Release();
    GameObjectRecorder::Install(nullptr);
  }
  // Frames until the menu's items stand still for input.
  void SettleMenu() {
    for (int i = 0; i < 200 && InGameMenu::Instance().pendingPageWindow; ++i) Frame();
    InGameMenu::Instance().pendingPageWindow = nullptr;
  }
};

TEST_F(InGameFlowReplayTest, TheReplayHoldsTheResultsAndQuitFreesTheRecorderOnce) {
  // A race in progress offers no replay.
  Deliver(msg::kOpenInGameMenu);
  for (const Item& item : Items()) EXPECT_NE(item.message, msg::kReplayStart);
  Deliver(msg::kResumed);
  for (int i = 0; i < 50; ++i) Frame();

  rules->Record(1).finished = rules->Record(2).finished = true;
  Deliver(msg::kOpenInGameMenu);
  SettleMenu();
  ASSERT_EQ(Items()[1].message, msg::kReplayStart);
  Frame({kButtonRight});
  Frame({kButtonStart});
  ASSERT_EQ(Count(msg::kReplayStart), 1);
  EXPECT_TRUE(flow.replaying);
  EXPECT_FALSE(flow.menuShown);

  // The replay's own end of the race and its finishes open nothing, and
  // nothing leaves for the results however long it plays.
  Deliver(msg::kRaceOver);
  Deliver(msg::kFinished, 1);
  for (int i = 0; i < 1500; ++i) Frame();
  EXPECT_TRUE(flow.finishRecords.empty());
  EXPECT_FALSE(flow.menuShown);
  EXPECT_EQ(Count(msg::kLeaveForResults), 0);
  EXPECT_EQ(FreeCountingRecorder::frees, 0);

  // The bar's stop is the pause button: the game opens the menu again,
  // whose quit leaves for the results.
  seen.clear();
  flow.selectedButton = 1;
  Frame({kButtonLeft});
  Frame({kButtonStart});
  ASSERT_NE(Last(msg::kPauseAction), nullptr);
  EXPECT_EQ(Last(msg::kPauseAction)->argument, 11);
  Deliver(msg::kOpenInGameMenu);
  SettleMenu();
  ASSERT_EQ(Items()[3].message, msg::kLeaveForResults);
  Frame({kButtonLeft});
  Frame({kButtonStart});
  EXPECT_EQ(Count(msg::kLeaveForResults), 1);
  EXPECT_EQ(FreeCountingRecorder::frees, 1);
  Frame({kButtonStart});
  EXPECT_EQ(Count(msg::kLeaveForResults), 1);
  EXPECT_EQ(FreeCountingRecorder::frees, 1);
}

}  // namespace
}  // namespace vv::test
