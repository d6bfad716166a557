#pragma once

// The mark in the screen's corner while the player's profile is saved (the
// autosave after each race, a save from the menus): it stays up a little
// after the write, so that a save the disk finishes within a frame is
// still seen. One for the program; the game object updates and draws it.

#include <algorithm>
#include <cstdint>

namespace vv {

class SavingMark {
 public:
  static constexpr int32_t kShownMs = 1500;

  // Each frame, with whether the profile is being written and the frame's
  // real milliseconds.
  void Update(bool saving, int32_t realMs) {
    leftMs_ = saving ? kShownMs : std::max(leftMs_ - std::max(realMs, int32_t(0)), int32_t(0));
  }
  bool Shown() const { return leftMs_ > 0; }

  static SavingMark& Program() {
    static SavingMark mark;
    return mark;
  }

 private:
  int32_t leftMs_ = 0;
};

}  // namespace vv
