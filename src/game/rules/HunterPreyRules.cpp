/*
 * Directs a hunter-prey game: it sets the number of hunters and the length at a reset, redoes the
 * ranking when a contact or an exit may have changed it, and ends the game on time. The records
 * hold the roles and the hunting times; this side counts them, draws replacements and shows the
 * standings on the HUD. Update works only between the countdown message, which sets running, and
 * the round stop, which clears it.
 */
#include "game/rules/HunterPreyRules.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "game/GameHud.h"
#include "game/GameNetworkSession.h"
#include "game/flow/RaceData.h"
#include "game/GameMessages.h"
#include "game/rules/RulesParticipant.h"
#include "game/rules/RulesSettings.h"

namespace vv {

namespace {

HunterPreyPlayerRecord& HunterPreyRecord(const GameRules& rules, int32_t slot) {
  // The cast holds because MakePlayerRecord creates no other kind of record for these rules.
  return static_cast<HunterPreyPlayerRecord&>(rules.Record(slot));
}

// Widens char by char, which suits the plain ASCII of the formats and role words used here.
std::u16string Widen(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

}  // namespace

HunterPreySettings& HunterPreySettingsBlock() {
  static HunterPreySettings settings;
  return settings;
}

HunterPreyRules::HunterPreyRules(const RulesEnvironment& environment) : GameRules(environment) {
  static const PropertyMapping kMappings[] = {
      {"HunterChangeTime", kRulesInt, offsetof(HunterPreySettings, HunterChangeTime)},
      {"PreyChangeTime", kRulesInt, offsetof(HunterPreySettings, PreyChangeTime)},
      {nullptr, 0, 0},
  };
  // The settings block is a function static, so the address handed over stays valid after this
  // object is gone.
  MapRulesSettings("Settings.HunterPrey", kMappings, &HunterPreySettingsBlock());
}

std::unique_ptr<PlayerRecord> HunterPreyRules::MakePlayerRecord(int32_t index) {
  return std::make_unique<HunterPreyPlayerRecord>(*this, index);
}

void HunterPreyRules::HandleMessage(const Message& message) {
  GameRules::HandleMessage(message);
  // A tag changes the counts and a car out of the game its place.
  if (message.id == msg::kContactBegins || message.id == msg::kOutAt) rerank = 1;
}

void HunterPreyRules::MarkStarted() {
  started = 1;
  running = 1;
}

void HunterPreyRules::UpdateRecords() {
  GameRules::UpdateRecords();
  running = 0;
}

void HunterPreyRules::Reset() {
  const int32_t wanted = Environment().race ? Race().preRace.NumHunters : 1;
  // At least one record is left as prey where there are two or more: 5 wanted among 4 records
  // gives 3. A lone record still gives 1. This has to precede the base Reset, in which the records
  // read the number to choose their roles.
  hunters = std::max(std::min(wanted, RecordCount() - 1), 1);
  rerank = 1;
  // The laps of a hunter-prey game are its minutes.
  endTime = laps * 60000;
  GameRules::Reset();
}

void HunterPreyRules::Update(int32_t time) {
  if (!started || !running) return;
  if (time >= endTime) {
    // The results rank the hunting up to the end: since the last tag the
    // hunters have hunted on, and among equal counts that decides.
    raceTime = endTime;
    RankRecords();
    rerank = 0;
    // Finish clears started, so the next Update returns at once. Without force, an offline game
    // counts as finished only if the local records are done, so their car steps must have reached
    // endTime before this call.
    Finish(false);
    return;
  }
  // Set before ranking, since the comparison reads the hunting times at raceTime. Time hunted
  // between events moves nobody until the next ranking.
  raceTime = time;
  if (rerank) {
    RankRecords();
    rerank = 0;
  }
}

int32_t HunterPreyRules::CountHunters(int32_t) const {
  int32_t count = 0;
  for (int32_t i = 0; i < RecordCount(); ++i) count += HunterPreyRecord(*this, i).hunter != 0;
  return count;
}

int32_t HunterPreyRules::CountPrey(int32_t) const {
  int32_t count = 0;
  for (int32_t i = 0; i < RecordCount(); ++i) count += HunterPreyRecord(*this, i).hunter == 0;
  return count;
}

uint32_t HunterPreyRules::SessionDraw() {
  // Online every machine draws the same word from the session's generator;
  // offline the program's serves.
  GameNetworkSession* session = Environment().network;
  if (Online() && session && session->Active()) return session->NextRandom();
  return NextRandom();
}

void HunterPreyRules::PickNewHunter(int32_t t) { Pick(t, true); }

void HunterPreyRules::PickNewPrey(int32_t t) { Pick(t, false); }

void HunterPreyRules::Pick(int32_t t, bool hunter) {
  // With every remote player gone there is nobody left to play against, so no role changes and no
  // number is drawn.
  if (Online() && AllRemoteRecordsDone()) return;
  std::vector<HunterPreyPlayerRecord*> eligible;
  for (int32_t i = 0; i < RecordCount(); ++i) {
    HunterPreyPlayerRecord& record = HunterPreyRecord(*this, i);
    if (!record.out && (record.hunter != 0) != hunter) eligible.push_back(&record);
  }
  // Returning before the draw avoids a remainder by zero and leaves the generator untouched.
  if (eligible.empty()) return;
  // The list is in slot order, so machines with the same records and the same draw choose the same
  // player: a draw of 7 among 3 takes entry 1, the second.
  HunterPreyPlayerRecord& chosen = *eligible[SessionDraw() % eligible.size()];
  chosen.hunter = hunter;
  // Starts the delay of the new role, just as a tag does.
  chosen.changeTime = t;
  if (hunter) ++chosen.hunterCount;
}

const char* HunterPreyRules::RoleText(const HunterPreyPlayerRecord& record) const {
  if (record.IsActiveHunter(raceTime)) return "HUNTER";
  if (record.IsTaggablePrey(raceTime)) return "PREY";
  // The role still waiting blinks: shown in the second half of every
  // 200 ms.
  return raceTime % 200 > 99 ? (record.hunter ? "HUNTER" : "PREY") : "";
}

std::u16string HunterPreyRules::HudLine(int32_t line, const HunterPreyPlayerRecord& record) const {
  const RulesParticipant* participant = record.GetParticipant();
  const int32_t ms = std::max(record.CurrentHunterTime(raceTime), 0);
  const char* role = RoleText(record);
  char head[16], tail[64];
  std::snprintf(head, sizeof head, "%d: ", int(line));
  // 83450 ms prints as 01'23''45: minutes, seconds and hundredths, the last digit cut off rather
  // than rounded.
  std::snprintf(tail, sizeof tail, " %i %02d'%02d''%02d %s", int(record.hunterCount), int(ms / 60000),
                int(ms / 1000 % 60), int(ms / 10 % 100), role);
  std::u16string text = Widen(head);
  if (participant) text += participant->WideName();
  text += Widen(tail);
  return text;
}

void HunterPreyRules::DrawHud(RulesParticipant& viewer) {
  GameHud* hud = viewer.Hud();
  if (!hud) return;
  // This is the order of the last ranking, while the times and roles in each line are worked out
  // afresh.
  const std::vector<PlayerRecord*>& order = Ranking();
  for (size_t i = 0; i < order.size(); ++i) {
    const auto& record = static_cast<const HunterPreyPlayerRecord&>(*order[i]);
    const int32_t line = int32_t(i) + 1;
    // The first line lies at height 84 and each further one 20 lower on the list, so the third is
    // at 124.
    hud->DrawSmallText(4.0f, 64.0f + 20.0f * float(line), record.IsLocalHuman() ? 3 : 1, HudLine(line, record));
  }
}

}  // namespace vv
