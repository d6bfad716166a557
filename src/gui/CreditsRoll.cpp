/*
 * Plays the credits in a loop of its own that returns when the text is over, a key ends it or the
 * window stops pumping messages. Load must come before Play: it maps the settings and splits the
 * text into lines, where runs of non-empty lines form pages. Each frame advances a page clock,
 * picks the next page when the current one is done, and draws it centred, sliding or scrolling
 * over the menu video. The page clock, its end and the done flag together decide when a page gives
 * way.
 */
#include "gui/CreditsRoll.h"

#include <algorithm>
#include <cmath>

#include "app/InputController.h"
#include "app/InputManager.h"
#include "app/KeyboardController.h"
#include "core/File.h"
#include "core/PropertyDb.h"
#include "core/Timer.h"
#include "game/GameNetworkService.h"
#include "gui/FrontEndView.h"
#include "gui/MenuBackgrounds.h"
#include "gui/VideoPlayer.h"
#include "platform/VirtualKeys.h"
#include "render/Font.h"
#include "render/FontRegistry.h"
#include "render/Renderer.h"
#include "render/SpriteAtlas.h"

namespace vv {

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kCentreY = 240, kScrollStartY = 384, kScrollFade = 96, kScrollTail = 48;
constexpr uint32_t kInt = MakePropertyTypeWord(PROPTYPE_INT, 4, 0);
constexpr uint32_t kFloat = MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0);
constexpr uint32_t kColour = MakePropertyTypeWord(PROPTYPE_COLOR, 4, 0);
constexpr uint32_t kPair = MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0);

// The field's own name is the property's key, so renaming a field of CreditsSettings also changes
// the key that is read from the database.
#define VV_CREDITS_KEY(field, type) {#field, type, offsetof(CreditsSettings, field)}
const PropertyMapping kCreditsKeys[] = {
    VV_CREDITS_KEY(Effect0, kInt),          VV_CREDITS_KEY(Effect1, kInt),
    VV_CREDITS_KEY(Effect2, kInt),          VV_CREDITS_KEY(Effect3, kInt),
    VV_CREDITS_KEY(LayerDuration, kFloat),  VV_CREDITS_KEY(VideoAlpha, kFloat),
    VV_CREDITS_KEY(BackgroundColor, kColour), VV_CREDITS_KEY(FadeInOutFractions, kPair),
    VV_CREDITS_KEY(HeaderX, kFloat),        VV_CREDITS_KEY(TextX, kFloat),
    VV_CREDITS_KEY(HeaderSpacing, kFloat),  VV_CREDITS_KEY(LineSpacing, kFloat),
    VV_CREDITS_KEY(ShadowOffset, kPair),    VV_CREDITS_KEY(ShadowAlpha, kFloat),
    VV_CREDITS_KEY(ScrollSpeed, kFloat),    VV_CREDITS_KEY(ScrollFontSize, kFloat),
    VV_CREDITS_KEY(HorizontalScrollDistance, kFloat),
    {nullptr, 0, 0},
};
#undef VV_CREDITS_KEY

bool IsHeading(const std::u16string& line) { return !line.empty() && line[0] == u'\\'; }

// The digit after a heading's backslash, or -1.
int HeadingDigit(const std::u16string& line) {
  return IsHeading(line) && line.size() > 1 && line[1] >= u'0' && line[1] <= u'9' ? int(line[1] - u'0') : -1;
}

// Scales the alpha the colour already has: 0x80 at 0.5 becomes 0x40.
uint32_t WithAlpha(uint32_t colour, float alpha) {
  const float a = float(colour >> 24) * std::clamp(alpha, 0.0f, 1.0f);
  return uint32_t(std::lround(a)) << 24 | (colour & 0xFFFFFFu);
}

// A press during the roll: the Enter that chose the credits may still be
// held on the first frame, and must not end them there.
bool Pressed(uint8_t key) { return KeyboardController::TakePresses(key) != 0; }

}  // namespace

// Reads little-endian 16-bit units after an optional byte order mark; an odd last byte is ignored.
// The result has at least one line, even for no data, and "A\r\n\r\nB" gives "A", an empty line
// and "B".
std::vector<std::u16string> SplitCreditsText(const uint8_t* data, size_t size) {
  std::vector<std::u16string> lines(1);
  size_t at = size >= 2 && data[0] == 0xFF && data[1] == 0xFE ? 2 : 0;
  for (; at + 1 < size; at += 2) {
    const char16_t unit = char16_t(data[at] | data[at + 1] << 8);
    if (unit == u'\r') continue;
    if (unit == u'\n') lines.emplace_back();
    else lines.back().push_back(unit);
  }
  return lines;
}

