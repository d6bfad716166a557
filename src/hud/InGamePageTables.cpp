/*
 * Draws the results tables of stunt events and derbies and, for stunts, ends the local player's
 * part in the race. Each page empties its text list, begins a canvas, queues texts and lays bars,
 * then draws the texts and ends the canvas. ResultsTable::DrawFrame is common to both pages and
 * takes a callback for the row colour; the cells come from the kind of event. Rows come from
 * PageRecordAt by index, so titles, bars and cells must agree on the row and column positions. The
 * pages read the global currentRules, and the stunt page also reads and changes the flow's
 * viewRaceFlags.
 */
#include "hud/InGamePageTables.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

#include "app/InputManager.h"
#include "core/WideFormat.h"
#include "game/GameCameras.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "game/rules/DerbyRules.h"
#include "game/rules/StuntPlayerRecord.h"
#include "game/rules/StuntRules.h"
#include "hud/InGameFlow.h"
#include "hud/InGamePageLayouts.h"
#include "hud/InGameWidget.h"

namespace vv {

namespace {

// These titles and the ones below are phrase numbers, turned into text by PagePhrase when a page
// draws.
constexpr int32_t kNameTitle = 206;
constexpr int32_t kStuntOverTitle = 2158, kRoundTitle = 2094, kRoundOverPhrase = 248, kDerbyTitle = 2159;
// Indexed by round from 0. StuntTitles stops at the end of this array, so an added header extends
// the titled rounds without another change.
constexpr int32_t kRoundHeaders[] = {1580, 1581, 1582, 1583, 1584, 1585};
constexpr int32_t kTotalTitle = 1576, kBestTitle = 1589;
constexpr int32_t kLmsTitle = 1579;
constexpr int32_t kNextPhrase = 2130;
// A palette index, not a colour: BowlingCells looks up its alpha in the game's palette.
constexpr int32_t kSeparatorColour = 3;
// The header bar covers 117 to 134 and the first row starts at 137. Rows are 20 apart, so bars 17
// high leave a gap of 3 between them; a change here has to fit ResultsTable::RowY.
constexpr float kHeaderY = 117, kBarHeight = 17;

// Lays a bar over the full 640 units of the virtual screen's width. With a texture size of 1 x 1
// the source rectangle gives texture coordinates from 0 to 1. The bar is drawn at once, while
// texts wait for DrawAll and so end up over it.
void DrawBar(float y, uint32_t colour) {
  static const float kWhole[4] = {0, 0, 1, 1};
  DrawTexturedRect(0, y, 640, kBarHeight, colour, PageFlatMaterial(), kWhole, 1, 1);
}

// Null while there is no game flow; callers test it before they read the rules kind or the derby
// type.
const RaceData* Race() {
  const GameFlow* game = GameFlow::Instance();
  return game ? &game->RaceDataOf() : nullptr;
}

// How a stunt kind fills its round cells.
enum class Cells { kNone, kInteger, kDecimal, kTime, kTollwick, kBowling };

// x0 is where the first round's column begins. The other round columns are spread evenly from
// there to the layout's LastColPos, which holds the total.
struct StuntColumns {
  Cells cells = Cells::kNone;
  int32_t x0 = 0;
};

// Titles and cells both take their columns from here, which keeps them in line. Tollwick has x0 0
// because its three columns have layout positions of their own. An unlisted kind gets kNone and
// therefore no round cells.
StuntColumns ColumnsOf(int32_t kind, const MultiplayerResultsLayout& l) {
  switch (kind) {
    case STUNT_CURLING: return {Cells::kInteger, l.Curling1stColPos};
    case STUNT_HIGHJUMP: return {Cells::kDecimal, l.Highjump1stColPos};
    case STUNT_STONESKIPPING: return {Cells::kInteger, l.StoneSkipping1stColPos};
    case STUNT_RINGOFFIRE: return {Cells::kInteger, l.RingOfFire1stColPos};
    case STUNT_DARTS: return {Cells::kInteger, l.Darts1stColPos};
    case STUNT_TOLLWICK: return {Cells::kTollwick, 0};
    case STUNT_SKIJUMP: return {Cells::kDecimal, l.SkiJump1stColPos};
    case STUNT_FIELDGOAL: return {Cells::kTime, l.FieldGoal1stColPos};
    case STUNT_BOWLING: return {Cells::kBowling, l.Bowling1stColPos};
    case STUNT_BASKETBALL: return {Cells::kInteger, l.Basketball1stColPos};
    case STUNT_BASEBALL: return {Cells::kInteger, l.Baseball1stColPos};
    case STUNT_SOCCER: return {Cells::kInteger, l.Soccer1stColPos};
    default: return {};
  }
}

// The highlight marks the player whose turn it is, not the player at this machine as in the derby
// table. Without stunt rules no row is highlighted.
uint32_t StuntRowColour(const PlayerRecord& record, float fade) {
  const MultiplayerResultsLayout& l = MultiplayerResultsUi();
  const auto* stunt = dynamic_cast<const StuntRules*>(currentRules);
  const bool turn = stunt && stunt->GetCurrentPlayer() == record.PlayerNumber();
  return turn ? PageColour(l.BalkHighlightPaletteId, l.BalkHighlightAlpha, fade)
              : PageColour(l.BalkPaletteId, l.BalkAlpha, fade);
}

// A selected row takes the highlight before anything else is asked. Of the others, a participant
// who has finished, is out or has left the race gets the plain bar, and one still going gets the
// DNF colours.
uint32_t DerbyRowColour(const PlayerRecord& record, float fade) {
  const MultiplayerResultsLayout& l = MultiplayerResultsUi();
  if (PageRowSelected(record)) return PageColour(l.BalkHighlightPaletteId, l.BalkHighlightAlpha, fade);
  const RaceData* race = Race();
  const GameFlow* game = GameFlow::Instance();
  const auto* player = game ? static_cast<const Player*>(game->FindPlayer(record.PlayerNumber())) : nullptr;
  const bool ended = (race && race->rulesKind == GR_STUNT) || record.IsFinished() || record.IsOut() ||
                     (player && player->outOfRace);
  return ended ? PageColour(l.BalkPaletteId, l.BalkAlpha, fade) : PageColour(l.DNFPaletteId, l.DNFAlpha, fade);
}

// Writes into the text item's own buffer, so the string lives as long as the item. Minutes are not
// split off: 12345 ms gives 12''34 and 75000 ms gives 75''00. A null item is passed over, so the
// result of Add can be handed in directly.
void SecondsAndHundredths(PageText* t, int32_t ms) {
  if (!t) return;
  FormatWide(t->buffer, PageText::kUnits, u"%02d''%02d", ms / 1000, ms / 10 % 100);
  t->text = t->buffer;
}

// The stunt table's column titles: the rounds (headers for the first six
// only) or Tollwick's three, then the total.
void StuntTitles(PageTextList& texts, int32_t kind, int32_t rounds, uint32_t colour) {
  // Uses the same column positions as StuntCells, but without the shift by row that the cells get.
  const MultiplayerResultsLayout& l = MultiplayerResultsUi();
  const StuntColumns columns = ColumnsOf(kind, l);
  // The three titles stand in the order in which StuntCells prints the hand's values, runs and
  // suits.
  if (columns.cells == Cells::kTollwick) {
    texts.Add(PageText::kSmall, float(l.Tollwick1stColPos), kHeaderY, colour, 0, PagePhrase(1587));
    texts.Add(PageText::kSmall, float(l.Tollwick2ndColPos), kHeaderY, colour, 0, PagePhrase(1586));
    texts.Add(PageText::kSmall, float(l.Tollwick3rdColPos), kHeaderY, colour, 0, PagePhrase(1588));
  } else if (columns.cells != Cells::kNone && rounds > 0) {
    // The total's column closes the span, so it counts as the end of the last round. With x0 at
    // 200, LastColPos at 500 and 6 rounds, the columns stand 50 apart from 200 to 450. StuntCells
    // computes the same step and has to change along with this one.
    const float dx = float(l.LastColPos - columns.x0) / float(rounds);
    // Bowling titles are centred because each frame's marks stand on both sides of the column's
    // position.
    const int alignment = kind == STUNT_BOWLING ? int(kTextCentered) : 0;
    for (int i = 0; i < rounds && i < int(std::size(kRoundHeaders)); ++i)
      texts.Add(PageText::kSmall, float(columns.x0) + float(i) * dx, kHeaderY, colour, alignment,
                PagePhrase(kRoundHeaders[i]));
  }
  // Relies on the stunt kinds being numbered in one run from curling to soccer. A kind outside it
  // gets no title over the last column.
  if (kind < STUNT_CURLING || kind > STUNT_SOCCER) return;
  // Kinds scored by the lowest result also carry the "best" title, whichever kind they are.
  const bool best = kind == STUNT_HIGHJUMP || kind == STUNT_RINGOFFIRE || kind == STUNT_BASEBALL ||
                    GetStuntScoreMode(kind) == kStuntScoreLowest;
  texts.Add(PageText::kSmall, float(l.LastColPos), kHeaderY, colour, 0, PagePhrase(best ? kBestTitle : kTotalTitle));
}

void BowlingCells(PageTextList& texts, const StuntPlayerRecord& record, int32_t rounds, float y, uint32_t colour,
                  float fade) {
  const MultiplayerResultsLayout& l = MultiplayerResultsUi();
  // Must come before the step below, which divides by the number of rounds.
  if (rounds <= 0) return;
  // The step is in whole units: a span of 304 over 5 rounds gives 60, and the 4 left over fall
  // before the total.
  const int32_t dxi = (l.LastColPos - l.Bowling1stColPos) / rounds;
  const GameFlow* game = GameFlow::Instance();
  const uint32_t* palette = game ? game->Palette() : nullptr;
  // The palette entry's top byte is its alpha, scaled here from 0..255 to 0..1. Without a palette
  // the separators are opaque before the fade.
  const float separatorAlpha = palette ? float(palette[kSeparatorColour] >> 24) / 255.0f : 1.0f;
  const uint32_t separator = PageColour(kSeparatorColour, separatorAlpha, fade);
  // The record holds kRounds rounds, so no more are read even if the rules ask for more.
  const int32_t frames = std::min(rounds, StuntPlayerRecord::kRounds);
  // Frames count from 1, as BowlingMarks expects, so the column offset uses m - 1.
  for (int32_t m = 1; m <= frames; ++m) {
    const float x = float(l.Bowling1stColPos + (m - 1) * dxi);
    texts.Add(PageText::kSmall, x, y, separator, kTextCentered, u"|");
    // The fifth frame has room for a third mark, and this second separator sets it off.
    if (m == 5) texts.Add(PageText::kSmall, x + 18, y, separator, kTextCentered, u"|");
  }
  for (int32_t m = 1; m <= frames; ++m) {
    const float x = float(l.Bowling1stColPos + (m - 1) * dxi);
    const BowlingMarkSet marks = BowlingMarks(record, m);
    // The first mark ends 4 units left of the separator and the second begins 4 units right of it.
    // The third, at 22, stands the same 4 units right of the separator at 18.
    texts.Format(PageText::kSmall, x - 4, y, colour, kTextRightAligned, u"%c", BowlingSymbol(marks.m[0]));
    texts.Format(PageText::kSmall, x + 4, y, colour, 0, u"%c", BowlingSymbol(marks.m[1]));
    if (m == 5) texts.Format(PageText::kSmall, x + 22, y, colour, 0, u"%c", BowlingSymbol(marks.m[2]));
  }
}

// Draws one player's cells and total. Tollwick and bowling have layouts of their own and return
// from the first switch; integer, decimal and time kinds share the loop over rounds and then the
// second switch for the total.
void StuntCells(PageTextList& texts, const StuntPlayerRecord& record, int32_t kind, int32_t rounds, int row,
                uint32_t colour, float fade) {
  const MultiplayerResultsLayout& l = MultiplayerResultsUi();
  const StuntColumns columns = ColumnsOf(kind, l);
  const float y = ResultsTable::RowY(row);
  // Each row moves sideways by one more ResultRowAdjustX, which slants the table. The count begins
  // at 1, so even the top row is shifted once.
  const float rowShift = float(row + 1) * float(l.ResultRowAdjustX);
  const float last = float(l.LastColPos);
  // The step follows the full number of rounds even when fewer cells are drawn, so cells stay
  // under their titles. With no rounds it is 0 and the loop below does not run.
  const float dx = rounds > 0 ? float(l.LastColPos - columns.x0) / float(rounds) : 0.0f;
  const int32_t cells = std::min(rounds, StuntPlayerRecord::kRounds);
  switch (columns.cells) {
    case Cells::kNone:
      return;
    case Cells::kTollwick: {
      const HandScoreParts parts = ScoreHand(record);
      texts.Format(PageText::kSmall, float(l.Tollwick1stColPos) + rowShift, y, colour, 0, u"%i", parts.values);
      texts.Format(PageText::kSmall, float(l.Tollwick2ndColPos) + rowShift, y, colour, 0, u"%i", parts.runs);
      texts.Format(PageText::kSmall, float(l.Tollwick3rdColPos) + rowShift, y, colour, 0, u"%i", parts.suits);
      // The hand's total is summed from the three parts just printed, so the row adds up.
      texts.Format(PageText::kSmall, last + rowShift, y, colour, 0, u"%i", parts.values + parts.runs + parts.suits);
      return;
    }
    case Cells::kBowling:
      // The marks and separators take no row shift; only the total after them is slanted.
      BowlingCells(texts, record, rounds, y, colour, fade);
      texts.Format(PageText::kSmall, last + rowShift, y, colour, 0, u"%i", BowlingTotal(record));
      return;
    default:
      break;
  }
  for (int32_t i = 0; i < cells; ++i) {
    const StuntRound& round = record.rounds[i];
    const float base = float(columns.x0) + float(i) * dx;
    if (columns.cells == Cells::kInteger) {
      const float x = base + rowShift;
      // A dash tells a round not yet finished from one finished with a score of 0.
      if (!round.RoundFinished) texts.Add(PageText::kSmall, x, y, colour, 0, u"-");
      else texts.Format(PageText::kSmall, x, y, colour, 0, u"%i", round.IntScore);
      continue;
    }
    // Decimal and time cells shift with the column, not with the row.
    const float x = base + float(i + 1) * float(l.ResultRowAdjustX);
    if (!round.RoundFinished) texts.Add(PageText::kSmall, x, y, colour, 0, u"-");
    else if (columns.cells == Cells::kDecimal) texts.Format(PageText::kSmall, x, y, colour, 0, u"%.02f", round.FloatScore);
    else SecondsAndHundredths(texts.Add(PageText::kSmall, x, y, colour, 0, u""), round.IntScore);
  }
  // Decimal and time totals slant by RowAdjustX, while integer totals use the row shift computed
  // above.
  const float totalShift = float(row + 1) * float(l.RowAdjustX);
  switch (columns.cells) {
    case Cells::kInteger:
      texts.Format(PageText::kSmall, last + rowShift, y, colour, 0, u"%i",
                   kind == STUNT_DARTS ? DartsTotal(record) : TotalIntScore(record));
      break;
    case Cells::kDecimal:
      texts.Format(PageText::kSmall, last + totalShift, y, colour, 0, u"%.02f", TotalFloatScore(record));
      break;
    case Cells::kTime:
      SecondsAndHundredths(texts.Add(PageText::kSmall, last + totalShift, y, colour, 0, u""), TotalIntScore(record));
      break;
    default:
      break;
  }
}

// The hand-overs after a stunt race, each once: the local car leaves the
// player's hands, and the first view moves to someone still driving.
void HandOver(InGameFlow& flow, const GameFlow& game, int32_t clock) {
  const RaceData& race = game.RaceDataOf();
  const bool stunt = race.rulesKind == GR_STUNT;
  // The flag is cleared before the work is done, so this block runs once for each time the flag is
  // set, even if there is no first participant.
  if (flow.viewRaceFlags[0]) {
    flow.viewRaceFlags[0] = 0;
    if (Player* first = currentRaceSession ? currentRaceSession->GetParticipantUnchecked(0) : nullptr) {
      first->hudEnabled = false;
      // When the race is a stunt, only the HUD goes off; the lock, the finish phase and the input
      // mode are left alone.
      if (!stunt) {
        first->controlsLocked = true;
        first->finishPhase = 3;
        if (InputManager* input = InputManager::Instance()) input->SetInputMode(0);
      }
    }
  }
  // This entry is a clock stamp, not a flag. Once passed it becomes INT_MAX, which no int32_t
  // clock can exceed, so the rest runs once. It is set ahead of the checks below, so a check that
  // fails is not tried again on a later frame.
  if (clock <= flow.viewRaceFlags[2]) return;
  flow.viewRaceFlags[2] = INT_MAX;
  // The view stays where it is for a stunt, in split screen, without rules, or when all records
  // are done and nobody is left to watch.
  if (stunt || race.preRace.Mode == GM_SPLITSCREEN || !currentRules || currentRules->AllRecordsDone()) return;
  RaceSession* session = currentRaceSession;
  GameCameras* cameras = GameCameras::Instance();
  if (!session || !cameras) return;
  const Player* watched = session->GetViewParticipant(0);
  // Player numbers begin at 1 here, so 0 for nobody watched skips no one in the loop.
  const int32_t n = watched ? watched->playerNumber : 0;
  for (int32_t i = 1; i <= session->GetParticipantCount(); ++i) {
    if (i == n) continue;
    const PlayerRecord* r = currentRules->FindRecord(i);
    // The first match in the order of player numbers wins, not the one best placed.
    if (!r || r->IsFinished() || r->IsOut()) continue;
    cameras->SetViewParticipant(0, static_cast<Player*>(game.FindPlayer(i)));
    return;
  }
}

}  // namespace

// With 5 percent per point, damage of 0.52 gives (0.52 - 0.01) * 100 / 5 = 10.2, so 10 points. A
// percent of 0 or damage that is not finite returns before the division.
int32_t DerbyDamagePoints(float damageDealt, int32_t percentPerPoint) {
  if (percentPerPoint == 0 || !std::isfinite(damageDealt)) return 0;
  const double points = (double(damageDealt) - 0.01) * 100.0 / double(percentPerPoint);
  // Damage within the first hundredth comes out at or below 0 and earns nothing.
  if (!(points > 0)) return 0;
  // Converting a double beyond the range of int32_t is undefined in C++, so large results stop at
  // INT_MAX.
  return points >= double(INT_MAX) ? INT_MAX : int32_t(points);
}

// The printed 0 has a grade of its own, 12, so grade 0 can stay blank like any other grade outside
// 1 to 12.
char16_t BowlingSymbol(int32_t grade) {
  if (grade >= 1 && grade <= 9) return char16_t(u'0' + grade);
  if (grade == 10) return u'X';
  if (grade == 11) return u'/';
  if (grade == 12) return u'0';
  return u' ';
}

void ResultsTable::DrawFrame(PageTextList& texts, float fade, uint32_t (*rowColour)(const PlayerRecord&, float)) {
  const MultiplayerResultsLayout& l = MultiplayerResultsUi();
  // Bars are drawn as the loop goes and texts are only queued, so the canvas must have begun
  // before this call and DrawAll must follow it.
  DrawBar(kHeaderY, PageColour(l.BalkPaletteId, l.BalkAlpha, fade));
  const uint32_t label = PageColour(l.LabelPaletteId, l.LabelAlpha, fade);
  texts.Add(PageText::kSmall, float(l.NumberColPos), kHeaderY, label, 0, u"#");
  texts.Add(PageText::kSmall, float(l.NameColPos), kHeaderY, label, 0, PagePhrase(kNameTitle));
  const uint32_t number = PageColour(l.NumberPaletteId, l.NumberAlpha, fade);
  const uint32_t list = PageColour(l.ListPaletteId, l.ListAlpha, fade);
  // The list ends at the first index without a record. The index sets the height and the slant,
  // while the number printed is the record's own position, so the two may differ.
  for (int row = 0; const PlayerRecord* r = PageRecordAt(row); ++row) {
    const float y = RowY(row);
    DrawBar(y, rowColour(*r, fade));
    texts.Format(PageText::kSmall, float(l.NumberColPos) + float(row + 1) * l.NumberColAdjustX, y, number, 0, u"%d.",
                 r->position);
    AddPageName(texts, PageText::kSmall, float(l.NameColPos) + float(row + 1) * l.NameColAdjustX, y, list, 0, *r);
  }
}

void ResultsTable::DrawStunt(PageTextList& texts, const StuntRules& rules, float fade) {
  const MultiplayerResultsLayout& l = MultiplayerResultsUi();
  const int32_t kind = rules.Kind();
  // A negative round count becomes 0, which leaves out the round columns and keeps the divisions
  // by rounds from being reached.
  const int32_t rounds = std::max(rules.RoundsPerPlayer, 0);
  DrawFrame(texts, fade, &StuntRowColour);
  StuntTitles(texts, kind, rounds, PageColour(l.LabelPaletteId, l.LabelAlpha, fade));
  const uint32_t list = PageColour(l.ListPaletteId, l.ListAlpha, fade);
  // A record of another type keeps its bar, number and name from the frame but gets no cells.
  for (int row = 0; const PlayerRecord* r = PageRecordAt(row); ++row)
    if (const auto* record = dynamic_cast<const StuntPlayerRecord*>(r))
      StuntCells(texts, *record, kind, rounds, row, list, fade);
}

void StuntResultsPage::Draw(int32_t ms) {
  MenuPage::Draw(ms);
  // The list and the drawn flag are reset before the early returns, so a frame that shows nothing
  // leaves no texts or flag from the one before.
  texts.Clear();
  drawn = false;
  InGameFlow* flow = InGameFlow::Current();
  const GameFlow* game = GameFlow::Instance();
  // The table's queries exist only under stunt rules.
  const auto* rules = dynamic_cast<const StuntRules*>(currentRules);
  if (!flow || !game || !rules) return;
  const int32_t clock = game->GetRaceClock();
  if (clock <= flow->viewRaceFlags[1]) return;
  // Comes before the canvas, so the hand-over happens even when there is no renderer to draw with.
  HandOver(*flow, *game, clock);
  PageCanvas canvas = PageCanvas::Begin();
  if (!canvas.renderer) return;
  const MultiplayerResultsLayout& l = MultiplayerResultsUi();
  const PageVec2 title = CurrentResultsTabs().bars.TitleTextPosition;
  const uint32_t titleColour = PageColour(l.TitlePaletteId, l.TitleAlpha, fade);
  if (game->RacePhase() == GameFlow::kPhaseOver) {
    texts.Add(PageText::kLarge, title.x, title.y, titleColour, kTextCentered, PagePhrase(kStuntOverTitle));
  } else {
    // The title gives the round and the count, as in 2 / 6, and the round-over phrase follows
    // after a space once the round is complete. Otherwise both trailing strings are empty.
    const bool roundOver = rules->IsRoundComplete();
    texts.Format(PageText::kLarge, title.x, title.y, titleColour, kTextCentered, u"%s %i / %i%s%s",
                 PagePhrase(kRoundTitle), rules->Round, rules->RoundsPerPlayer, roundOver ? u" " : u"",
                 roundOver ? PagePhrase(kRoundOverPhrase) : u"");
  }
  // In turns at one screen or online: who throws next, while the event
  // goes on; under the large title's line (38 high at the demo's font),
  // above the column titles.
  const int32_t mode = game->RaceDataOf().preRace.Mode;
  if ((mode == GM_PARTY || mode == GM_ONLINE_MULTIPLAYER) && rules->IsAttemptOver() && !rules->AllRecordsDone()) {
    // StuntRowColour asks for the same current player, so the name shown and the highlighted row
    // agree. A player who is not found leaves the name empty, and a longer name is cut to 16
    // units.
    const PlayerInfo* next = game->RaceDataOf().Player(rules->GetCurrentPlayer());
    if (PageText* t = texts.Format(PageText::kMedium, title.x, title.y + 38, 0xFFFFFFFFu, kTextCentered,
                                   u"#33%s:#34 %.16s", PagePhrase(kNextPhrase), next ? next->Name : u""))
      t->withIcons = true;
  }
  ResultsTable::DrawStunt(texts, *rules, fade);
  texts.DrawAll(canvas.sx, canvas.sy);
  canvas.End();
  drawn = true;
}

// Unlike the stunt page, this one has no clock stamp to wait for and hands nothing over.
void DerbyResultsPage::Draw(int32_t ms) {
  MenuPage::Draw(ms);
  texts.Clear();
  PageCanvas canvas = PageCanvas::Begin();
  if (!canvas.renderer) return;
  const MultiplayerResultsLayout& l = MultiplayerResultsUi();
  const PageBarLayout& current = CurrentResultsTabs().bars;
  texts.Add(PageText::kLarge, current.TitleTextPosition.x, current.TitleTextPosition.y,
            PageColour(current.TitleTextPaletteId, 1, fade), kTextCentered, PagePhrase(kDerbyTitle));
  ResultsTable::DrawFrame(texts, fade, &DerbyRowColour);
  const auto* derby = dynamic_cast<const DerbyRules*>(currentRules);
  const RaceData* race = Race();
  // The rules decide the kind if they are derby rules; failing that the race data does. With
  // neither it is 0.
  const int32_t kind = derby ? derby->DerbyKind() : race ? race->derbyType : 0;
  const uint32_t label = PageColour(l.LabelPaletteId, l.LabelAlpha, fade);
  const float last = float(l.LastColPos);
  // The titles chosen here and the cells in the row loop below use the same layout positions, so a
  // column added to one needs its match in the other.
  switch (kind) {
    case DERBY_LMS:
      texts.Add(PageText::kSmall, last, kHeaderY, label, 0, PagePhrase(kLmsTitle));
      break;
    case DERBY_WRECKING:
      texts.Add(PageText::kSmall, float(l.WreckingDerby1stColPos), kHeaderY, label, 0, PagePhrase(1574));
      texts.Add(PageText::kSmall, float(l.WreckingDerby2ndColPos), kHeaderY, label, 0, PagePhrase(1573));
      texts.Add(PageText::kSmall, float(l.WreckingDerby3rdColPos), kHeaderY, label, 0, PagePhrase(1575));
      texts.Add(PageText::kSmall, last, kHeaderY, label, 0, PagePhrase(kTotalTitle));
      break;
    case DERBY_FRAG:
      texts.Add(PageText::kSmall, float(l.FragDerby2ndColPos), kHeaderY, label, 0, PagePhrase(1577));
      texts.Add(PageText::kSmall, float(l.FragDerby3rdColPos), kHeaderY, label, 0, PagePhrase(1578));
      texts.Add(PageText::kSmall, last, kHeaderY, label, 0, PagePhrase(kTotalTitle));
      break;
    default:
      break;
  }
  const DerbySettings& settings = DerbySettingsBlock();
  const uint32_t list = PageColour(l.ListPaletteId, l.ListAlpha, fade);
  for (int row = 0; const PlayerRecord* r = PageRecordAt(row); ++row) {
    const auto* record = dynamic_cast<const DerbyPlayerRecord*>(r);
    if (!record) continue;
    const float y = ResultsTable::RowY(row);
    const float shift = float(row + 1) * float(l.ResultRowAdjustX);
    if (kind == DERBY_LMS) {
      // Only the top row can read SURVIVED, and only while its record is not out. Everyone else
      // gets a time: 83450 ms prints as 1'23"45.
      if (row > 0 || record->IsOut()) {
        const int32_t t = record->FinishTime();
        texts.Format(PageText::kSmall, last + shift, y, list, 0, u"%d'%02d\"%02d", t / 60000, t / 1000 % 60,
                     t / 10 % 100);
      } else {
        texts.Add(PageText::kSmall, last + shift, y, list, 0, u"SURVIVED");
      }
    } else if (kind == DERBY_WRECKING) {
      // The total adds the rounded-down points shown in the row, not the raw damage, so the
      // columns always sum to it: 10 for damage, 6 for wrecks and a bonus of 3 give 19.
      const int32_t d = DerbyDamagePoints(record->damageDealt, settings.CausedDamagePercentPerPoint);
      const int32_t w = record->wrecks * settings.WreckPoints;
      texts.Format(PageText::kSmall, float(l.WreckingDerby1stColPos) + shift, y, list, 0, u"%i", d);
      texts.Format(PageText::kSmall, float(l.WreckingDerby2ndColPos) + shift, y, list, 0, u"%i", w);
      texts.Format(PageText::kSmall, float(l.WreckingDerby3rdColPos) + shift, y, list, 0, u"%i",
                   record->placementBonus);
      texts.Format(PageText::kSmall, last + shift, y, list, 0, u"%i", d + w + record->placementBonus);
    } else if (kind == DERBY_FRAG) {
      texts.Format(PageText::kSmall, float(l.FragDerby2ndColPos) + shift, y, list, 0, u"%i", record->wrecks);
      texts.Format(PageText::kSmall, float(l.FragDerby3rdColPos) + shift, y, list, 0, u"%i", record->wreckedCount);
      // May be negative: 3 wrecks made and 5 suffered give -2.
      texts.Format(PageText::kSmall, last + shift, y, list, 0, u"%i", record->wrecks - record->wreckedCount);
    }
  }
  texts.DrawAll(canvas.sx, canvas.sy);
  canvas.End();
}

}  // namespace vv
