#include "app/PointerState.h"

#include <algorithm>

namespace vv {

PointerState& PointerState::Program() {
  static PointerState pointer;
  return pointer;
}

void PointerState::Move(int x, int y) {
  x_ = x;
  y_ = y;
  known_ = true;
}

void PointerState::PressLeft(int x, int y) {
  Move(x, y);
  // A burst of clicks within one frame keeps the first ones; more than a
  // handful a frame is no player's.
  if (presses_ == kMaxPresses) return;
  pressX_[presses_] = x;
  pressY_[presses_] = y;
  ++presses_;
}

bool PointerState::TakePress(int* x, int* y) {
  if (presses_ == 0) return false;
  *x = pressX_[0];
  *y = pressY_[0];
  std::copy(pressX_ + 1, pressX_ + presses_, pressX_);
  std::copy(pressY_ + 1, pressY_ + presses_, pressY_);
  --presses_;
  return true;
}

void PointerState::Reset() { *this = PointerState(); }

}  // namespace vv
