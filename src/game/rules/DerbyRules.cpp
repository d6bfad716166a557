/*
 * Ranks a derby, awards its points and ends it. Messages only set rerank; the next Update then
 * settles bonuses and order in one go, and finishes the derby once every record is done. Offline,
 * when the local players are done but others still fight, FastSolve plays out the rest with random
 * hits. The tuning values sit in one static block shared with the player records.
 */
#include "game/rules/DerbyRules.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "game/GameHighScores.h"
#include "game/flow/RaceData.h"
#include "game/rules/RankOrder.h"
#include "game/GameMessages.h"
#include "game/rules/RulesParticipant.h"
#include "game/rules/RulesSession.h"
#include "game/rules/RulesSettings.h"

namespace vv {

namespace {

// The quick simulation needs every remaining car to have a fair chance to
// be picked and every hit to do damage, or it would never end (or take
// millions of draws).
constexpr float kLeastFastSolveC = 0.05f;
constexpr float kLeastHit = 0.01f;
// One budget for all the walks of a FastSolve call together, not for each walk.
constexpr int64_t kMaxWalkDraws = 10000000;

// The cast holds because MakePlayerRecord creates nothing but DerbyPlayerRecord.
DerbyPlayerRecord& DerbyRecord(GameRules& rules, int32_t slot) {
  return static_cast<DerbyPlayerRecord&>(rules.Record(slot));
}

}  // namespace

DerbySettings& DerbySettingsBlock() {
  static DerbySettings settings;
  return settings;
}

DerbyRules::DerbyRules(const RulesEnvironment& environment) : GameRules(environment) {
  using S = DerbySettings;
  static const PropertyMapping kMappings[] = {
      {"CausedDamagePercentPerPoint", kRulesInt, offsetof(S, CausedDamagePercentPerPoint)},
      {"WreckPoints", kRulesInt, offsetof(S, WreckPoints)},
      {"BonusFirst", kRulesInt, offsetof(S, BonusFirst)},
      {"BonusSecond", kRulesInt, offsetof(S, BonusSecond)},
      {"BonusThird", kRulesInt, offsetof(S, BonusThird)},
      {"InactivityTimer", kRulesInt, offsetof(S, InactivityTimer)},
      {"FastSolveC", kRulesFloat, offsetof(S, FastSolveC)},
      {"FastSolveMinDamage", kRulesFloat, offsetof(S, FastSolveMinDamage)},
      {"FastSolveMaxDamage", kRulesFloat, offsetof(S, FastSolveMaxDamage)},
      {nullptr, 0, 0},
  };
  MapRulesSettings("Settings.Derbies", kMappings, &DerbySettingsBlock());
}

std::unique_ptr<PlayerRecord> DerbyRules::MakePlayerRecord(int32_t index) {
  return std::make_unique<DerbyPlayerRecord>(*this, index);
}

// Without a race the kind is 0.
int32_t DerbyRules::DerbyKind() const { return Environment().race ? Race().derbyType : 0; }

void DerbyRules::HandleMessage(const Message& message) {
  GameRules::HandleMessage(message);
  switch (message.id) {
    case msg::kDamageDealt:
    case msg::kFinished:
    case msg::kWrecked:
    case msg::kOut:
    case msg::kOutAt:
    case msg::kResetNow:
    case msg::kDamageLevel:
      // Ranking is put off to Update, so several messages between two updates cost one ranking.
      rerank = 1;
      break;
    default:
      break;
  }
}

void DerbyRules::Reset() {
  GameRules::Reset();
  rerank = 1;
  // The laps of an online derby are its minutes. A frag derby puts no car
  // out, so offline too it ends only when its minutes are up.
  endTime = Online() || DerbyKind() == DERBY_FRAG ? laps * 60000 : -1;
  carsInPlay = RecordCount();
}

void DerbyRules::Update(int32_t time) {
  raceTime = time;
  if (time < 0) {
    if (currentRulesSession && currentRulesSession->CountActiveParticipants() <= 1)
      Post(msg::kOnlineNotice, 0, Message::kCurrentPlayer);
    return;
  }
  if (!rerank) return;
  // The order matters: FastSolve changes the wrecks, times and out flags that the bonuses depend
  // on, and the bonuses are part of the total points by which a wrecking derby is ranked.
  if (!Online() && AllLocalRecordsDone() && !AllRecordsDone()) FastSolve();
  AwardPlacementBonus();
  RankRecords();
  // Cleared before finishing, so a message handled during Finish can still ask for another
  // ranking.
  rerank = 0;
  if (AllRecordsDone()) {
    EnterHighScore();
    Finish(false);
  }
}

// Bonuses are recomputed from nothing on every ranking. The cars not out come first, then the
// later times. A bonus is held back while too many cars still fight: with three fighting, neither
// BonusFirst nor BonusSecond is given yet.
void DerbyRules::AwardPlacementBonus() {
  const DerbySettings& settings = DerbySettingsBlock();
  std::vector<DerbyPlayerRecord*> order;
  int32_t fighting = 0;
  for (int32_t i = 0; i < RecordCount(); ++i) {
    DerbyPlayerRecord& record = DerbyRecord(*this, i);
    record.placementBonus = 0;
    fighting += !record.out && !record.finished;
    order.push_back(&record);
  }
  StableOrder(order, [](const DerbyPlayerRecord* a, const DerbyPlayerRecord* b) {
    if (a->out != b->out) return !a->out;
    return a->time > b->time;
  });
  // A group: the records of equal time and equal finished and out flags.
  size_t cursor = 0;
  const auto award = [&](int32_t bonus) {
    size_t end = cursor;
    while (end < order.size() && order[end]->time == order[cursor]->time &&
           order[end]->finished == order[cursor]->finished && order[end]->out == order[cursor]->out)
      order[end++]->placementBonus = bonus;
    const int32_t size = int32_t(end - cursor);
    cursor = end;
    return size;
  };
  int32_t n = fighting;
  // n counts the places used up, plus one. With one car fighting, it takes BonusFirst and n
  // becomes 2. If two cars then tie for second, both take BonusSecond, n becomes 4 and BonusThird
  // is not given; a single second car makes n 3 and leaves the third bonus open.
  if (cursor < order.size() && n <= 1) n = award(settings.BonusFirst) + 1;
  if (cursor < order.size() && n <= 2) n += award(settings.BonusSecond);
  if (cursor < order.size() && n <= 3) award(settings.BonusThird);
}

void DerbyRules::EnterHighScore() {
  if (RecordCount() == 0) return;
  PlayerRecord& first = Record(0);
  RulesParticipant* participant = first.GetParticipant();
  const RulesEnvironment& env = Environment();
  // Only record 0 is considered, and only when it is a local human's.
  if (!participant || !first.IsLocalHuman() || !env.highScores) return;
  const auto& record = static_cast<const DerbyPlayerRecord&>(first);
  const int32_t car = Race().playerInfo[0].Car;
  int32_t place = -1;
  if (DerbyKind() == DERBY_LMS) {
    place = env.highScores->InsertSurvivalDerbyScore(record.time, record.wrecks, env.derbyLevelIndex, car,
                                                     participant->WideName());
    if (place >= 0) participant->SetHighScoreEntry(place);
  } else if (DerbyKind() == DERBY_WRECKING) {
    const int32_t points = record.TotalPoints();
    place = env.highScores->InsertWreckingDerbyScore(env.derbyLevelIndex, points, car, participant->WideName(), true);
    // The participant keeps the entry of its best derby: a lower score may enter the table but
    // does not replace the entry remembered here.
    if (place >= 0 && (participant->HighScoreEntry() < 0 || participant->BestDerbyScore() < points)) {
      participant->SetBestDerbyScore(points);
      participant->SetHighScoreEntry(place);
    }
  }
  // Places count from 0 in the table and from 1 in the message. A frag derby enters no table, so
  // place stays -1 and nothing is posted.
  if (place >= 0) Post(msg::kHighScorePlace, first.PlayerNumber(), Message::kCurrentPlayer, MessageData::Int(place + 1));
}

void DerbyRules::Finish(bool forceFinished) {
  GameRules::Finish(forceFinished);
  if (!Environment().race) return;
  PostRace& post = Race().postRace;
  const DerbySettings& settings = DerbySettingsBlock();
  // The three parts stored for each record add up to its TotalPoints.
  for (int32_t i = 0; i < RecordCount() && i < kMaxRacePlayers; ++i) {
    const DerbyPlayerRecord& record = DerbyRecord(*this, i);
    post.DerbyDamagePoints[i] = record.DamagePoints();
    post.DerbyWreckPoints[i] = record.wrecks * settings.WreckPoints;
    post.DerbyRankPoints[i] = record.placementBonus;
  }
}

void DerbyRules::FastSolve() {
  const DerbySettings& settings = DerbySettingsBlock();
  const int32_t n = RecordCount();
  if (n == 0) return;
  int32_t t = raceTime;
  // The share c is spread evenly and the rest follows the record so far. With c 0.2 and four cars,
  // one that dealt half the damage gets 0.5 * 0.8 + 0.05 = 0.45, and one that dealt none still
  // gets 0.05.
  const float c = std::clamp(settings.FastSolveC, kLeastFastSolveC, 1.0f);
  const float leastHit = std::max(settings.FastSolveMinDamage, kLeastHit);
  // Keeps the range from turning upside down when the configured maximum is below the minimum.
  const float mostHit = std::max(settings.FastSolveMaxDamage, leastHit);
  float dealtSum = 0.0f, damageSum = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    dealtSum += DerbyRecord(*this, i).damageDealt;
    damageSum += DerbyRecord(*this, i).damage;
  }
  // The weights of cars already out stay -1; walk skips those cars before it looks at a weight.
  std::vector<float> attack(size_t(n), -1.0f), victim(size_t(n), -1.0f);
  int32_t remaining = 0;
  for (int32_t i = 0; i < n; ++i) {
    const DerbyPlayerRecord& record = DerbyRecord(*this, i);
    if (record.out) continue;
    ++remaining;
    attack[size_t(i)] = dealtSum == 0.0f ? 0.5f : record.damageDealt / dealtSum * (1.0f - c) + c / float(n);
    victim[size_t(i)] = damageSum == 0.0f ? 0.5f : record.damage / damageSum * (1.0f - c) + c / float(n);
  }

