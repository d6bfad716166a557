#pragma once

// The front end's confirmation line: one text on a dark band across the
// lower screen, answered with the confirm button (1) or the back button
// (0). The answer is posted as EVENT_MENU_CONFIRMATIONDIALOG_EXIT when the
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

  // Replaces the text of an open dialog and starts the opening again.
  void Open(std::u16string_view text);
  void Close(int result);
  // Not while an animation runs: confirm answers 1, else back answers 0.
  void ReadInput(MenuButtons& buttons);
  void Draw(int ms, const FrontEndView& view);

  bool IsOpen() const { return open_; }
  bool IsAnimating() const { return animating_; }
  bool IsClosing() const { return closing_; }
  const std::u16string& Text() const { return text_; }

 private:
  bool open_ = false, animating_ = false, closing_ = false;
  float timer_ = 0;
  std::u16string text_;
};

}  // namespace vv
