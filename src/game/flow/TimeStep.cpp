#include "game/flow/TimeStep.h"

namespace vv {

bool TimeStep::Advance(int32_t frameMs, bool* wantsSleep) {
  *wantsSleep = false;
  runningRealMs += frameMs;
  lastFrameMs = frameMs;
  const uint32_t due = uint32_t(frameMs) + remainder;
  const uint32_t step = StepMs();
  if (due < step) {
    remainder = due;
    // The loop waits for the step a millisecond at a time: going round
    // again at once while half a step or more was due kept a core busy
    // doing nothing for up to half of every step (the menus, where a
    // frame takes little, spent most of their time so).
    *wantsSleep = true;
    return false;
  }
  remainder = due % step;
  gameStepMs = int32_t(((due - remainder) >> slowShift) << fastShift);
  realMs = int32_t((uint32_t(gameStepMs) << slowShift) >> fastShift);
  ++framesCounted;
  msCounted += realMs;
  return true;
}

}  // namespace vv