// Leaves the current page first, then skips the empty lines after it, wrapping at the end. For
// "A", "B", "", "C" a start at 0 gives 3. A start on an empty line gives the first page that
// follows it.
int FindNextCreditsPage(const std::vector<std::u16string>& lines, int current) {
  const int count = int(lines.size());
  if (count == 0) return -1;
  int at = std::clamp(current, 0, count - 1);
  // Once round at most for each search: a text without an empty line, or
  // without another non-empty one, has no next page.
  if (!lines[size_t(at)].empty()) {
    int steps = 0;
    while (!lines[size_t(at)].empty() && steps++ < count) at = (at + 1) % count;
    if (!lines[size_t(at)].empty()) return -1;
  }
  int steps = 0;
  while (lines[size_t(at)].empty() && steps++ < count) at = (at + 1) % count;
  return lines[size_t(at)].empty() ? -1 : at;
}

CreditsSettings& CreditsRoll::Settings() {
  // One object for the whole program: the property database is given its address, so it must not
  // move or go away.
  static CreditsSettings settings;
  return settings;
}

void CreditsRoll::Load() {
  // Mapped once for each database the program loads; the defaults stand
  // without one.
  static PropertyDb* mapped = nullptr;
  PropertyDb* db = GetPropertyDb();
  // A database without the table is not remembered, so a later Load tries it again.
  if (db && db != mapped && db->HasTable("Data.Effect.Credits")) {
    db->AddMappedTable("Data.Effect.Credits", kCreditsKeys, TABLE_PERSISTENT, &Settings());
    mapped = db;
  }
  const std::vector<uint8_t> bytes = ReadRequiredFile(kCreditsFile, kOpenRead | kOpenBinary);
  lines_ = SplitCreditsText(bytes.data(), bytes.size());
}

// One past the page's last line; equal to currentLine_ when that line is empty.
int CreditsRoll::PageEnd() const {
  int end = currentLine_;
  while (end < int(lines_.size()) && !lines_[size_t(end)].empty()) ++end;
  return end;
}

void CreditsRoll::Play(MenuBackgrounds* backgrounds) {
  VideoHost* host = CurrentVideoHost();
  if (host) {
    host->PollInput();
    // Input still waiting from the menu is thrown away here and in the next step, or it could end
    // the credits at once.
    host->DiscardInput();
  }
  KeyboardController::ClearPressCounts();
  FontRegistry* fonts = FontRegistry::Instance();
  font_ = fonts ? fonts->Find("FontTiny") : nullptr;
  float savedScale[2] = {1, 1};
  uint32_t savedColour = 0xFFFFFFFFu;
  int width = 640, height = 480;
  BackBufferSize(&width, &height);
  if (font_) {
    // Each frame overwrites the font's scale and colour, and the font is shared through the
    // registry, so both are put back after the loop.
    savedScale[0] = font_->scaleX, savedScale[1] = font_->scaleY;
    savedColour = font_->color;
  }
  currentLine_ = 0;
  // With the end at 0 and the page marked done, the first frame longer than 1 ms looks for a page:
  // after 16 ms the clock reads 15, which is past 0.
  pageTime_ = -1;
  pageEnd_ = 0;
  presentation_ = 0;
  pageDone_ = true;
  frames_ = 0;

  Timer timer;
  while (true) {
    // The devices' frame ends before the window's messages bring this
    // frame's presses, which the end of a device frame would clear.
    if (host) host->PollInput();
    if (host && !host->PumpMessages()) break;
    const int elapsed = timer.Update();
    if (!Frame(backgrounds, elapsed)) break;
  }

  if (font_) {
    font_->scaleX = savedScale[0], font_->scaleY = savedScale[1];
    font_->color = savedColour;
  }
  font_ = nullptr;
  // The next menu loads its background again.
  if (backgrounds) backgrounds->ForgetBackground();
}

// Only 0 to 3 can be remapped by the settings; other values, such as a heading's digit 7, stand
// for themselves.
int CreditsRoll::EffectOf(const CreditsSettings& s, int presentation) {
  // Four named fields, not an array: each is read by name.
  switch (presentation) {
    case 0:
      return s.Effect0;
    case 1:
      return s.Effect1;
    case 2:
      return s.Effect2;
    case 3:
      return s.Effect3;
    default:
      return presentation;
  }
}

