#pragma once

// The mouse as the game reads it: where the pointer stands in the window's
// pixels and the left presses not yet taken. The application fills it from
// the window's events; the front end reads it once a frame. Whether the
// cursor shows over the window is kept here too: the menus want it, races
// do not. Main thread only.

namespace vv {

class PointerState {
 public:
  // The program's one pointer.
  static PointerState& Program();

  void Move(int x, int y);
  // A left press at a place (the pointer moves there too).
  void PressLeft(int x, int y);
  // Takes the oldest press not yet taken; false when there is none.
  bool TakePress(int* x, int* y);

  // Whether the pointer has been seen over the window since the start.
  bool Known() const { return known_; }
  int X() const { return x_; }
  int Y() const { return y_; }

  void SetCursorWanted(bool wanted) { cursorWanted_ = wanted; }
  bool CursorWanted() const { return cursorWanted_; }

  // Forgets presses and the place (a new test, a mode switch).
  void Reset();

 private:
  static constexpr int kMaxPresses = 8;
  int x_ = 0, y_ = 0;
  bool known_ = false;
  int pressX_[kMaxPresses] = {}, pressY_[kMaxPresses] = {};
  int presses_ = 0;
  bool cursorWanted_ = false;
};

}  // namespace vv
