#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/SetupDialog.h"

namespace vv {

class Renderer;

// The setup dialog on screen: how the mouse and keyboard operate its
// controls, and how it is drawn with the 2-D batches. Input is given in the
// dialog's pixels, so that it can be driven without a window.
class SetupDialogView {
 public:
  enum Key { kKeyTab, kKeyBackTab, kKeyUp, kKeyDown, kKeyLeft, kKeyRight, kKeySpace, kKeyEnter, kKeyEscape };
  static constexpr int kItemHeight = 18;

  // How texts are drawn: with their top left corner at (x, y), cut with an
  // ellipsis past a maximum width (0: none), and how wide they are. Without
  // `draw` no texts are drawn.
  struct TextDrawer {
    std::function<void(float x, float y, const std::u16string& text, uint32_t color, float maxWidth)> draw;
    std::function<float(const std::u16string& text)> width;
  };

  explicit SetupDialogView(SetupDialog& dialog) : dialog_(dialog) {}

  void MouseDown(int x, int y);
  void MouseMove(int x, int y);
  void MouseUp(int x, int y);
  void KeyDown(Key key);

  // The combo whose list is open (0: none), the control with the keyboard
  // focus (0: none) and the list item under the mouse or keys.
  int OpenCombo() const { return openCombo_; }
  int Focus() const { return focus_; }
  int HotItem() const { return hotItem_; }

  void Draw(Renderer& renderer, const TextDrawer& drawText) const;

 private:
  SetupControl* Hit(int x, int y);
  int ListItemAt(int x, int y) const;
  void Activate(SetupControl& c);
  void Close() { openCombo_ = 0, hotItem_ = -1; }
  int TrackbarPosition(const SetupControl& c, int x) const;
  bool Focusable(const SetupControl& c) const;

  SetupDialog& dialog_;
  int openCombo_ = 0;
  int focus_ = kSetupPlay;
  int hotItem_ = -1;
  bool dragging_ = false;
};

}  // namespace vv
