#pragma once

// A fade of the whole picture towards opaque or clear over a duration in
// seconds. A colour word of 0 fades black with a linear alpha; another
// colour fades in its low 24 bits with the alpha raised to the 4th power.

#include <cstdint>

namespace vv {

struct Fade {
  bool active = false;
  int32_t direction = 0;  // 1 towards opaque
  float progress = 0;     // seconds
  float duration = 0;
  float startAlpha = 0;
  float endAlpha = 0;
  uint32_t color = 0;

  void Start(int32_t towardsOpaque, float seconds, float from, float to, uint32_t colorWord);
  // Advances by the frame's real milliseconds and returns the rectangle's
  // colour word. When the fade passes its end it becomes inactive and
  // *endMessage is 5012 (faded out, towards opaque) or 5014 (faded in);
  // else 0.
  uint32_t Step(int32_t realMs, int32_t* endMessage);
};

}  // namespace vv
