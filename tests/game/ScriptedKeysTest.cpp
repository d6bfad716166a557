// The test hook's key presses: what the text reads as, what it leaves out,
// and how the presses reach the keyboard over the frames.

#include <gtest/gtest.h>

#include "app/InputManager.h"
#include "app/KeyboardController.h"
#include "game/flow/ScriptedKeys.h"
#include "game/flow/MarkedHooks.h"
#include "game/flow/StartWaitHooks.h"
#include "platform/FakeGameDevice.h"
#include "platform/FakeGamePads.h"

namespace vv::test {
namespace {

TEST(ScriptedKeys, ReadsNamesAndCodesInTimeOrderAndLeavesOutTheRest) {
  testing::internal::CaptureStderr();
  const ScriptedKeys keys =
      ScriptedKeys::Parse(" 300:Down, 100:enter ,100:27,5:f12,7:q, x:up, 9:, 10:256, 11:nokey, 12:f13,,-1:up");
  const std::string said = testing::internal::GetCapturedStderr();
  std::vector<std::pair<int64_t, int>> got;
  for (const ScriptedKeys::Press& p : keys.Presses()) got.emplace_back(p.ms, p.key);
  EXPECT_EQ(got, (std::vector<std::pair<int64_t, int>>{
                     {5, platform::kVkF1 + 11}, {7, 'Q'}, {100, platform::kVkReturn}, {100, 27}, {300, platform::kVkDown}}));
  for (const char* refused : {"\"x:up\"", "\"9:\"", "\"10:256\"", "\"11:nokey\"", "\"12:f13\"", "\"-1:up\""})
    EXPECT_NE(said.find(refused), std::string::npos) << refused;
}

// "pad1" to "pad4" hold a fake pad's start down for a frame, as a key goes
// down and up; a pad the game does not have is passed over.
TEST(ScriptedKeys, PadNamesPressTheFakePadsStartForAFrame) {
  testing::internal::CaptureStderr();
  ScriptedKeys keys = ScriptedKeys::Parse("10:pad2,20:pad5,30:pad3");
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(keys.Presses().size(), 2u);
  EXPECT_EQ(keys.Presses()[0].pad, 2);
  EXPECT_EQ(keys.Presses()[0].key, 0);
  EXPECT_NE(said.find("\"20:pad5\""), std::string::npos) << said;
  std::vector<std::unique_ptr<platform::GameDevice>> pads = platform::OpenFakePads(2, 4);
  auto& second = static_cast<platform::FakeGameDevice&>(*pads[1]);
  keys.Step(10);
  EXPECT_TRUE(second.raw.ButtonDown(platform::kFakePadStartButton));
  EXPECT_FALSE(keys.Done());
  keys.Step(10);
  EXPECT_FALSE(second.raw.ButtonDown(platform::kFakePadStartButton));
  keys.Step(10);  // pad 3 is not there: nothing is held
  EXPECT_TRUE(keys.Done());
}

TEST(ScriptedKeys, EachPressGoesDownWhenDueAndUpAtTheNextFrame) {
  KeyboardController::ClearKeyTables();
  ScriptedKeys keys = ScriptedKeys::Parse("30:down,30:up");
  keys.Step(20);
  EXPECT_FALSE(KeyboardController::WasKeyPressed(platform::kVkDown));
  keys.Step(20);
  EXPECT_TRUE(KeyboardController::WasKeyPressed(platform::kVkDown));
  EXPECT_FALSE(KeyboardController::WasKeyPressed(platform::kVkUp));  // one key a frame
  KeyboardController::ClearPressCounts();
  keys.Step(20);
  EXPECT_FALSE(KeyboardController::KeyState(platform::kVkDown) & KeyboardController::kKeyDown);
  keys.Step(20);
  EXPECT_TRUE(KeyboardController::WasKeyPressed(platform::kVkUp));
  keys.Step(20);
  EXPECT_TRUE(keys.Done());
  KeyboardController::ClearKeyTables();
}

// While the menus change pages (which drop a choice pressed meanwhile) a
// due press waits, and the ones after it keep their order behind it.
TEST(ScriptedKeys, ADuePressWaitsWhileTheMenusChangePages) {
  KeyboardController::ClearKeyTables();
  ScriptedKeys keys = ScriptedKeys::Parse("10:escape,20:enter");
  keys.Step(10, true);
  keys.Step(10, true);
  keys.Step(500, true);
  EXPECT_FALSE(KeyboardController::WasKeyPressed(platform::kVkEscape));
  keys.Step(10);
  EXPECT_TRUE(KeyboardController::WasKeyPressed(platform::kVkEscape));
  EXPECT_FALSE(KeyboardController::WasKeyPressed(platform::kVkReturn));
  keys.Step(10);  // Escape goes up
  keys.Step(10, true);
  EXPECT_FALSE(KeyboardController::WasKeyPressed(platform::kVkReturn));
  keys.Step(10);
  EXPECT_TRUE(KeyboardController::WasKeyPressed(platform::kVkReturn));
  KeyboardController::ClearKeyTables();
}

TEST(ScriptedKeys, AFrameTimeCountsFramesWhateverTheirLength) {
  KeyboardController::ClearKeyTables();
  ScriptedKeys keys = ScriptedKeys::Parse("f3:left");
  keys.Step(500);
  keys.Step(500);
  EXPECT_FALSE(KeyboardController::WasKeyPressed(platform::kVkLeft));
  keys.Step(1);
  EXPECT_TRUE(KeyboardController::WasKeyPressed(platform::kVkLeft));
  KeyboardController::ClearKeyTables();
}

// While text is entered, a letter, a digit and space type their character
// into the key queue after the key, a letter in the case written; Enter
// brings its control character as the keyboard does; other keys type none.
TEST(ScriptedKeys, LettersDigitsAndSpaceTypeTheirCharactersWhileTextIsEntered) {
  KeyboardController::ClearKeyTables();
  InputManager* input = InputManager::Acquire();
  input->SetTextEntry(true);
  input->ClearEvents();
  ScriptedKeys keys = ScriptedKeys::Parse("f1:V,f2:a,f3:7,f4:space,f5:enter,f6:left");
  for (int frame = 0; frame < 14; ++frame) keys.Step(10);
  std::vector<InputEvent> got;
  for (InputEvent e; input->PopEvent(&e);) got.push_back(e);
  const int leftFlags = int(got.empty() ? 0 : got.back().flags);
  EXPECT_EQ(got, (std::vector<InputEvent>{{'V', 'V', 0, 'V'},
                                          {'a', 'A', 0, 'a'},
                                          {'7', '7', 0, '7'},
                                          {' ', platform::kVkSpace, 0, ' '},
                                          {13, platform::kVkReturn, 0, 13},
                                          {0, platform::kVkLeft, leftFlags, 0}}));
  input->SetTextEntry(false);
  InputManager::Release();
  KeyboardController::ClearKeyTables();
}

// Presses and screenshots timed "sMS" are taken from the lists and come MS
// after the first race's start wait, however long the load before it took.
TEST(ScriptedKeys, StartWaitEntriesCountFromTheFirstRacesWait) {
  std::string taken;
  EXPECT_EQ(StartWaitHooks::TakeEntries("100:down, s500:tab,f3:up,,s0:pad1", &taken), "100:down,f3:up");
  EXPECT_EQ(taken, "500:tab,0:pad1");
  KeyboardController::ClearKeyTables();
  StartWaitHooks hooks;
  hooks.SetKeys("100:tab");
  hooks.SetScreenshots("150:shot.bmp");
  for (int i = 0; i < 20; ++i) hooks.Step(false, 250);  // the menus and a long load
  EXPECT_FALSE(KeyboardController::WasKeyPressed(platform::kVkTab));
  EXPECT_EQ(hooks.DueScreenshot(), "");
  hooks.Step(true, 50);
  EXPECT_FALSE(KeyboardController::WasKeyPressed(platform::kVkTab));
  hooks.Step(true, 50);
  EXPECT_TRUE(KeyboardController::WasKeyPressed(platform::kVkTab));
  EXPECT_EQ(hooks.DueScreenshot(), "");
  hooks.Step(false, 50);  // the countdown: the clock goes on
  EXPECT_EQ(hooks.DueScreenshot(), "shot.bmp");
  EXPECT_EQ(hooks.DueScreenshot(), "") << "once";
  KeyboardController::ClearKeyTables();
}

// Entries timed "NAME+MS" leave the lists and count from the first time a
// script marks NAME: nothing of a mark comes before it, however long the
// game ran; a mark's presses wait while the menus change pages; another
// mark or a second mark of the same name moves nothing.
TEST(ScriptedKeys, MarkedEntriesCountFromTheirMarkAndWaitForThePage) {
  MarkedHooks hooks;
  EXPECT_EQ(hooks.TakeKeys("100:down, lobby+200:tab,s5:up, car_2+0:left,bad name+1:up,+1:up"), "100:down,s5:up");
  EXPECT_EQ(hooks.TakeScreenshots("lobby+250:lobby.bmp,50:start.bmp"), "50:start.bmp");
  KeyboardController::ClearKeyTables();
  for (int i = 0; i < 40; ++i) hooks.Step(250, false);
  EXPECT_FALSE(KeyboardController::WasKeyPressed(platform::kVkTab));
  EXPECT_EQ(hooks.DueScreenshot(), "");
  hooks.Mark("lobby");
  hooks.Step(150, false);
  EXPECT_FALSE(KeyboardController::WasKeyPressed(platform::kVkTab));
  hooks.Step(100, true);  // due, but the page is changing
  EXPECT_FALSE(KeyboardController::WasKeyPressed(platform::kVkTab));
  EXPECT_EQ(hooks.DueScreenshot(), "lobby.bmp");
  hooks.Mark("lobby");  // again: the clock runs on
  hooks.Step(10, false);
  EXPECT_TRUE(KeyboardController::WasKeyPressed(platform::kVkTab));
  EXPECT_FALSE(KeyboardController::WasKeyPressed(platform::kVkLeft)) << "car_2 was never marked";
  hooks.Mark("car_2");
  for (int i = 0; i < 3; ++i) hooks.Step(10, false);
  EXPECT_TRUE(KeyboardController::WasKeyPressed(platform::kVkLeft));
  KeyboardController::ClearKeyTables();
}

}  // namespace
}  // namespace vv::test
