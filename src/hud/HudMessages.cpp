// The race HUD's messages: the timed texts, the centre bar's choice of
// what to show with its fades and its eight slots, the centre message and
// the network notice lines.

#include <algorithm>
#include <cmath>

#include "app/PhraseTable.h"
#include "core/WideFormat.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"
#include "game/race/Player.h"
#include "game/rules/GameRules.h"
#include "game/rules/RaceRules.h"
#include "game/rules/StuntRules.h"
#include "hud/HudLayout.h"
#include "hud/HudText.h"
#include "hud/InGameFlow.h"
#include "hud/RaceHud.h"
#include "ui/TextEffectList.h"
#include "world/RouteSectorSearch.h"

namespace vv {

namespace {

constexpr int kTextColour = 39, kHelpColour = 40, kNumberColour = 42;
constexpr float kFadePerSecond = 5.0f;
constexpr float kCentreLine2Delay = 0.15f;
// The places of the camera and look-back controls in the device's layout.
constexpr int kCameraPosition = 9, kLookBackPosition = 7;
// The centre widths run 48 past the bar drawn; its slanted ends take 16 of
// it and a margin on each side from a text.
constexpr float kCentreWidthOverBar = 48, kBarEndRoom = 24;

const char16_t* Phrase(int32_t n) {
  const PhraseTable* phrases = PhraseTable::Instance();
  return phrases ? phrases->Get(n) : PhraseTable::kNoText;
}

}  // namespace

// A hint such as "C: CHANGE CAMERA" names a pad's button before its colon;
// on the keyboard the key the player bound to that control takes its place.
std::u16string RaceHud::WithBoundKey(std::u16string_view hint, int position) const {
  std::u16string text(hint);
  const std::u16string key = BoundKeyName(position);
  if (const size_t colon = text.find(u": "); !key.empty() && colon != std::u16string::npos)
    text = key + text.substr(colon);
  return text;
}

namespace {

bool RaceKind(int32_t kind) { return kind == GR_DEFAULT || kind == GR_RACE || kind == GR_PONGRACE; }

// The text cut to a buffer of `units` with its terminator.
void CopyCut(char16_t* out, size_t units, std::u16string_view text) {
  const size_t n = std::min(text.size(), units - 1);
  std::copy(text.begin(), text.begin() + ptrdiff_t(n), out);
  out[n] = 0;
}

// The route's lap length, from the computer drivers' track data (0
// without it).
float LapLength() { return routeSectorSearch ? routeSectorSearch->LapLength() : 0.0f; }

}  // namespace

void RaceHud::DrawTimedTexts(int32_t dt) {
  const HudLayout& l = Layout();
  const float x = l.StuntTutorialHeaderPos.x * sx_, y = l.StuntTutorialHeaderPos.y * sy_;
  const uint32_t colour = HudColour(kTextColour) | 0xFF000000u;
  if (Player::race.tutorial) DrawHudText("Title", Phrase(2081), x, y, HudAlign::kCentre, sx_, sy_, colour);
  const int32_t step = std::max(dt, 0);
  if (statusShown) {
    statusElapsed += step;
    if (statusElapsed > kStatusMs) statusShown = false;
    DrawHudText("Title", statusText, x, y, HudAlign::kCentre, sx_, sy_, colour);
  }
  if (noticeShown) {
    noticeElapsed += step;
    if (noticeElapsed > kNoticeMs) noticeShown = false;
    noticeLine.assign(noticeText);
    DrawHudEffectText(-1, "Title", noticeLine, x, y, HudAlign::kCentre, sx_, sy_, colour, 400 * sx_);
  }
}

void RaceHud::SetStatusText(std::u16string_view text) {
  if (Player::race.gameMode == GM_SPLITSCREEN) return;
  statusElapsed = 0;
  CopyCut(statusText, kTextUnits, text);
  statusShown = true;
}

void RaceHud::RemoveStatusText() {
  if (Player::race.gameMode == GM_SPLITSCREEN) return;
  statusElapsed = 0;
  statusShown = false;
}

void RaceHud::ShowNoticeOnce() {
  if (noticeShown) return;
  noticeShown = true;
  noticeElapsed = 0;
  CopyCut(noticeText, kTextUnits, Phrase(2171));
}

void RaceHud::UpdateHints(int32_t t) {
  const Player& p = participant_;
  const bool human = p.kind == Player::kLocal && !p.driverOut && !p.outOfRace;
  // The centre bar fades only on a running clock: the start's help shows
  // in the first seconds after the go.
  const bool start = human && t >= 0 && t < kStartHintMs;
  const bool derby = Player::race.rulesKind == GR_DERBY;
  hint1 = start && !derby;
  derbyHint = start && derby;
  hint2 = human && p.offTrack && p.offTrackMs > kOffTrackHintMs;
  hint3 = human && p.wrongWay;
}

int RaceHud::SelectCentreInfo() {
  const HudLayout& l = Layout();
  const int32_t t = Now();
  // A race clock that went back (a stunt's next turn starts again before
  // zero) ends a message shown before it, instead of showing it until the
  // clock reaches it again.
  if (t < centreStart) centreStart = 0;
  if (lapStart != 0 && t < lapStart) lapStart = 0;
  if (centreStart != 0 && t - centreStart < l.BonusMessageTime) return 5;
  if (participant_.outOfRace) return 0;
  const int32_t kind = Player::race.rulesKind;
  if (RaceKind(kind)) {
    if (hint1) return 1;
    if (hint2) return 2;
    if (hint3) return 3;
  } else if (kind == GR_DERBY) {
    if (derbyHint) return 1;
  } else if (kind == GR_TEST) {
    if (hint1) return 1;
  }
  if (RaceKind(kind) && Player::race.gameMode != GM_SPLITSCREEN) {
    if (lapStart != 0 && t - lapStart < l.RaceLapTime) return 4;
    const float lapLength = LapLength();
    const float inLap = participant_.raceDistance - float(participant_.lap) * lapLength;
    if (lapLength > 0 && inLap > lapLength - l.RaceLapDistance) {
      lapKind = 0;
      return 4;
    }
  }
  if (lineCount > 0) {
    if (t - lines[0].time > l.ConnectMessageTime + 200) PopMessageLine(t);
    if (lineCount > 0 && t - lines[0].time < l.ConnectMessageTime) return 6;
  }
  const int32_t left = currentRules ? currentRules->TimeLeft() : -1;
  if (left >= 0) {
    // The stunt's time left gives way to the help while hint 1 is up.
    if (kind == GR_STUNT && !hint1) return 7;
    if (RaceKind(kind)) return 7;
    if (kind == GR_DERBY) return left < l.DerbyTimeLeftTime ? 7 : 0;
    if (kind != GR_STUNT) return 0;
  } else if (kind != GR_STUNT) {
    return 0;
  }
  // Only the stunt rules offer a help line.
  const auto* stunt = dynamic_cast<const StuntRules*>(currentRules);
  return stunt && stunt->GetStateWord() != 0 ? 8 : 0;
}

float RaceHud::UpdateCentreInfoFades(int info, int32_t t) {
  const float s = float(t - lastDrawTime) * 0.001f;
  if (t <= 0 || !(s > 0)) return 0.0f;
  float most = 0;
  for (int slot = 0; slot < kCentreSlots; ++slot) {
    const bool wanted = slot == 0 ? info == 1 || info == 2 : info == slot + 1;
    float& a = slotOpacity[slot];
    if (a >= 0 && a <= 1) a = std::clamp(a + (wanted ? kFadePerSecond : -kFadePerSecond) * s, 0.0f, 1.0f);
    most = std::max(most, a);
  }
  return most;
}

void RaceHud::DrawCentreSlots(const Area& area, int32_t t) {
  const HudLayout& l = Layout();
  const float cx = (area.x + area.w / 2) * sx_;
  const float y0 = (area.y + l.BGBarYOffset[0] - 2) * sy_, y1 = (area.y + l.BGBarYOffset[1] - 2) * sy_;
  const float big = l.RaceBigFontYOffset;
  const int32_t kind = Player::race.rulesKind;
  char16_t number[32];
  // A key hint stays inside the lower bar, clear of the panels beside it:
  // a long key name ("PAGE DOWN") ran over the stunt's round and score.
  const float hintRoom = (centreWidths[1] - kCentreWidthOverBar - 2 * kBarEndRoom) * sx_;
  for (int slot = 0; slot < kCentreSlots; ++slot) {
    const float a = slotOpacity[slot];
    if (!(a > 0)) continue;
    switch (slot) {
      case 0:
        DrawHudIconText("Title", WithBoundKey(Phrase(887), kCameraPosition), cx, y1, HudAlign::kCentre, sx_, sy_,
                        HudColour(kTextColour, a), hintRoom);
        break;
      case 1:
        DrawHudText("Title", Phrase(713), cx, y0, HudAlign::kCentre, sx_, sy_, HudColour(kHelpColour, a));
        break;
      case 2:
        DrawHudText("Title", Phrase(711), cx, y0, HudAlign::kCentre, sx_, sy_, HudColour(kHelpColour, a));
        break;
      case 3: {
        DrawHudText("Title", Phrase(716), cx, y0, HudAlign::kCentre, sx_, sy_, HudColour(kTextColour, a));
        if (lapKind == 2 || lapKind == 3) {
          lapLine.assign(Phrase(lapKind == 2 ? 2091 : 2092));
          DrawHudEffectText(lapEffect, "Title", lapLine, cx, (area.y + l.RaceInfoYOffset) * sy_, HudAlign::kCentre,
                            sx_, sy_, HudColour(kTextColour, a));
        }
        int32_t ms = lapValue;
        if (lapKind == 0) ms = t - (participant_.lap > 0 ? participant_.lapStartMs : 0);
        const int32_t h = std::max(ms, 0) / 10;
        FormatWide(number, std::size(number), u"%d'%02d''%02d", h / 6000, h / 100 % 60, h % 100);
        const float scale = Player::race.gameMode == GM_SPLITSCREEN ? 0.75f : 1.0f;
        DrawHudText("HUDNumbers", number, cx, (area.y + l.BGBarYOffset[1] + big * scale) * sy_, HudAlign::kCentre,
                    sx_ * scale, sy_ * scale, HudColour(kNumberColour, a));
        break;
      }
      case 4:
        if (!centreLine1.empty())
          DrawHudEffectText(centreEffects[0], "Title", centreLine1, cx, y0, HudAlign::kCentre, sx_, sy_,
                            HudColour(kTextColour, a));
        if (!centreLine2.empty()) {
          const bool numbers = centreBigNumbers != 0;
          const float scale = numbers ? centreScale : 1.0f;
          DrawHudEffectText(centreEffects[1], numbers ? "HUDNumbers" : "Title", centreLine2, cx, y1, HudAlign::kCentre,
                            sx_ * scale, sy_ * scale, HudColour(numbers ? kNumberColour : kTextColour, a),
                            centreWidths[1] * sx_, numbers ? -2.0f : 0.0f);
        }
        break;
      case 5:
        if (lineCount <= 0) break;
        if (lines[0].kind == 3) {
          DrawHudText("Title", Phrase(2083), cx, y0, HudAlign::kCentre, sx_, sy_, HudColour(kTextColour, a));
        } else {
          DrawHudText("Title", lines[0].text, cx, y0, HudAlign::kCentre, sx_, sy_, HudColour(kTextColour, a));
          const int32_t phrase = lines[0].kind == 0 ? 2084 : lines[0].kind == 1 ? 2086 : 2082;
          DrawHudText("Title", Phrase(phrase), cx, (area.y + big + l.BGBarYOffset[1]) * sy_, HudAlign::kCentre, sx_,
                      sy_, HudColour(kTextColour, a));
        }
        break;
      case 6: {
        DrawHudText("Title", Phrase(kind == GR_DERBY ? 2089 : 1691), cx, y0, HudAlign::kCentre, sx_, sy_,
                    HudColour(kTextColour, a));
        const int32_t left = std::max(currentRules ? currentRules->TimeLeft() : 0, 0);
        const int32_t h = left / 10;
        FormatWide(number, std::size(number), u"%.2d:%.2d:%.2d", h / 6000, h / 100 % 60, h % 100);
        DrawHudText("Title", number, cx, (area.y + l.BGBarYOffset[1]) * sy_, HudAlign::kCentre, sx_, sy_,
                    HudColour(kTextColour, a));
        break;
      }
      case 7:
        DrawHudIconText("Title", WithBoundKey(Phrase(2093), kLookBackPosition), cx, y1, HudAlign::kCentre, sx_, sy_,
                        HudColour(kTextColour, a), hintRoom);
        break;
      default:
        break;
    }
  }
}

void RaceHud::ShowCenterMessage(std::u16string_view line1, std::u16string_view line2, int32_t bigNumbers,
                                float scale) {
  if (centreBlocked) return;
  centreLine1.assign(line1.substr(0, std::min(line1.size(), kCentreUnits - 1)));
  centreLine2.assign(line2.substr(0, std::min(line2.size(), kCentreUnits - 1)));
  // A start of 0 means none: a message at race time 0 starts at 1.
  centreStart = Now() != 0 ? Now() : 1;
  RestartHudEffect(centreEffects[0], kTextZoomIn, 0.3f, 0);
  // Line 2 zooms in a little after line 1.
  RestartHudEffect(centreEffects[1], kTextZoomIn, 0.3f, 0, kCentreLine2Delay);
  centreBigNumbers = bigNumbers;
  centreScale = std::isfinite(scale) ? std::clamp(scale, 0.1f, 4.0f) : 1.0f;
}

void RaceHud::AddMessageLine(int32_t time, std::u16string_view text) {
  if (lineCount >= kMaxLines) return;
  Line& line = lines[lineCount];
  line.kind = 0;
  CopyCut(line.text, kLineUnits + 1, text);
  if (lineCount == 0) line.time = time;
  ++lineCount;
}

void RaceHud::AddHighlightedMessageLine(int32_t time, std::u16string_view text) {
  if (lineCount >= kMaxLines) return;
  AddMessageLine(time, text);
  lines[lineCount - 1].kind = 1;
}

void RaceHud::AddSpecialMessageLine(int32_t time, bool isSelf, std::u16string_view text) {
  if (lineCount >= kMaxLines) lineCount = kMaxLines - 1;
  Line& line = lines[lineCount];
  line.kind = isSelf ? 3 : 2;
  CopyCut(line.text, kLineUnits + 1, isSelf ? std::u16string_view() : text);
  if (lineCount == 0) line.time = time;
  ++lineCount;
}

void RaceHud::PopMessageLine(int32_t time) {
  if (lineCount <= 0) return;
  std::copy(lines + 1, lines + lineCount, lines);
  --lineCount;
  if (lineCount > 0) lines[0].time = time;
}

}  // namespace vv
