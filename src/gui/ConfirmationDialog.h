#pragma once

// The front end's confirmation line: one question on a dark band across
// the lower screen with its two answers, YES and NO, under it, as the
// in-race questions ask. The arrows move between them, the confirm button
// gives the highlighted one (YES 1, NO 0) and the back button NO. The answer is posted as EVENT_MENU_CONFIRMATIONDIALOG_EXIT when the
// closing begins; the band fades in over 0.15 s, then the text over 0.15 s,
// and both fade out over 0.15 s.

#include <string>
#include <string_view>

namespace vv {

class MenuButtons;
struct FrontEndView;

class ConfirmationDialog {
 public:
  static constexpr float kFadeSeconds = 0.15f;

  // Replaces the text of an open dialog and starts the opening again, with
  // the answer highlighted first (1 YES, 0 NO).
  void Open(std::u16string_view text, int firstChoice = 1);
  void Close(int result);
  // Not while an animation runs: the kept presses in their order, then this
  // frame's: an arrow moves the highlight, confirm answers the highlighted
  // choice, else back answers 0.
  void ReadInput(MenuButtons& buttons);
  // A menu action pressed for the box before it could take it (right after
  // the choice that opened it, or while it opens): it acts, in its order,
  // once the box stands. Up to kKept are kept.
  void Keep(int action);
  static constexpr int kKept = 8;
  void Draw(int ms, const FrontEndView& view);

  bool IsOpen() const { return open_; }
  bool IsAnimating() const { return animating_; }
  bool IsClosing() const { return closing_; }
  const std::u16string& Text() const { return text_; }
  int Choice() const { return choice_; }

 private:
  bool open_ = false, animating_ = false, closing_ = false;
  float timer_ = 0;
  // The answer of one press, or -1 while the box stays open.
  int Answer(int action);

  int choice_ = 1;
  int kept_[kKept] = {};
  int keptCount_ = 0;
  std::u16string text_;
};

}  // namespace vv