bool CreditsRoll::Frame(MenuBackgrounds* backgrounds, int elapsedMs) {
  const CreditsSettings& s = Settings();
  pageTime_ += elapsedMs;
  ++frames_;
  // Both conditions are needed: timed pages are done from the start and wait for the clock, while
  // a scroll has no end time and holds its page through pageDone_.
  if (pageTime_ > pageEnd_ && pageDone_) {
    const int next = FindNextCreditsPage(lines_, currentLine_);
    // No page to show: the credits are over instead of searching for ever.
    if (next < 0) return false;
    currentLine_ = next;
    // A page whose first line has no digit keeps the presentation of the page before it.
    if (const int digit = HeadingDigit(lines_[size_t(next)]); digit >= 0) presentation_ = digit;
    pageTime_ = 0;
  }

  Renderer* renderer = CurrentRenderer();
  int width = 640, height = 480;
  BackBufferSize(&width, &height);
  if (renderer) {
    renderer->BeginScene(0.0f);
    renderer->SetRenderOption(2, 0);
    renderer->SetRenderOption(3, 8);
    renderer->Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
    renderer->Begin2D();
  }

  int shown = EffectOf(s, presentation_);
  videoOpacity_ = s.VideoAlpha;
  // The video loses 0.0005 per millisecond: 0.75 of its opacity is left after 500 ms and none
  // after 2000.
  if (shown == kFinalFade) videoOpacity_ *= std::max(0.0f, std::min(1.0f, 1.0f - float(pageTime_) * 0.0005f));
  videoDrawn_ = false;
  if (VideoPlayer* video = backgrounds ? backgrounds->OpenVideo() : nullptr) {
    video->Advance();
    const uint32_t alpha = uint32_t(std::lround(std::clamp(videoOpacity_, 0.0f, 1.0f) * 255.0f));
    video->Draw(float(width), float(height), 0, 0, alpha << 24 | 0xFFFFFFu);
    videoDrawn_ = true;
  }

  if (font_) {
    // Positions are in a 640 by 480 space, and DrawLine takes its factors from the font, so this
    // must be set before any line is drawn.
    font_->scaleX = float(width) / 640.0f;
    font_->scaleY = float(height) / 480.0f;
  }
  // A lower bound keeps a zero or negative duration from breaking the division for f.
  const float layerSeconds = std::max(s.LayerDuration, kMinLayerSeconds);
  bool running = true;
  // An effect number that is none of the known ones is drawn centred.
  if (shown == kSliding || (shown != kScroll && shown != kFinalFade)) {
    // The page's progress, held at 1: with a layer of 4 s, 1000 ms gives 0.25.
    const float f = std::min(float(pageTime_) * 0.001f / layerSeconds, 1.0f);
    pageEnd_ = int(layerSeconds * 1000.0f);
    pageDone_ = true;
    if (shown == kSliding) DrawSliding(f, PageEnd());
    else DrawCentred(f, PageEnd());
  } else if (shown == kScroll) {
    pageEnd_ = 0;
    pageDone_ = false;
    // The scroll reports its own end, which leads into the final fade with a fresh clock.
    if (DrawScroll(float(pageTime_) * 0.001f)) {
      presentation_ = kFinalFade;
      pageTime_ = 0;
    }
  } else {
    DrawScroll(float(pageTime_) * 0.001f);
    running = pageTime_ <= kFinalFadeMs;
  }

  if (renderer) {
    renderer->End2D();
    renderer->EndScene();
  }
  // The loop in Play holds the program until the roll ends, so sound and network must be served
  // from here.
  if (VideoHost* host = CurrentVideoHost()) host->SoundUpkeep();
  if (GameNetworkService* network = GameNetworkService::Instance()) network->Tick();
  if (renderer) renderer->Present();
  if (frameHook) frameHook(*this);

  InputManager* input = InputManager::Instance();
  // Both keys are read before the test, so a press of the second is taken even when the first was
  // pressed too.
  const bool escape = Pressed(platform::kVkEscape), enter = Pressed(platform::kVkReturn);
  if (escape || enter || (input && input->WasActionPressed(kButtonA))) {
    // The press that ends the roll must not reach the menu behind it.
    if (VideoHost* host = CurrentVideoHost()) host->DiscardInput();
    KeyboardController::ClearPressCounts();
    return false;
  }
  return running;
}

void CreditsRoll::DrawLine(int line, float x, float y, float scale, uint32_t colour, float alpha, bool skipMark) {
  if (!font_) return;
  const std::u16string& text = lines_[size_t(line)];
  const char16_t* start = text.c_str();
  // Skips the backslash and its digit, so "\1Team" shows "Team"; the limit keeps a lone backslash
  // from running past the end.
  if (skipMark) start += std::min<size_t>(2, text.size());
  const CreditsSettings& s = Settings();
  const float sx = font_->scaleX, sy = font_->scaleY;
  // The extra scale enlarges the glyphs only; positions below use the saved sx and sy. The shadow
  // goes first so that the text covers it.
  font_->scaleX = sx * scale, font_->scaleY = sy * scale;
  font_->color = WithAlpha(0xFF000000u, s.ShadowAlpha * alpha);
  font_->DrawString(start, (x + s.ShadowOffset[0]) * sx, (y + s.ShadowOffset[1]) * sy);
  font_->color = WithAlpha(colour, alpha);
  font_->DrawString(start, x * sx, y * sy);
  font_->scaleX = sx, font_->scaleY = sy;
}

