#pragma once

// The help bar at the bottom right of every menu: up to three entries, each
// a button picture and a phrase, ending at x = 588 above y = 450. New
// entries wait for the bar to fade out (0.2 s), then swap in and fade in;
// the first entries after the start are taken at once and show with the
// next switch.

namespace vv {

class Font;

struct HelpEntry {
  int icon = -1;    // button icon index, -1 for none
  int phrase = 0;   // phrase index, 0 for none
  bool Used() const { return icon != -1 || phrase != 0; }
};

class HelpBar {
 public:
  static constexpr float kFadeSeconds = 0.2f;
  static constexpr float kWidthSeconds = 0.01f;
  static constexpr float kRight = 588, kBaseline = 450, kGap = 16, kExtentMargin = 52;

  // Deferred entries equal in phrases to the visible bar's change nothing
  // (unless a fade-out with waiting entries runs); others wait for the
  // fade-out. The entries are measured with the font at the screen scales.
  void SetHelpEntries(const HelpEntry (&entries)[3], bool deferred, Font* font);
  void SwitchHelpBar(bool animate);
  void StartFadeOut();
  void Draw(int ms, Font* font);

  bool Visible() const { return visible_; }
  bool Pending() const { return pending_; }
  int CurrentCount() const { return current_.count; }
  float CurrentWidth() const { return current_.width; }
  const HelpEntry& Current(int i) const { return current_.entries[i]; }
  float Position() const { return position_; }
  float Extent() const { return to_; }
  bool Fading() const { return fade_.running; }
  bool FadingOut() const { return fade_.running && fade_.outwards; }

  // One entry's width in screen pixels, and a set's in virtual units (gaps
  // of 16 between the used entries).
  static float EntryWidth(const HelpEntry& entry, Font* font);

 private:
  struct Set {
    HelpEntry entries[3];
    int count = 0;
    float width = 0;
  };
  static void Measure(Set& set, Font* font);

  bool visible_ = false;
  Set current_, pendingSet_;
  bool pending_ = false;
  float position_ = 0, from_ = 0, to_ = 0;
  struct {
    bool running = false;
    float time = 0;
  } widthAnimation_;
  struct {
    bool running = false, outwards = false;
    float time = 0;
  } fade_;
};

}  // namespace vv
