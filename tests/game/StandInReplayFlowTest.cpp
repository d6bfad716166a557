// The in-game flow stand-in around a finished race: R asks for the replay
// and holds the results back, Enter leaves the replay for the results, and
// neither key does anything before the race is over. Leaving for the
// results frees the props' recorder.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/KeyboardController.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/GameMessages.h"
#include "game/GameObjectRecorder.h"
#include "hud/StandInInGameFlow.h"
#include "platform/VirtualKeys.h"

namespace vv {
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

class StandInReplayFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeCountingRecorder::frees = 0;
    GameObjectRecorder::Install<FreeCountingRecorder>();
    GameObjectRecorder::Acquire();
    KeyboardController::ClearKeyTables();
    queue = MessageQueue::Acquire();
    queue->AddListener(&StandInReplayFlowTest::Note, 0xFFFFFFFFu, this);
    flow.Load();
  }
  void TearDown() override {
    flow.Unload();
    queue->RemoveListener(&StandInReplayFlowTest::Note);
    MessageQueue::Release();
    KeyboardController::ClearKeyTables();
    GameObjectRecorder::Release();
    GameObjectRecorder::Install(nullptr);
  }
  static void Note(const Message& m, void* user) { static_cast<StandInReplayFlowTest*>(user)->heard.push_back(m.id); }
  void Send(int32_t id) {
    Message m;
    m.id = id;
    m.SetCategory();
    queue->Send(m);
  }
  // One frame with the key pressed in it.
  void Frame(int key = 0, int32_t ms = 100) {
    if (key) {
      KeyboardController::KeyboardHookProc(0, {uint8_t(key), 0, false});
      KeyboardController::KeyboardHookProc(0, {uint8_t(key), platform::kKeyFlagKeyUp, false});
    }
    flow.Update(ms);
    KeyboardController::ClearPressCounts();
    queue->Process(ms);
  }
  int Heard(int32_t id) const { return int(std::count(heard.begin(), heard.end(), id)); }

  MessageQueue* queue = nullptr;
  StandInInGameFlow flow;
  std::vector<int32_t> heard;
};

TEST_F(StandInReplayFlowTest, RAfterTheRaceAsksForTheReplayAndEnterLeavesIt) {
  Frame('R');
  Frame(platform::kVkReturn);
  EXPECT_EQ(Heard(msg::kReplayEndReached), 0);
  EXPECT_EQ(Heard(msg::kLeaveForResults), 0);
  Send(msg::kRaceOver);
  Frame();
  Frame('R');
  EXPECT_EQ(Heard(msg::kReplayEndReached), 1);
  // The results wait while the replay plays, and a replay's own race
  // over changes nothing.
  Send(msg::kReplayStart);
  Send(msg::kRaceOver);
  for (int i = 0; i <= StandInInGameFlow::kRaceResultsMs / 100 + 10; ++i) Frame();
  EXPECT_EQ(Heard(msg::kLeaveForResults), 0);
  Frame('R');
  EXPECT_EQ(Heard(msg::kReplayEndReached), 1);
  EXPECT_EQ(FreeCountingRecorder::frees, 0);
  Frame(platform::kVkReturn);
  EXPECT_EQ(Heard(msg::kLeaveForResults), 1);
  EXPECT_EQ(FreeCountingRecorder::frees, 1);
  Frame(platform::kVkReturn);
  EXPECT_EQ(Heard(msg::kLeaveForResults), 1);
}

TEST_F(StandInReplayFlowTest, WithoutRTheResultsAreLeftWhenTheirTimeIsUp) {
  Send(msg::kRaceOver);
  for (int i = 0; i <= StandInInGameFlow::kRaceResultsMs / 100; ++i) Frame();
  EXPECT_EQ(Heard(msg::kLeaveForResults), 1);
  EXPECT_EQ(FreeCountingRecorder::frees, 1);
  Frame('R');
  EXPECT_EQ(Heard(msg::kReplayEndReached), 0);
}

}  // namespace
}  // namespace vv
