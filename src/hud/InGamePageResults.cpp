#include "hud/InGamePageResults.h"

#include <algorithm>

#include "game/flow/GameFlow.h"
#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"
#include "game/rules/RaceRules.h"
#include "game/rules/RulesParticipant.h"
#include "hud/InGameFlow.h"
#include "hud/InGameMenu.h"
#include "hud/InGamePageLayouts.h"
#include "hud/InGameWidget.h"

namespace vv {

namespace {

constexpr int32_t kStandingsTitle = 2201, kFinalTitle = 205;
constexpr int32_t kPositionColumn = 1751, kNameColumn = 206, kBestLapColumn = 1570, kTimeColumn = 209;
constexpr int32_t kOutPhrase = 204;
// "NEW LAP RECORD!", and "A BEST LAP FOR THE RECORDS: %d." for a lower place.
constexpr int32_t kLapRecordPhrase = 2092, kRecordPlacePhrase = 3413;
constexpr const char16_t* kNoTime = u"--'--''--";
// Room kept between the line under the results and the menu's item row.
constexpr float kItemRowGap = 4;

// The place in the records of this machine's driver's best lap, -1 for none.
// A split screen's laps never go into the records (its drivers' places were
// only asked during the race): each of its drivers was told of a "NEW LAP
// RECORD!" that the records never showed.
int32_t LocalRecordPlace() {
  const GameFlow* game = GameFlow::Instance();
  if (game && game->RaceDataOf().preRace.Mode == GM_SPLITSCREEN) return -1;
  for (int row = 0; const PlayerRecord* r = PageRecordAt(row); ++row) {
    const RulesParticipant* p = r->GetParticipant();
    if (p && PageRowSelected(*r) && p->HighScoreEntry() >= 0) return p->HighScoreEntry();
  }
  return -1;
}

}  // namespace

float FinalResultsRowAdvance(const FinalResultsLayout& l, int rows, bool lineUnder) {
  if (!lineUnder || rows <= 0) return l.RowAdvance;
  // The column titles' line, the rows and the line under them, each a bar
  // high, must end above the menu's items: a full field closes its rows up
  // rather than hide the line behind the buttons, but never so far that
  // two bars overlap.
  const float room = InGameMenu::kItemRowY - kItemRowGap - l.BarHeight - l.RowStartPositionY;
  const float fitting = room / float(rows + 1);
  return std::clamp(fitting, std::min(l.BarHeight, l.RowAdvance), l.RowAdvance);
}

void StandingsPage::Draw(int32_t ms) {
  MenuPage::Draw(ms);
  texts.Clear();
  PageCanvas canvas = PageCanvas::Begin();
  if (!canvas.renderer) return;
  const CurrentResultsLayout& l = CurrentResultsTabs();
  PageBarRows bars(l.bars, texts, kStandingsTitle, fade);
  PageVec2 position = l.PositionTextPosition, name = l.PlayerTextPosition;
  for (int row = 0; const PlayerRecord* r = PageRecordAt(row); ++row) {
    const bool selected = PageRowSelected(*r);
    bars.DrawRow(selected);
    texts.Format(PageText::kSmall, position.x, position.y, l.PositionText.Of(selected, fade), kTextRightAligned,
                 u"%d.", r->position);
    AddPageName(texts, PageText::kSmall, name.x, name.y, l.PlayerText.Of(selected, fade), 0, *r);
    bars.Advance(position, l.PositionTextRowAdjust);
    bars.Advance(name, l.PlayerTextRowAdjust);
  }
  texts.DrawAll(canvas.sx, canvas.sy);
  canvas.End();
}

void FinalResultsPage::Draw(int32_t ms) {
  MenuPage::Draw(ms);
  texts.Clear();
  PageCanvas canvas = PageCanvas::Begin();
  if (!canvas.renderer) return;
  const FinalResultsLayout& l = FinalResultsTabs();
  texts.Add(PageText::kLarge, l.TitleTextPosition.x, l.TitleTextPosition.y, PageColour(l.TitleTextPaletteId, 1, fade),
            kTextCentered, PagePhrase(kFinalTitle));
  const uint32_t columnTitle = PageColour(l.ColumnTitlePaletteId, l.ColumnTitleAlpha, fade);
  const float titleY = l.RowStartPositionY + l.TextAdjustY;
  texts.Add(PageText::kSmall, l.PositionTextPosition, titleY, columnTitle, 0, PagePhrase(kPositionColumn));
  texts.Add(PageText::kSmall, l.PlayerTextPosition, titleY, columnTitle, 0, PagePhrase(kNameColumn));
  texts.Add(PageText::kSmall, l.BestLapTextPosition, titleY, columnTitle, 0, PagePhrase(kBestLapColumn));
  texts.Add(PageText::kSmall, l.TimeTextPosition, titleY, columnTitle, 0, PagePhrase(kTimeColumn));

  const int32_t recordPlace = LocalRecordPlace();
  const float advance = FinalResultsRowAdvance(l, PageRecordCount(), recordPlace >= 0);
  float y = l.RowStartPositionY + advance;
  float xPosition = l.PositionTextPosition, xName = l.PlayerTextPosition, xLap = l.BestLapTextPosition,
        xTime = l.TimeTextPosition;
  for (int row = 0; const PlayerRecord* r = PageRecordAt(row); ++row) {
    const bool selected = PageRowSelected(*r);
    // Each row slants on: every column moves by its adjustment per row.
    xPosition += l.PositionTextAdjustX;
    xName += l.PlayerTextAdjustX;
    xLap += l.BestLapTextAdjustX;
    xTime += l.TimeTextAdjustX;
    const float xs[4] = {0, 640, 640, 0}, ys[4] = {y, y, y + l.BarHeight, y + l.BarHeight};
    DrawFlatQuad(xs, ys, l.Bar.Of(selected, fade), PageFlatMaterial());
    const float ty = y + l.TextAdjustY;
    texts.Format(PageText::kSmall, xPosition, ty, l.PositionText.Of(selected, fade), 0, u"%d.", r->position);
    AddPageName(texts, PageText::kSmall, xName, ty, l.PlayerText.Of(selected, fade), 0, *r);
    const auto* race = dynamic_cast<const RacePlayerRecord*>(r);
    const int32_t bestLap = race ? race->bestLap : GameRules::kUnknownTime;
    if (PageText* t = texts.Add(PageText::kSmall, xLap, ty, l.BestLapText.Of(selected, fade), 0, kNoTime);
        t && bestLap != GameRules::kUnknownTime) {
      FormatPageTime(t->buffer, PageText::kUnits, bestLap);
      t->text = t->buffer;
    }
    const uint32_t timeColour = l.TimeText.Of(selected, fade);
    if (r->IsOut()) {
      texts.Add(PageText::kSmall, xTime, ty, timeColour, 0, PagePhrase(kOutPhrase));
    } else if (PageText* t = texts.Add(PageText::kSmall, xTime, ty, timeColour, 0, kNoTime); t && r->IsFinished()) {
      FormatPageTime(t->buffer, PageText::kUnits, r->FinishTime());
      t->text = t->buffer;
    }
    y += advance;
  }
  // A lap of this machine's driver that went into the records.
  if (recordPlace == 0) {
    texts.Add(PageText::kSmall, 320, y + l.TextAdjustY, PageColour(l.TitleTextPaletteId, 1, fade), kTextCentered,
              PagePhrase(kLapRecordPhrase));
  } else if (recordPlace > 0) {
    texts.Format(PageText::kSmall, 320, y + l.TextAdjustY, PageColour(l.TitleTextPaletteId, 1, fade), kTextCentered,
                 PagePhrase(kRecordPlacePhrase), int(recordPlace + 1));
  }
  texts.DrawAll(canvas.sx, canvas.sy);
  canvas.End();
}

}  // namespace vv
