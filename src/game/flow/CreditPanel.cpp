#include "game/flow/CreditPanel.h"

namespace vv {

float CreditPanel::Step(int32_t realMs) {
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

float CreditPanel::SlideX(float t, float panelWidth) {
  const float u = 1.0f - t;
  return (1.0f - u * u) * (panelWidth + 48.0f) - panelWidth;
}

}  // namespace vv