  int64_t draws = 0;
  // Walks the slots cyclically from a random one, drawing at each record
  // still fighting (but the one excluded); -1 when the walks have used up
  // their budget of steps.
  const auto walk = [&](const std::vector<float>& weights, int32_t excluded) {
    int32_t slot = int32_t(NextRandom() % uint32_t(n));
    for (; draws < kMaxWalkDraws; slot = (slot + 1) % n) {
      ++draws;
      if (DerbyRecord(*this, slot).out || slot == excluded) continue;
      if (DrawFraction(NextRandom()) <= weights[size_t(slot)]) return slot;
    }
    return -1;
  };
  for (int32_t hits = 0; remaining > 1 && hits < kMaxFastSolveHits; ++hits) {
    const int32_t attacker = walk(attack, -1);
    if (attacker < 0) break;
    // Excluding the attacker keeps a car from hitting itself.
    const int32_t target = walk(victim, attacker);
    if (target < 0) break;
    const float hit = leastHit + float(DrawFraction(NextRandom())) * (mostHit - leastHit);
    DerbyPlayerRecord& a = DerbyRecord(*this, attacker);
    DerbyPlayerRecord& v = DerbyRecord(*this, target);
    a.damageDealt += hit;
    v.damage += hit;
    // Each hit moves the clock on by 10, so cars put out by different hits get different times and
    // the one that lasted longer has the later time.
    t += 10;
    if (v.damage >= 1.0f) {
      v.out = 1;
      v.time = t;
      --remaining;
      --carsInPlay;
      ++a.wrecks;
    }
  }
  // Whoever is left finishes at the last time reached. That is usually one car, but several when a
  // limit on hits or draws stopped the loop early.
  for (int32_t i = 0; i < n; ++i) {
    DerbyPlayerRecord& record = DerbyRecord(*this, i);
    if (record.out) continue;
    record.finished = 1;
    record.time = t;
  }
}

}  // namespace vv
