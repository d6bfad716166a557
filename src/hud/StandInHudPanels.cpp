/*
 * Turns the current rules' records into short lists of placed text lines and draws them over a
 * race HUD. DrawOverHud asks EventOver which list applies: StuntTexts gives the judged attempt
 * while the event runs, ResultTexts the ranking once it is over, and each also checks this for
 * itself, so the two do not show together. Positions are counted from the view's own corner, and
 * DrawTexts adds the viewport's place on the screen. Nothing is kept between frames; each call
 * reads the rules, the records and the game flow afresh.
 */
#include "hud/StandInHudPanels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"
#include "game/rules/RulesParticipant.h"
#include "game/rules/StuntPlayerRecord.h"
#include "game/rules/StuntRules.h"
#include "hud/HudText.h"
#include "hud/RaceHud.h"
#include "render/Renderer.h"

namespace vv {

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kYellow = 0xFFFFE040u;
constexpr uint32_t kGrey = 0xFFB0B0B0u;
constexpr float kLineHeight = 22.0f;

// The lists know only the view's size, so the viewport's corner is added here. Without a renderer
// the corner stays at 0, 0.
void DrawTexts(const std::vector<StandInHudPanels::Text>& texts) {
  int vx = 0, vy = 0, w = 1024, h = 768;
  if (Renderer* renderer = CurrentRenderer()) renderer->GetViewport(&vx, &vy, &w, &h);
  for (const StandInHudPanels::Text& t : texts)
    DrawHudText("Small", t.text, float(vx) + t.x, float(vy) + t.y, t.centred ? HudAlign::kCentre : HudAlign::kLeft, 1.0f,
                1.0f, t.colour);
}

std::u16string Wide(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

// Hundredths are cut off, not rounded, and a negative time reads as 0:00.00. For example 62509 ms
// gives 1 minute, 62 % 60 = 2 seconds and 6250 % 100 = 50, so "1:02.50".
std::u16string Time(int32_t ms) {
  char text[32];
  ms = std::max(ms, 0);
  std::snprintf(text, sizeof text, "%d:%02d.%02d", ms / 60000, ms / 1000 % 60, ms / 10 % 100);
  return Wide(text);
}

// Null both without rules and with rules of a plain race, so callers use the result as the test
// for a stunt event.
const StuntRules* Stunt() { return dynamic_cast<const StuntRules*>(currentRules); }

// The high jump and the ski jump measure metres; the others count points.
bool MeasuresMetres(int32_t kind) { return kind == STUNT_HIGHJUMP || kind == STUNT_SKIJUMP; }

std::u16string StuntScore(int32_t kind, float metres, int32_t points) {
  char text[32];
  if (MeasuresMetres(kind)) std::snprintf(text, sizeof text, "%.2f m", double(metres));
  else std::snprintf(text, sizeof text, "%d", points);
  return Wide(text);
}

// The total is bounded to a billion either way before it is rounded, because an int32_t ends near
// 2.1 billion. Kinds measured in metres show the unrounded total and ignore the rounded one.
std::u16string EventScore(const StuntPlayerRecord& record) {
  const float total = FinalStuntScore(record);
  return StuntScore(record.Stunt().Kind(), total, int32_t(std::lround(std::clamp(total, -1.0e9f, 1.0e9f))));
}

// The view's event is over for it: the rules ended it (the race flow is
// past its end), or, in a race, its own record is done.
bool EventOver() {
  // Without a game flow, or in a mode other than the race, the event counts as still running and
  // no results appear.
  const GameFlow* game = GameFlow::Instance();
  return game && game->GetMode() == GameFlow::kModeRace && game->RacePhase() == GameFlow::kPhaseOver;
}

// The participant's name; a simulated opponent of a stunt event has no
// participant, only its race slot's name.
std::u16string Name(const PlayerRecord& record) {
  if (const RulesParticipant* p = record.GetParticipant(); p && !p->WideName().empty()) return std::u16string(p->WideName());
  // The index goes straight into playerInfo, so a record without a valid slot must skip this step
  // and ends as "Driver" with its number.
  if (GameFlow* game = GameFlow::Instance(); game && record.index >= 0 && record.index < kMaxRacePlayers) {
    const char16_t* name = game->Race().playerInfo[record.index].Name;
    // A name may fill the whole array with no closing zero, so the search stops at the array's
    // size.
    const char16_t* end = std::find(name, name + kPlayerNameUnits, u'\0');
    if (end != name) return std::u16string(name, end);
  }
  char text[32];
  std::snprintf(text, sizeof text, "Driver %d", record.PlayerNumber());
  return Wide(text);
}

}  // namespace

std::vector<StandInHudPanels::Text> StandInHudPanels::StuntTexts(const Player& participant, float width, float height) {
  std::vector<Text> out;
  const StuntRules* stunt = Stunt();
  const StuntPlayerRecord* record = stunt ? stunt->StuntRecord(participant.playerNumber) : nullptr;
  if (!record) return out;
  const int32_t kind = stunt->Kind();
  char text[96];
  // Keeps the label at 1 or above. The inner max is needed because std::clamp requires its upper
  // bound not to be below the lower one, which zero rounds per player would break.
  const int32_t round = std::clamp(stunt->Round, 1, std::max(stunt->RoundsPerPlayer, 1));

  // The judged attempt, until its display is left for the next try or
  // the results.
  if (stunt->CurrentPlayer == participant.playerNumber && stunt->IsAttemptOver() && !EventOver()) {
    const StuntRound& r = record->Current();
    std::snprintf(text, sizeof text, "Attempt %d: ", round);
    std::u16string result = Wide(text) + (r.RoundVoid ? u"no score" : StuntScore(kind, r.FloatScore, r.IntScore));
    out.push_back({width * 0.5f, height * 0.45f, true, kYellow, result});
    out.push_back({width * 0.5f, height * 0.45f + kLineHeight, true, kWhite,
                   stunt->HasMoreRounds() || stunt->HasAnotherAttempt() ? u"Next try coming" : u"Results coming"});
  }
  return out;
}

std::vector<StandInHudPanels::Text> StandInHudPanels::ResultTexts(const Player& participant, float width, float height) {
  std::vector<Text> out;
  // A replay of the finished race shows the race, not the results.
  if (!EventOver() || Player::race.replayPlayback) return out;
  if (!currentRules) return out;
  std::vector<const PlayerRecord*> records;
  // Player numbers start at 1, and a number without a record is passed over.
  for (int32_t n = 1; n <= currentRules->RecordCount(); ++n)
    if (const PlayerRecord* r = currentRules->FindRecord(n)) records.push_back(r);
  // A stable sort keeps records that share a position in player number order, so their lines do
  // not swap places from frame to frame.
  std::stable_sort(records.begin(), records.end(),
                   [](const PlayerRecord* a, const PlayerRecord* b) { return a->position < b->position; });
  const StuntRules* stunt = Stunt();
  float y = height * 0.25f;
  out.push_back({width * 0.5f, y, true, kYellow, u"Results"});
  y += kLineHeight * 1.5f;
  for (const PlayerRecord* r : records) {
    char number[24];
    std::snprintf(number, sizeof number, "%d. ", r->position);
    std::u16string line = Wide(number) + Name(*r) + u"   ";
    // The first branch that fits wins: a car that is out reads "out" even if it has a time, and a
    // record that is neither out nor finished shows its name alone. The unchecked cast relies on
    // stunt rules holding stunt records.
    if (stunt) {
      line += EventScore(static_cast<const StuntPlayerRecord&>(*r));
    } else if (r->IsOut()) {
      line += u"out";
    } else if (r->FinishTime() != GameRules::kUnknownTime && r->FinishTime() > 0) {
      line += Time(r->FinishTime());
    } else if (r->IsFinished()) {
      line += u"finished";
    }
    const bool own = r->PlayerNumber() == participant.playerNumber;
    out.push_back({width * 0.5f, y, true, own ? kYellow : kWhite, line});
    y += kLineHeight;
  }
  // The replay hint depends on the session being finished, not just on the event being over for
  // this view.
  const bool replayOffered = currentRaceSession && currentRaceSession->finished;
  out.push_back({width * 0.5f, y + kLineHeight * 0.5f, true, kGrey,
                 replayOffered ? u"Enter: continue   R: replay" : u"Enter: continue"});
  return out;
}

void StandInHudPanels::DrawOverHud(RaceHud& hud) {
  int vx = 0, vy = 0, w = 1024, h = 768;
  if (Renderer* renderer = CurrentRenderer()) renderer->GetViewport(&vx, &vy, &w, &h);
  if (!EventOver()) DrawTexts(StuntTexts(hud.Participant(), float(w), float(h)));
  else DrawTexts(ResultTexts(hud.Participant(), float(w), float(h)));
}

}  // namespace vv