void CreditsRoll::DrawCentred(float f, int end) {
  const CreditsSettings& s = Settings();
  int headings = 0, normal = 0;
  for (int i = currentLine_; i < end; ++i) (IsHeading(lines_[size_t(i)]) ? headings : normal)++;
  // Half the block's height above the middle: one heading of 30 and three lines of 20 make 90, so
  // y starts at 195.
  float y = kCentreY - (s.LineSpacing * float(normal) + s.HeaderSpacing * float(headings)) * 0.5f;
  const float in = s.FadeInOutFractions[0], out = s.FadeInOutFractions[1];
  float m = 1;
  // A quarter sine in and a quarter cosine out. With fractions 0.2 and 0.8, f = 0.1 and f = 0.9
  // both give about 0.71. An `in` of 0 never reaches the division because f is not negative, and
  // `out` of 1 is excluded below.
  if (f < in) m = std::sin(f / in * kHalfPi);
  else if (f > out && out < 1) m = std::cos((f - out) / (1 - out) * kHalfPi);
  const FrontEndView view;
  for (int i = currentLine_; i < end; ++i) {
    const std::u16string& text = lines_[size_t(i)];
    const bool heading = IsHeading(text);
    // A plus sign holds an empty line's place.
    if (!(text[0] == u'+'))
      DrawLine(i, heading ? s.HeaderX : s.TextX, y, 1, PaletteColour(view, heading ? kHeadingEntry : kLineEntry), m,
               heading);
    y += heading ? s.HeaderSpacing : s.LineSpacing;
  }
}

void CreditsRoll::DrawSliding(float f, int end) {
  const CreditsSettings& s = Settings();
  // In effect the sine of half a turn: invisible at both ends and full at f = 0.5.
  const float m = std::cos(f * 3.1415f - kHalfPi);
  const int count = end - currentLine_;
  float y = kCentreY - (float(count - 1) * s.LineSpacing + s.HeaderSpacing) * 0.5f;
  const FrontEndView view;
  for (int i = currentLine_; i < end; ++i) {
    const bool first = i == currentLine_;
    // The first line moves away from its place while the others move towards theirs. For a
    // distance of 100 and f = 0.25 the offsets are 25 and 75.
    const float x = first ? s.HeaderX + f * s.HorizontalScrollDistance : s.TextX + (1 - f) * s.HorizontalScrollDistance;
    DrawLine(i, x, y, 1, PaletteColour(view, first ? kHeadingEntry : kLineEntry), m, IsHeading(lines_[size_t(i)]));
    y += first ? s.HeaderSpacing : s.LineSpacing;
  }
}

// Draws from the current line to the end of the whole text, not just one page, and returns true
// once the text's bottom has risen to y = 48.
bool CreditsRoll::DrawScroll(float seconds) {
  const CreditsSettings& s = Settings();
  const float pitch = s.ScrollFontSize * s.LineSpacing;
  const float first = kScrollStartY - s.ScrollSpeed * seconds;
  const int count = int(lines_.size()) - currentLine_;
  // 1 when the bottom is at y = 144 and 0 at y = 48, so the fade-out covers 96 units of travel.
  const float tail = (first + float(count) * pitch - kScrollTail) / kScrollFade;
  // The fade-in follows the distance scrolled, not time: 48 units up gives one half.
  float fade = std::min(1.0f, (kScrollStartY - first) / kScrollFade);
  if (tail < 1) fade = std::max(0.0f, tail);
  const FrontEndView view;
  for (int i = 0; i < count; ++i) {
    const float y = first + float(i) * pitch;
    // Lines outside the screen are skipped; one more pitch is allowed at the top for a line partly
    // gone.
    if (!(y > -pitch && y < 480)) continue;
    const int line = currentLine_ + i;
    const int digit = HeadingDigit(lines_[size_t(line)]);
    // Digits 1 and 2 stand 32 units further left, while digit 3 shares only their colour.
    const float x = digit == 1 || digit == 2 ? s.HeaderX - 32 : s.HeaderX;
    const int entry = digit >= 1 && digit <= 3 ? kHeadingEntry : kLineEntry;
    DrawLine(line, x, y, s.ScrollFontSize, PaletteColour(view, entry), fade, IsHeading(lines_[size_t(line)]));
  }
  return tail <= 0;
}

}  // namespace vv
