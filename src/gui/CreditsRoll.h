#pragma once

// The credits: a blocking screen the menus start (`GUI:PlayCredits()`). It
// shows the lines of "data/language/credits.txt" page by page over the
// front end's background video until the text runs out or the player
// leaves (Escape, Enter or A). Pages are runs of non-empty lines between
// empty ones; a page whose first line is a backslash and a digit d uses
// presentation d (d 0..3 through Effect0..Effect3 of the settings, 4 a
// vertical scroll); it keeps the previous presentation otherwise. Each
// presentation value draws a page one way: 0 slides the heading and the
// lines in opposite directions, 4 scrolls, 10 fades the video out at the
// end, and any other value shows the page centred, fading in and out.
// A line beginning with a backslash is a heading (its first two
// characters are not shown).
//
// The layout comes from "Data.Effect.Credits", mapped once onto the
// program's settings. The roll's clock is a Timer, so it reads the
// program's timer clock (tests drive it). Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vv {

class Font;
class MenuBackgrounds;

struct CreditsSettings {
  int32_t Effect0 = 0, Effect1 = 0, Effect2 = 0, Effect3 = 0;
  float LayerDuration = 5.0f;
  float VideoAlpha = 0;
  uint32_t BackgroundColor = 0;
  float FadeInOutFractions[2] = {0, 0};
  float HeaderX = 0, TextX = 0;
  float HeaderSpacing = 0, LineSpacing = 0;
  float ShadowOffset[2] = {0, 0};
  float ShadowAlpha = 0;
  float ScrollSpeed = 0;
  float ScrollFontSize = 0.75f;
  float HorizontalScrollDistance = 60.0f;
};

// The file's text split into lines: UTF-16 (little-endian) after a 2-byte
// byte-order mark when it has one, split at line feeds with carriage
// returns dropped; an odd last byte is no character.
std::vector<std::u16string> SplitCreditsText(const uint8_t* data, size_t size);

// The first line of the page after the one at `current`: past the rest of
// the current page (when `current` is in one) to the next empty line, then
// on to the next non-empty line, both wrapping round to the start once.
// -1 when the text has no such line (no empty line, or nothing else).
int FindNextCreditsPage(const std::vector<std::u16string>& lines, int current);

class CreditsRoll {
 public:
  enum Presentation : int { kSliding = 0, kScroll = 4, kFinalFade = 10 };
  static constexpr const char* kCreditsFile = "data/language/credits.txt";
  static constexpr float kMinLayerSeconds = 0.05f;
  static constexpr int kFinalFadeMs = 2000;
  static constexpr int kHeadingEntry = 66, kLineEntry = 64;

  // The program's settings (mapped onto the database's table).
  static CreditsSettings& Settings();
  // How a page of a heading's presentation is drawn: presentations 0..3
  // take their effect from the settings, the others are their own.
  static int EffectOf(const CreditsSettings& s, int presentation);

  // Maps the settings (once for each database), reads the text.
  void Load();
  // Sets the text directly.
  void SetLines(std::vector<std::u16string> lines) { lines_ = std::move(lines); }
  // Runs the roll to its end over the backgrounds' video (null: none).
  void Play(MenuBackgrounds* backgrounds);

  // What a frame shows, for the tests' hook.
  int CurrentLine() const { return currentLine_; }
  int Presentation() const { return presentation_; }
  int PageTimeMs() const { return pageTime_; }
  float VideoOpacity() const { return videoOpacity_; }
  bool VideoDrawn() const { return videoDrawn_; }
  int Frames() const { return frames_; }
  const std::vector<std::u16string>& Lines() const { return lines_; }
  // Called after each frame is drawn, before the keys are read.
  std::function<void(const CreditsRoll&)> frameHook;

 private:
  // One frame; false when the roll has ended.
  bool Frame(MenuBackgrounds* backgrounds, int elapsedMs);
  void DrawLine(int line, float x, float y, float scale, uint32_t colour, float alpha, bool skipMark);
  void DrawCentred(float f, int end);
  void DrawSliding(float f, int end);
  // The scroll's frame; whether it has finished.
  bool DrawScroll(float seconds);
  int PageEnd() const;

  std::vector<std::u16string> lines_;
  Font* font_ = nullptr;
  int currentLine_ = 0;
  int pageTime_ = -1;
  int pageEnd_ = 0;
  int presentation_ = 0;
  bool pageDone_ = true;
  float videoOpacity_ = 0;
  bool videoDrawn_ = false;
  int frames_ = 0;
};

}  // namespace vv
