#pragma once

// The main loop's time step: game time advances in whole steps of 10 ms
// (40 in slow motion, 5 in fast forward) and the remainder of the frame's
// real time is carried to the next pass, never lost. All integers, so the
// same frame times always give the same steps.

#include <cstdint>

namespace vv {

struct TimeStep {
  static constexpr uint32_t kStepMs = 10;

  int32_t slowShift = 0;  // 2 in slow motion: the game at a quarter of real time
  int32_t fastShift = 0;  // 1 in fast forward: twice real time
  uint32_t remainder = 0;
  // Set by the last pass that ran a frame.
  int32_t gameStepMs = 0;
  int32_t realMs = 0;
  // The real time seen so far and the last frame time.
  int64_t runningRealMs = 0;
  int32_t lastFrameMs = 0;
  // What the FPS counter reads: frames run and their real milliseconds.
  int32_t framesCounted = 0;
  int32_t msCounted = 0;

  uint32_t StepMs() const { return (kStepMs << slowShift) >> fastShift; }

  // One pass with a frame time of `frameMs`: true when a frame is to run
  // (gameStepMs and realMs set). `wantsSleep` is set whenever less than a
  // step is due, so that the loop does not spin while it waits.
  bool Advance(int32_t frameMs, bool* wantsSleep);
};

}  // namespace vv
