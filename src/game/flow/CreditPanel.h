#pragma once

// The music credit panel's timing: it slides in (phase 1), stands (2),
// shows the artist and title fading in (3), holds them 5 s (4), fades the
// text (5) and then itself (6), each short phase 0.15 s: 5.75 s in all.

#include <algorithm>
#include <cstdint>

namespace vv {

struct CreditPanel {
  bool shown = false;
  int32_t phase = 0;
  float clock = 0;  // seconds into the phase

  void Show() {
    shown = true;
    phase = 1;
    clock = 0;
    advance_ = false;
  }
  void Hide() {
    shown = false;
    phase = 0;
    clock = 0;
    advance_ = false;
  }
  // Advances by the frame's real ms; returns the progress t (0..1) of the
  // phase to draw this frame. A phase that ends moves on after this frame.
  float Step(int32_t realMs);
  // Left edge of the panel in 640 x 480 units during the slide (phase 1).
  static float SlideX(float t, float panelWidth);

  // Where the credit stands, in 640 x 480 units: one line ("artist:
  // title") centred at the foot of the screen on a dark box. There it is
  // below every menu's rows, help line and help buttons, and between the
  // race HUD's lower corners, so it covers no menu row and no position
  // list. A longer line is cut to kMaxLineWidth.
  struct Place {
    float textX, textY;      // left edge and top of the text
    float x0, y0, x1, y1;    // the box behind it
  };
  static constexpr float kMaxLineWidth = 340;
  static constexpr float kBoxPadding = 2;
  static constexpr float kScreenBottom = 479;
  static Place PlaceLine(float textWidth, float textHeight);
  // The box's and the text's opacity in a phase at its progress t: the box
  // comes and goes with the panel, the text within it.
  static float BoxAlpha(int32_t phase, float t);
  static float TextAlpha(int32_t phase, float t);

 private:
  bool advance_ = false;
};

}  // namespace vv
