// The tag game's boxes on the HUD's top bars: on the left the participant's
// role with the times it became hunter, on the right the time left of the
// game.

#include <algorithm>

#include "app/PhraseTable.h"
#include "core/WideFormat.h"
#include "game/race/Player.h"
#include "game/rules/HunterPreyRules.h"
#include "hud/HudLayout.h"
#include "hud/HudText.h"
#include "hud/RaceHud.h"

namespace vv {

namespace {

constexpr int kTextColour = 39, kValueColour = 41, kNumberColour = 42;
constexpr int32_t kTimeLeftPhrase = 1691;
constexpr float kRoleLeft = 6.0f;

}  // namespace

void RaceHud::DrawHunterPreyPanel(const Area& a) {
  const auto* rules = dynamic_cast<const HunterPreyRules*>(currentRules);
  const auto* record =
      rules ? dynamic_cast<const HunterPreyPlayerRecord*>(rules->FindRecord(participant_.playerNumber)) : nullptr;
  if (!record) return;
  const HudLayout& l = Layout();
  const float sx = sx_, sy = sy_, big = l.RaceBigFontYOffset * sy;
  const uint32_t numbers = HudColour(kNumberColour);
  // Left: the role as the title (it blinks while it waits), from the box's
  // left end since it is longer than the race's title; the count of times
  // as hunter in big numbers.
  const char* role = rules->RoleText(*record);
  char16_t text[32];
  size_t n = 0;
  for (; role[n] && n + 1 < std::size(text); ++n) text[n] = char16_t(role[n]);
  text[n] = 0;
  const bool lower = LowerSplitView(a);
  const float titleY = lower ? a.y + a.h + l.SSBGBarYOffset[0] - 2 : a.y + l.RacePositionTitleOffset.y;
  DrawHudText("Title", text, (a.x + kRoleLeft) * sx, titleY * sy, HudAlign::kLeft, sx, sy,
              HudColour(record->hunter ? kValueColour : kTextColour));
  FormatWide(text, std::size(text), u"%d", record->hunterCount);
  const float countY = (lower ? a.y + a.h + l.SSBGBarYOffset[1] - 2 : a.y + l.RacePositionOffset.y) * sy;
  DrawHudText("HUDNumbers", text, (a.x + l.RacePositionOffset.x) * sx, countY + big, HudAlign::kRight, sx, sy, numbers);
  // Right: the time left as minutes'seconds.
  const PhraseTable* phrases = PhraseTable::Instance();
  DrawHudText("Title", phrases ? phrases->Get(kTimeLeftPhrase) : PhraseTable::kNoText,
              (a.x + a.w + l.RaceLapTitleOffset.x) * sx, (a.y + l.RaceLapTitleOffset.y) * sy, HudAlign::kLeft, sx, sy,
              HudColour(kTextColour));
  const int32_t seconds = std::max(rules->TimeLeft(), 0) / 1000;
  FormatWide(text, std::size(text), u"%d'%02d", seconds / 60, seconds % 60);
  DrawHudText("HUDNumbers", text, (a.x + a.w + l.RaceLapOffset.x) * sx, (a.y + l.RaceLapOffset.y) * sy + big,
              HudAlign::kLeft, sx, sy, numbers);
}

}  // namespace vv
