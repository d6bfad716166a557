/*
 * Turns real frame time into game time and decides whether a race frame may run. FromEnvironment
 * sets the scale and the frames per press. Scale then shrinks each frame's milliseconds, while
 * OnKeys adds to framesDue and TakeRaceFrame spends it one frame at a time.
 */
#include "game/flow/PlayPace.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vv {

bool PlayPace::ParseScale(const char* text, int32_t* scale) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  // Both range comparisons are false for NaN, so isfinite has to turn it away; *end rejects
  // trailing text, as in "0.5x".
  if (errno || *end || !std::isfinite(value) || value < 0.01 || value > 1.0) return false;
  *scale = int32_t(std::lround(value * kScaleUnit));
  return true;
}

bool PlayPace::ParseStepFrames(const char* text, int32_t* frames) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno || *end || value < 1 || value > kMaxStepFrames) return false;
  *frames = int32_t(value);
  return true;
}

PlayPace PlayPace::FromEnvironment() {
  PlayPace pace;
  if (const char* text = std::getenv("VELVANE_TIME_SCALE"); text && !ParseScale(text, &pace.scale))
    std::fprintf(stderr, "VELVANE_TIME_SCALE: \"%s\" is not a scale from 0.01 to 1; the game runs at real time\n", text);
  if (const char* text = std::getenv("VELVANE_STEP_FRAMES")) {
    if (ParseStepFrames(text, &pace.stepFrames))
      pace.holding = true;
    else
      std::fprintf(stderr, "VELVANE_STEP_FRAMES: \"%s\" is not a frame count from 1 to %d; races are not held\n", text,
                   int(kMaxStepFrames));
  }
  return pace;
}

int32_t PlayPace::Scale(int32_t frameMs) {
  if (scale == kScaleUnit || frameMs <= 0) return frameMs;
  // At scale 250, four frames of 17 ms give 4, 4, 4 and 5 ms: each leaves 250 more in the
  // remainder until it fills a whole millisecond.
  const uint64_t due = uint64_t(frameMs) * uint64_t(scale) + scaleRemainder;
  scaleRemainder = uint32_t(due % kScaleUnit);
  return int32_t(due / kScaleUnit);
}

void PlayPace::OnKeys(int32_t stepPresses, int32_t togglePresses) {
  if (stepFrames <= 0) return;
  // Two toggles in one pass cancel out; a real change also drops the frames still due.
  if (togglePresses % 2) {
    holding = !holding;
    framesDue = 0;
  }
  if (holding && stepPresses > 0) framesDue = std::min(framesDue + stepPresses * stepFrames, kMaxStepFrames * 8);
}

bool PlayPace::TakeRaceFrame() {
  if (!holding) return true;
  if (framesDue <= 0) return false;
  --framesDue;
  return true;
}

}  // namespace vv
