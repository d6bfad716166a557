/*
 * Shows the race state as plain lines of text in the "Small" font. Texts gathers a frame's lines
 * from the current rules, the session and the participant: first the stunt, test drive or race
 * line, then the timed message, the out notice, and the results or the replay hint. Draw only
 * places and prints that list, in pixels from the viewport's corner. ShowCenterMessage just stores
 * a message that Texts later checks against the race clock, while DrawSmallText prints at once in
 * 640 x 480 units. Both drawing methods put the font's colour back, as the font comes from the
 * shared registry.
 */
#include "hud/StandInGameHud.h"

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
#include "game/rules/TestRules.h"
#include "render/Font.h"
#include "render/FontRegistry.h"
#include "render/Renderer.h"
#include "ui/GuiText.h"

namespace vv {

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kYellow = 0xFFFFE040u;
constexpr uint32_t kGrey = 0xFFB0B0B0u;
constexpr int kMeterCells = 20;
constexpr float kLineHeight = 22.0f;

// Turns each byte into one UTF-16 unit, which is right for ASCII only.
std::u16string Wide(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

// Hundredths are cut off, not rounded: 83456 ms gives 1:23.45. Negative times show as zero.
std::u16string Time(int32_t ms) {
  char text[32];
  ms = std::max(ms, 0);
  std::snprintf(text, sizeof text, "%d:%02d.%02d", ms / 60000, ms / 1000 % 60, ms / 10 % 100);
  return Wide(text);
}

int32_t RaceTimeNow() { return currentRaceSession ? currentRaceSession->raceTime : 0; }

// Null without rules as well as under rules of another kind, so callers need just the one check.
const StuntRules* Stunt() { return dynamic_cast<const StuntRules*>(currentRules); }

// The high jump and the ski jump measure metres; the others count points.
bool MeasuresMetres(int32_t kind) { return kind == STUNT_HIGHJUMP || kind == STUNT_SKIJUMP; }

std::u16string StuntScore(int32_t kind, float metres, int32_t points) {
  char text[32];
  if (MeasuresMetres(kind)) std::snprintf(text, sizeof text, "%.2f m", double(metres));
  else std::snprintf(text, sizeof text, "%d", points);
  return Wide(text);
}

std::u16string EventScore(const StuntPlayerRecord& record) {
  const float total = FinalStuntScore(record);
  // The clamp keeps the rounded total within int32_t. Only the point events use it; the metre
  // events print the unrounded total.
  return StuntScore(record.Stunt().Kind(), total, int32_t(std::lround(std::clamp(total, -1.0e9f, 1.0e9f))));
}

// The view's event is over for it: the rules ended it (the race flow is
// past its end), or, in a race, its own record is done.
bool EventOver() {
  // Decided by the flow's mode and phase alone, so the answer is the same for each view; without a
  // flow the event is not over.
  const GameFlow* game = GameFlow::Instance();
  return game && game->GetMode() == GameFlow::kModeRace && game->RacePhase() == GameFlow::kPhaseOver;
}

// The participant's name; a simulated opponent of a stunt event has no
// participant, only its race slot's name.
std::u16string Name(const PlayerRecord& record) {
  if (const RulesParticipant* p = record.GetParticipant(); p && !p->WideName().empty()) return std::u16string(p->WideName());
  // The bounds check must come before the slot is read, since a record's index need not name a
  // race slot.
  if (GameFlow* game = GameFlow::Instance(); game && record.index >= 0 && record.index < kMaxRacePlayers) {
    const char16_t* name = game->Race().playerInfo[record.index].Name;
    // The search stops at the field's size, so a name that fills it without a terminator is still
    // read correctly.
    const char16_t* end = std::find(name, name + kPlayerNameUnits, u'\0');
    if (end != name) return std::u16string(name, end);
  }
  char text[32];
  std::snprintf(text, sizeof text, "Driver %d", record.PlayerNumber());
  return Wide(text);
}

}  // namespace

std::u16string StandInGameHud::Line() const {
  const PlayerRecord* record = currentRules ? currentRules->FindRecord(participant_.playerNumber) : nullptr;
  const int32_t count = currentRules ? currentRules->RecordCount() : 0;
  const int32_t laps = currentRules ? currentRules->laps : 0;
  const int32_t ms = std::max(RaceTimeNow(), 0);
  // A stored lap of 0 shows as 1, and with 3 laps a stored 3 shows as 3, not 4. The inner max
  // keeps the upper bound from falling below the lower one, which std::clamp requires.
  const int32_t lap = std::clamp(participant_.lap + 1, 1, std::max(laps, 1));
  char text[96];
  std::snprintf(text, sizeof text, "Pos %d/%d   Lap %d/%d   %d:%02d.%02d", record ? record->position : 0, count, lap,
                laps, ms / 60000, ms / 1000 % 60, ms / 10 % 100);
  // The race is over until a replay starts it again.
  if (currentRaceSession && currentRaceSession->finished) return Wide(text) + u"   R: replay";
  return Wide(text);
}

void StandInGameHud::ShowCenterMessage(std::u16string_view first, std::u16string_view second, int32_t,
                                       float seconds) {
  messageFirst_ = first;
  messageSecond_ = second;
  // Counted on the race clock, so a message lasts longer in real time if that clock stands still.
  messageFrom_ = RaceTimeNow();
  // Bounded before the conversion to an integer, which is undefined for values out of range;
  // infinities and NaN count as 0 and so get the shortest duration.
  const float ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0f, 0.0f, 60000.0f) : 0.0f;
  messageMs_ = std::max(kShortestMessageMs, int32_t(ms));
}

