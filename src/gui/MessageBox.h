#pragma once

// The front end's message box: a framed box in the middle of the screen
// with a word-wrapped text and the button lines its mask allows (ok, yes,
// no, garage, car shop). Confirm answers 1 when the mask has yes or ok;
// back (with no) or info (with garage or car shop) answers 0. The answer
// is posted as EVENT_MENU_CONFIRMATIONDIALOG_EXIT; the box fades in over
// 0.2 s and goes at once when closed.

#include <string>
#include <string_view>

namespace vv {

class Font;
class MenuButtons;
struct FrontEndView;

enum MessageBoxButtons : int {
  kMessageBoxYes = 1,
  kMessageBoxNo = 2,
  kMessageBoxOk = 4,
  kMessageBoxGarage = 8,
  kMessageBoxCarShop = 16,
};

class MessageBox {
 public:
  static constexpr float kFadeSeconds = 0.2f;
  static constexpr float kWrapWidth = 440;
  // The phrases of the button lines: ok, yes, no, garage, car shop.
  static constexpr int kPhraseOk = 1960, kPhraseYes = 1961, kPhraseNo = 1962, kPhraseGarage = 1963,
                       kPhraseCarShop = 1964;

  // The text is wrapped with the font at scale 1: a space or tab after a
  // line wider than 440 units becomes a line break (a longer word is not
  // split).
  void Open(std::u16string_view text, int buttons, Font* font);
  // Posts the result only when asked.
  void Close(bool post, int result);
  void ReadInput(MenuButtons& buttons);
  void Draw(int ms, const FrontEndView& view);

  bool IsOpen() const { return open_; }
  bool IsAnimating() const { return animating_; }
  bool IsClosing() const { return closing_; }
  int Buttons() const { return buttons_; }
  const std::u16string& Text() const { return text_; }

  static std::u16string Wrap(std::u16string_view text, Font* font);

 private:
  bool open_ = false, animating_ = false, closing_ = false;
  float timer_ = 0;
  int buttons_ = 0;
  std::u16string text_;
};

}  // namespace vv
