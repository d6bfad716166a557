/*
 * Turns frame time into the credit's phase and progress, and those into positions and opacities;
 * here Step alone changes state.
 */
#include "game/flow/CreditPanel.h"

namespace vv {

float CreditPanel::Step(int32_t realMs) {
  // The phase change waits for the next call, so the frame that reaches t = 1 still belongs to the
  // phase that ended.
  if (advance_) {
    advance_ = false;
    phase = phase == 6 ? 0 : phase + 1;
    if (phase == 0) shown = false;
  }
  if (!shown) return 0;
  clock += float(realMs) * 0.001f;
  float t = clock * (phase == 4 ? 0.2f : 6.6666665f);
  if (t > 1.0f) {
    t = 1.0f;
    clock = 0;
    advance_ = true;
  }
  return t;
}

// Eases out from -panelWidth at t = 0, just off the left edge, to 48 at t = 1: a width of 200
// stands at -14 halfway.
float CreditPanel::SlideX(float t, float panelWidth) {
  const float u = 1.0f - t;
  return (1.0f - u * u) * (panelWidth + 48.0f) - panelWidth;
}

CreditPanel::Place CreditPanel::PlaceLine(float textWidth, float textHeight) {
  const float width = std::min(textWidth, kMaxLineWidth);
  Place place;
  place.textX = 320 - width / 2;
  place.y1 = kScreenBottom;
  place.textY = place.y1 - kBoxPadding - textHeight;
  place.x0 = place.textX - kBoxPadding;
  place.y0 = place.textY - kBoxPadding;
  place.x1 = place.textX + width + kBoxPadding;
  return place;
}

float CreditPanel::BoxAlpha(int32_t phase, float t) {
  if (phase == 1) return t;
  if (phase == 6) return 1 - t;
  return phase >= 2 && phase <= 5 ? 1.0f : 0.0f;
}

float CreditPanel::TextAlpha(int32_t phase, float t) {
  return phase == 3 ? t : phase == 4 ? 1.0f : phase == 5 ? 1.0f - t : 0.0f;
}

}  // namespace vv
