#include "hud/StandInGameHud.h"

#include <algorithm>
#include <cstdio>

#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"
#include "render/Font.h"
#include "render/FontRegistry.h"

namespace vv {

std::u16string StandInGameHud::Line() const {
  const PlayerRecord* record = currentRules ? currentRules->FindRecord(participant_.playerNumber) : nullptr;
  const int32_t count = currentRules ? currentRules->RecordCount() : 0;
  const int32_t laps = currentRules ? currentRules->laps : 0;
  const int32_t ms = std::max(currentRaceSession ? currentRaceSession->raceTime : 0, 0);
  const int32_t lap = std::clamp(participant_.lap + 1, 1, std::max(laps, 1));
  char text[96];
  std::snprintf(text, sizeof text, "Pos %d/%d   Lap %d/%d   %d:%02d.%02d", record ? record->position : 0, count, lap,
                laps, ms / 60000, ms / 1000 % 60, ms / 10 % 100);
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

void StandInGameHud::Draw() {
  FontRegistry* fonts = FontRegistry::Instance();
  Font* font = fonts ? fonts->Find("Small") : nullptr;
  if (font) font->DrawString(Line().c_str(), 24.0f, 24.0f);
}

}  // namespace vv
