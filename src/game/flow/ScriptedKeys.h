#pragma once

// Key presses for tests and play-tests without a keyboard, from the text
// "ms:key,ms:key,...": each key goes down once the game has run that many
// milliseconds of game time and up again at the next frame, as the
// keyboard hook delivers real presses. A key is a name (enter, escape,
// up, down, left, right, delete, space, tab, backspace, f1..f12, a single
// letter or digit) or a virtual-key code of 1 to 255; "pad1" to "pad4"
// press the start button of a fake pad (VELVANE_FAKE_PADS) instead. A letter, a digit
// and space also type their character, as the keyboard does while text is
// entered (a letter in the case written: "a" types a, "A" types A), so a
// name can be typed into a text field. Presses come in the
// order of their times (equal times in the order given), at most one going
// down a frame, so a run of presses at one time gives one press a frame.
// Entries that do not read as a time and a key are reported on standard
// error and left out. A time written "fN" counts frames instead: the key
// goes down at the game's frame N (for tests whose events come at frames
// whatever the machine's speed); one script keeps to one of the two.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vv {

class ScriptedKeys {
 public:
  struct Press {
    int64_t ms = 0;  // or the frame, when byFrame
    uint8_t key = 0;
    bool byFrame = false;
    char16_t text = 0;  // the character the key types, 0 for none
    uint8_t pad = 0;     // 1-4: the fake pad whose start is pressed (key 0)
  };

  static ScriptedKeys Parse(const std::string& text);
  // The virtual key of a name, 0 for none.
  static uint8_t KeyOfName(const std::string& name);
  // The character a key name types (a letter in its case, a digit, space);
  // none gives 0.
  static char16_t TextOfName(const std::string& name);
  // The fake pad a name presses ("pad1" to "pad4"), 0 for none.
  static uint8_t PadOfName(const std::string& name);

  // Advances the game time by a frame's steps and delivers what is due.
  // While `holdPresses` (the menus change pages, and drop a choice pressed
  // meanwhile) a due press waits, as a player waits to see the page: on a
  // loaded machine a page change takes longer than a script's times allow
  // for, and its Escape or Enter would be lost.
  void Step(int32_t gameStepMs, bool holdPresses = false);

  // The game time of the next press, or kNoTime when none is left or it is
  // counted in frames.
  static constexpr int64_t kNoTime = std::numeric_limits<int64_t>::max();
  int64_t NextTimeMs() const { return next_ < presses_.size() && !presses_[next_].byFrame ? presses_[next_].ms : kNoTime; }

  const std::vector<Press>& Presses() const { return presses_; }
  bool Done() const { return next_ >= presses_.size() && !held_ && !heldPad_; }

 private:
  std::vector<Press> presses_;
  size_t next_ = 0;
  int64_t clockMs_ = 0;
  int64_t frames_ = 0;
  uint8_t held_ = 0;
  uint8_t heldPad_ = 0;
};

}  // namespace vv
