/*
 * Runs a lap race from its messages to its final results. Race messages only mark the ranking
 * stale; the next Update sorts the records and, once started, tests whether the race is over.
 * Finish then estimates missing times, ranks again and fills in the fastest laps for the post-race
 * data. The end test runs only in an Update that also reranks, so a new event that can end the
 * race must set rerank.
 */
#include "game/rules/RaceRules.h"

#include <cstddef>

#include "game/GameHud.h"
#include "game/flow/RaceData.h"
#include "game/GameMessages.h"
#include "game/rules/RulesParticipant.h"
#include "game/rules/RulesSession.h"
#include "game/rules/RulesSettings.h"

namespace vv {

RaceSettings& RaceSettingsBlock() {
  static RaceSettings settings;
  return settings;
}

RaceRules::RaceRules(const RulesEnvironment& environment) : GameRules(environment) {
  static const PropertyMapping kMappings[] = {
      {"OnlineTimeToFinish", kRulesInt, offsetof(RaceSettings, OnlineTimeToFinish)},
      {nullptr, 0, 0},
  };
  MapRulesSettings("Settings.Races", kMappings, &RaceSettingsBlock());
}

std::unique_ptr<PlayerRecord> RaceRules::MakePlayerRecord(int32_t index) {
  return std::make_unique<RacePlayerRecord>(*this, index);
}

void RaceRules::HandleMessage(const Message& message) {
  GameRules::HandleMessage(message);
  switch (message.id) {
    case msg::kProgress:
    case msg::kSplitCrossed:
    case msg::kLapDone:
    case msg::kOutAt:
      rerank = 1;
      break;
    case msg::kFinished:
      rerank = 1;
      // Only the first finish sets the limit; later ones find endTime set. A finish at 125000 with
      // 60 s allowed gives 185000.
      if (Online() && endTime < 0) endTime = message.player + RaceSettingsBlock().OnlineTimeToFinish * 1000;
      break;
    default:
      break;
  }
}

void RaceRules::Reset() {
  GameRules::Reset();
  raceTime = -1073741824;
  rerank = 1;
  endTime = -1;
}

void RaceRules::Update(int32_t time) {
  // Stored first because Finish estimates the unfinished cars from raceTime.
  raceTime = time;
  if (!started && time < 0 && currentRulesSession && currentRulesSession->CountActiveParticipants() <= 1)
    Post(msg::kOnlineNotice, 0, Message::kCurrentPlayer);
  if (!rerank) return;
  RankRecords();
  rerank = 0;
  if (!started) return;
  if (Online()) {
    if (AllRecordsDone()) {
      Finish(false);
    } else if (AllRemoteRecordsDone()) {
      for (int32_t number = 1; number <= RecordCount(); ++number) {
        RulesParticipant* participant = Participant(number);
        if (GameHud* hud = participant ? participant->Hud() : nullptr) {
          hud->ShowNoticeOnce();
          hud->Mark();
        }
      }
      Finish(false);
    }
  } else if (AllLocalRecordsDone()) {
    Finish(false);
  }
}

void RaceRules::Finish(bool forceFinished) {
  // Estimates come before the ranking, since they mark records finished and give them the times
  // that IsAhead compares.
  if (AllLocalRecordsDone()) EstimateUnfinished(raceTime);
  RankRecords();
  GameRules::Finish(forceFinished);
  PostRace& post = Race().postRace;
  for (int32_t i = 0; i < RecordCount() && i < kMaxRacePlayers; ++i) {
    // Post-race data uses 0 for no timed lap, where the records use kUnknownTime.
    const int32_t best = static_cast<const RacePlayerRecord&>(Record(i)).bestLap;
    post.FastestLapTime[i] = best == kUnknownTime ? 0 : best;
  }
  post.FastestLapId = GetFastestLap().player;
}

RaceRules::FastestLap RaceRules::GetFastestLap() const {
  FastestLap fastest{kUnknownTime, 0};
  for (int32_t i = 0; i < RecordCount(); ++i) {
    const auto& record = static_cast<const RacePlayerRecord&>(Record(i));
    // The strict comparison leaves a tie with the lower player number; with no timed lap the
    // player stays 0.
    if (record.bestLap < fastest.time) fastest = {record.bestLap, record.PlayerNumber()};
  }
  return fastest;
}

void RaceRules::EstimateUnfinished(int32_t time) {
  for (int32_t i = 0; i < RecordCount(); ++i) {
    auto& record = static_cast<RacePlayerRecord&>(Record(i));
    // A car that is out keeps the time at which it went out.
    if (!record.IsFinished() && !record.IsOut()) record.EstimateFinishTime(time);
  }
}

}  // namespace vv