void StandInGameHud::DrawSmallText(float x, float y, int32_t paletteColour, std::u16string_view text) {
  FontRegistry* fonts = FontRegistry::Instance();
  Font* font = fonts ? fonts->Find("Small") : nullptr;
  if (!font) return;
  // Without a renderer the scale stays 1. In a viewport 1280 wide, x = 320 lands 640 pixels from
  // its left edge.
  int vx = 0, vy = 0, w = 640, h = 480;
  if (Renderer* renderer = CurrentRenderer()) renderer->GetViewport(&vx, &vy, &w, &h);
  const std::u16string line(text);
  const uint32_t before = font->color;
  font->color = paletteColour == 3 ? kYellow : kWhite;
  // Lines may switch colour with the overlay palette's escapes.
  DrawTextWithEscapes(font, float(vx) + x * float(w) / 640.0f, float(vy) + y * float(h) / 480.0f, line);
  font->color = before;
}

void StandInGameHud::AddStuntTexts(std::vector<Text>& out, float width, float height) const {
  const StuntRules* stunt = Stunt();
  const StuntPlayerRecord* record = stunt ? stunt->StuntRecord(participant_.playerNumber) : nullptr;
  if (!record) return;
  const int32_t kind = stunt->Kind();
  char text[96];
  // Round 0 of 3 shows as attempt 1/3, and a round past the last shows as the last. The judged
  // result below uses the same number.
  const int32_t round = std::clamp(stunt->Round, 1, std::max(stunt->RoundsPerPlayer, 1));
  std::snprintf(text, sizeof text, "Attempt %d/%d   ", round, stunt->RoundsPerPlayer);
  out.push_back({24.0f, 24.0f, false, kWhite, Wide(text) + u"Score " + EventScore(*record) + u"   " + Time(RaceTimeNow())});

  // The meter swings while the launch button is held: its value sets the
  // angle the driver leaves at.
  if (participant_.launchPhase == 1) {
    const float value = std::clamp(participant_.meterValue, 0.0f, 1.0f);
    // A meter value of 0.37 gives 7.4, so 7 filled cells and 13 empty ones, followed by 37%.
    const int cells = int(std::lround(value * float(kMeterCells)));
    std::u16string bar = u"Launch  [";
    for (int i = 0; i < kMeterCells; ++i) bar += i < cells ? u'#' : u'-';
    std::snprintf(text, sizeof text, "]  %d%%", int(std::lround(value * 100.0f)));
    out.push_back({width * 0.5f, height * 0.8f, true, kYellow, bar + Wide(text)});
  } else if (participant_.launchPhase == 0 && !participant_.driverOut && stunt->CurrentPlayer == participant_.playerNumber &&
             !stunt->IsAttemptOver()) {
    // Takes the meter's place on the screen, so the two must stay exclusive branches.
    out.push_back({width * 0.5f, height * 0.8f, true, kGrey, u"Hold the launch button to swing the meter, let go to throw"});
  }

  // The judged attempt, until its display is left for the next try or
  // the results.
  if (stunt->CurrentPlayer == participant_.playerNumber && stunt->IsAttemptOver() && !EventOver()) {
    const StuntRound& r = record->Current();
    std::snprintf(text, sizeof text, "Attempt %d: ", round);
    // A void round reads "no score" whatever its stored scores hold.
    std::u16string result = Wide(text) + (r.RoundVoid ? u"no score" : StuntScore(kind, r.FloatScore, r.IntScore));
    out.push_back({width * 0.5f, height * 0.45f, true, kYellow, result});
    out.push_back({width * 0.5f, height * 0.45f + kLineHeight, true, kWhite,
                   stunt->HasMoreRounds() || stunt->HasAnotherAttempt() ? u"Next try coming" : u"Results coming"});
  }
}

