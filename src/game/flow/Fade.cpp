/*
 * Runs one timed alpha ramp: Start arms it and Step advances it. Callers check active, since a
 * Step after the end would report the end again.
 */
#include "game/flow/Fade.h"

#include <cmath>

namespace vv {

void Fade::Start(int32_t towardsOpaque, float seconds, float from, float to, uint32_t colorWord) {
  active = true;
  direction = towardsOpaque;
  progress = 0;
  duration = seconds;
  startAlpha = from;
  endAlpha = to;
  color = colorWord;
}

uint32_t Fade::Step(int32_t realMs, int32_t* endMessage) {
  *endMessage = 0;
  progress += float(realMs) * 0.001f;
  // A fade of no length is over at once.
  float t = duration > 0 ? progress / duration : 2.0f;
  if (t > 1.0f) {
    active = false;
    t = 1.0f;
    *endMessage = direction == 1 ? 5012 : 5014;
  }
  float alpha = startAlpha + (endAlpha - startAlpha) * t;
  // Keeps a coloured fade faint for longer: 0.5 becomes 0.0625, an alpha byte of 16.
  if (color != 0) alpha = alpha * alpha * alpha * alpha;
  const uint32_t a = uint32_t(std::lround(std::fmin(std::fmax(alpha, 0.0f), 1.0f) * 255.0f));
  return a << 24 | (color & 0xFFFFFFu);
}

}  // namespace vv
