#include <algorithm>
#include <cmath>

#include "app/SettingsStore.h"
#include "car/Car.h"
#include "car/Participant.h"
#include "core/SafeFloat.h"
#include "game/flow/RaceData.h"
#include "game/rules/DerbyRules.h"
#include "game/GameMessages.h"
#include "game/rules/RulesSession.h"

namespace vv {

DerbyPlayerRecord::DerbyPlayerRecord(DerbyRules& rules, int32_t slot) : PlayerRecord(rules, slot), derby_(rules) {}

void DerbyPlayerRecord::Reset() {
  PlayerRecord::Reset();
  finished = out = 0;
  time = lastContactTime = placementBonus = standingStillMs = 0;
  wreckedCount = 0;
}

// A car that cannot move any more (engine dead, pinned in a pile, jammed
// against a wall) keeps touching its neighbours, so the inactivity rule never
// takes it out and the derby would never end: past its start immunity, a car
// slower than the standing-still speed for the standing-still time is out.
bool DerbyPlayerRecord::StoodStillTooLong(const Participant& participant, int32_t a, int32_t stepMs) {
  const SettingsStore* settings = SettingsStore::Instance();
  if (!settings || !participant.car) return false;
  const GameRuleSettings& rules = settings->rules;
  if (rules.DerbyStandingStillResetTimeMs <= 0 || a < rules.DerbyStartImmunityTimeMs) return false;
  const bool still = participant.car->Body().linearVelocity.Length() < rules.DerbyStandingStillSpeed;
  standingStillMs = still ? standingStillMs + stepMs : 0;
  return standingStillMs >= rules.DerbyStandingStillResetTimeMs;
}

void DerbyPlayerRecord::HandleMessage(const Message& message) {
  PlayerRecord::HandleMessage(message);
  if (finished || out) return;
  const bool frag = derby_.DerbyKind() == DERBY_FRAG;
  switch (message.id) {
    case msg::kFinished:
      finished = 1;
      time = message.player;
      derby_.Send(message.id, message.argument, message.player, message.data);
      break;
    case msg::kWrecked:
      ++wreckedCount;
      if (frag) break;
      out = 1;
      time = message.player;
      derby_.Send(msg::kOutAt, PlayerNumber(), message.player);
      break;
    case msg::kOutAt:
      out = 1;
      time = message.player;
      derby_.Send(message.id, message.argument, message.player, message.data);
      break;
    case msg::kContactBegins:
      if (message.player > lastContactTime) {
        lastContactTime = message.player;
        if (PlayerRecord* other = derby_.FindRecord(message.data.AsInt()))
          static_cast<DerbyPlayerRecord*>(other)->lastContactTime = message.player;
      }
      break;
    default:
      break;
  }
}

void DerbyPlayerRecord::GoOut(int32_t at) {
  out = 1;
  time = at;
  if (IsControlledHere()) {
    derby_.Post(msg::kOut, PlayerNumber(), time);
    derby_.Post(msg::kOutAt, PlayerNumber(), time);
  }
}

void DerbyPlayerRecord::OnCarStep(Participant& participant, TrackServices&, int32_t a, int32_t stepMs) {
  if ((currentRulesSession && currentRulesSession->ReplayPlaying()) || !derby_.started ||
      PlayerType() == PLAYERTYPE_REMOTE || finished || out)
    return;
  time = a;
  const int64_t inactiveAt = int64_t(lastContactTime) + int64_t(DerbySettingsBlock().InactivityTimer) * 1000;
  if (derby_.DerbyKind() != DERBY_FRAG && a > inactiveAt) {
    GoOut(int32_t(std::min<int64_t>(inactiveAt, GameRules::kUnknownTime)));
    return;
  }
  if (derby_.DerbyKind() != DERBY_FRAG && StoodStillTooLong(participant, a, stepMs)) {
    GoOut(a);
    return;
  }
  if (derby_.endTime >= 0 && a >= derby_.endTime) {
    finished = 1;
    time = derby_.endTime;
    // The other machines take the time the notice carries: the end time
    // itself, not this step's (a frame or more late, and late by another
    // amount on each machine), or every machine would rank its own car
    // first among cars level on wrecks.
    if (IsControlledHere()) derby_.Post(msg::kFinished, PlayerNumber(), time);
  }
  if (finished || out) return;
  int32_t inPlay = derby_.RecordCount();
  for (int32_t i = 0; i < derby_.RecordCount(); ++i) {
    const PlayerRecord& other = derby_.Record(i);
    if (&other != this && other.IsOut() && !other.IsFinished()) --inPlay;
  }
  if (inPlay == 1) {
    finished = 1;
    time = a;
    if (IsControlledHere()) derby_.Post(msg::kFinished, PlayerNumber(), a);
  }
  derby_.carsInPlay = inPlay;
}

bool DerbyPlayerRecord::IsAhead(const PlayerRecord& base) const {
  const auto& other = static_cast<const DerbyPlayerRecord&>(base);
  switch (derby_.DerbyKind()) {
    case DERBY_LMS:
      if (out != other.out) return !out;
      if (time != other.time) return time > other.time;
      return damage < other.damage;
    case DERBY_WRECKING:
      if (TotalPoints() != other.TotalPoints()) return TotalPoints() > other.TotalPoints();
      if (time != other.time) return time > other.time;
      return damage < other.damage;
    case DERBY_FRAG:
      if (wrecks != other.wrecks) return wrecks > other.wrecks;
      if (out != other.out) return !out;
      if (time != other.time) return time > other.time;
      return damage < other.damage;
    default:
      return false;
  }
}

int32_t DerbyPlayerRecord::DamagePoints() const {
  const int32_t percent = DerbySettingsBlock().CausedDamagePercentPerPoint;
  if (percent <= 0) return 0;
  return ClampToInt(std::ceil((damageDealt - 0.01f) * 100.0f / float(percent)), 0, INT32_MAX);
}

int32_t DerbyPlayerRecord::TotalPoints() const {
  return DamagePoints() + wrecks * DerbySettingsBlock().WreckPoints + placementBonus;
}

}  // namespace vv