void StandInGameHud::AddResults(std::vector<Text>& out, float width, float height) const {
  if (!currentRules) return;
  std::vector<const PlayerRecord*> records;
  // Records are looked up by player number, which starts at 1; a number without a record is
  // skipped.
  for (int32_t n = 1; n <= currentRules->RecordCount(); ++n)
    if (const PlayerRecord* r = currentRules->FindRecord(n)) records.push_back(r);
  // Stable, so records with equal positions stay in player number order.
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
    if (stunt) {
      // The unchecked cast relies on stunt rules holding only stunt records, so it must stay
      // behind the stunt test.
      line += EventScore(static_cast<const StuntPlayerRecord&>(*r));
    } else if (r->IsOut()) {
      // The order of these tests matters: being out hides a finish time, "finished" appears only
      // when no usable time is known, and a driver still under way gets just the name.
      line += u"out";
    } else if (r->FinishTime() != GameRules::kUnknownTime && r->FinishTime() > 0) {
      line += Time(r->FinishTime());
    } else if (r->IsFinished()) {
      line += u"finished";
    }
    const bool own = r->PlayerNumber() == participant_.playerNumber;
    out.push_back({width * 0.5f, y, true, own ? kYellow : kWhite, line});
    y += kLineHeight;
  }
  const bool replayOffered = currentRaceSession && currentRaceSession->finished;
  out.push_back({width * 0.5f, y + kLineHeight * 0.5f, true, kGrey,
                 replayOffered ? u"Enter: continue   R: replay" : u"Enter: continue"});
}

// The test drive has no end: what it gives the driver is the top speed.
std::u16string StandInGameHud::TestDriveLine() const {
  const auto* record = currentRules ? dynamic_cast<const TestPlayerRecord*>(currentRules->FindRecord(participant_.playerNumber))
                                    : nullptr;
  char text[64];
  // The unit setting picks only the label here; the speed is printed as stored, or as 0 without a
  // record.
  std::snprintf(text, sizeof text, "Test drive   Top speed %d %s   ", record ? record->topSpeed : 0,
                currentRules && currentRules->Environment().imperialUnits ? "mph" : "km/h");
  return Wide(text) + Time(RaceTimeNow());
}

std::vector<StandInGameHud::Text> StandInGameHud::Texts(float width, float height) const {
  std::vector<Text> out;
  if (Stunt()) AddStuntTexts(out, width, height);
  else if (dynamic_cast<const TestRules*>(currentRules)) out.push_back({24.0f, 24.0f, false, kWhite, TestDriveLine()});
  else out.push_back({24.0f, 24.0f, false, kWhite, Line()});

  // Negative once the race clock has been set back behind the message's start, which hides it. A
  // message from 10000 lasting 3000 shows from 10000 to 12999.
  const int32_t shown = RaceTimeNow() - messageFrom_;
  if (!messageFirst_.empty() || !messageSecond_.empty())
    if (shown >= 0 && shown < messageMs_) {
      // Pushed even when empty, so a lone second line keeps its lower place; Draw skips the empty
      // one.
      out.push_back({width * 0.5f, height * 0.3f, true, kWhite, messageFirst_});
      if (!messageSecond_.empty()) out.push_back({width * 0.5f, height * 0.3f + kLineHeight, true, kWhite, messageSecond_});
    }
  if (marked_ && !EventOver()) out.push_back({width * 0.5f, height * 0.2f, true, kYellow, u"Out of the race"});
  // A replay of the finished race shows the race, not the results.
  if (EventOver() && !Player::race.replayPlayback) AddResults(out, width, height);
  if (EventOver() && Player::race.replayPlayback)
    out.push_back({width * 0.5f, height * 0.9f, true, kGrey, u"Replay   Enter: continue"});
  return out;
}

void StandInGameHud::Draw() {
  FontRegistry* fonts = FontRegistry::Instance();
  Font* font = fonts ? fonts->Find("Small") : nullptr;
  if (!font) return;
  int vx = 0, vy = 0, w = 1024, h = 768;
  if (Renderer* renderer = CurrentRenderer()) renderer->GetViewport(&vx, &vy, &w, &h);
  const uint32_t before = font->color;
  for (const Text& t : Texts(float(w), float(h))) {
    if (t.text.empty()) continue;
    float x = float(vx) + t.x;
    if (t.centred) {
      // For centred texts x is the middle: a text 200 wide at 512 starts at 412.
      float textWidth = 0.0f;
      font->MeasureText(t.text.c_str(), &textWidth, nullptr, true, false);
      x -= textWidth * 0.5f;
    }
    font->color = t.colour;
    font->DrawString(t.text.c_str(), x, float(vy) + t.y);
  }
  font->color = before;
}

}  // namespace vv
