#pragma once

// Test hooks timed from the race's start wait: the entries of VELVANE_KEYS
// and VELVANE_SCREENSHOT_AT whose time is written "sMS" come MS of game
// time after the game's first race began to wait for its start, however
// long the menus before it and its loading took (a split screen's joins,
// pressed while its start prompt waits for them, and the race that
// follows).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/flow/ScriptedKeys.h"

namespace vv {

class StartWaitHooks {
 public:
  // The comma list's entries timed "sMS", without the "s", into `taken`;
  // the rest is returned.
  static std::string TakeEntries(const std::string& list, std::string* taken);
  // The screenshots of a list of "MS:FILE" entries, comma-separated, in
  // time order.
  static std::vector<std::pair<int64_t, std::string>> ParseScreenshots(const std::string& list);

  void SetKeys(const std::string& text) { keys_ = ScriptedKeys::Parse(text); }
  void SetScreenshots(const std::string& list) { shots_ = ParseScreenshots(list); }

  // One frame of the main loop: whether a race waits for its start now,
  // and the frame's game time. The keys due go to the keyboard.
  void Step(bool raceWaits, int32_t gameStepMs);
  // The file of a screenshot due now (once), or empty.
  std::string DueScreenshot();

 private:
  ScriptedKeys keys_;
  std::vector<std::pair<int64_t, std::string>> shots_;
  size_t nextShot_ = 0;
  bool begun_ = false;
  int64_t clockMs_ = 0;
};

}  // namespace vv
