#pragma once

// Left clicks for tests and play-tests without a mouse, from the text
// "ms:x,y,ms:x,y,...": the pointer moves to (x, y) on the 640 x 480
// virtual screen and presses there once the game has run that many
// milliseconds of game time ("fN" for the game's frame N instead), at most
// one click a frame, in the order of their times. Entries that do not read
// as a time and two numbers are reported on standard error and left out.
// Like scripted keys, a click due while the menus change pages waits until
// the page stands: a click on a page still coming lands on the old one.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vv {

class PointerState;

class ScriptedClicks {
 public:
  struct Click {
    int64_t at = 0;  // ms, or the frame when byFrame
    bool byFrame = false;
    float x = 0, y = 0;
  };

  static ScriptedClicks Parse(const std::string& text);

  // Advances the game time by a frame's steps and clicks what is due into
  // the pointer, in the pixels of a window of that size; while
  // `holdPresses` a due click waits.
  void Step(int32_t gameStepMs, PointerState& pointer, int width, int height, bool holdPresses = false);

  // The game time of the next click, or kNoTime when none is left or it is
  // counted in frames.
  static constexpr int64_t kNoTime = std::numeric_limits<int64_t>::max();
  int64_t NextTimeMs() const;

  const std::vector<Click>& Clicks() const { return clicks_; }

 private:
  std::vector<Click> clicks_;
  size_t next_ = 0;
  int64_t clockMs_ = 0;
  int64_t frames_ = 0;
};

}  // namespace vv
