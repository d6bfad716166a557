#pragma once

// Hand play at screenshot pace, for testers. The real time between frames
// can be scaled down (VELVANE_TIME_SCALE=0.25 runs the game at a quarter
// of real time), and a race can be held still and advanced a few frames
// per key press (VELVANE_STEP_FRAMES=N: F10 runs N frames, F11 lets the
// race run or holds it again). Keys held while the race stands still reach
// the frames the next press runs. Only the mapping from real time to game
// steps changes: every frame is a whole step as ever, so a race driven by
// the same inputs frame for frame replays as it always does.

#include <cstdint>

namespace vv {

struct PlayPace {
  static constexpr int32_t kScaleUnit = 1000;
  static constexpr int32_t kMaxStepFrames = 1000;

  int32_t scale = kScaleUnit;  // thousandths of real time
  uint32_t scaleRemainder = 0;
  int32_t stepFrames = 0;  // 0: races are never held
  bool holding = false;
  int32_t framesDue = 0;

  // "0.25" and the like, from 0.01 to 1 (slowing only); false for
  // anything else.
  static bool ParseScale(const char* text, int32_t* scale);
  // A whole number of frames from 1 to kMaxStepFrames; false otherwise.
  static bool ParseStepFrames(const char* text, int32_t* frames);
  // The two variables; a value that does not parse is named on standard
  // error and left at its default.
  static PlayPace FromEnvironment();

  // The real frame time as the game sees it; the thousandths lost to the
  // scale are carried to the next frame, never dropped.
  int32_t Scale(int32_t frameMs);
  // The step and hold keys pressed since the last pass.
  void OnKeys(int32_t stepPresses, int32_t togglePresses);
  // Whether a race frame may run in this pass; a held race takes one of
  // the frames the step key asked for.
  bool TakeRaceFrame();
};

}  // namespace vv
