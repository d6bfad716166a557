/*
 * Answers the questions of the results tally and the results log by reading the replicated
 * session, the game's race data and the current rules at the moment of each call. The two sources
 * keep nothing but their session and reach the game through its SessionResultsGame, where a
 * function that is set takes the place of the program's own look-up. Race and rules can each be
 * absent, so answers drawn from them have a fallback value. Figures taken from the players'
 * records are withheld on the network update thread. For a stunt race, the log's outcome is built
 * first and FillStuntEntry then completes each entry.
 */
#include "net/peer/SessionResults.h"

#include <cstdio>

#include "core/PropertyDb.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"
#include "game/rules/DerbyRules.h"
#include "game/rules/GameRules.h"
#include "game/rules/RaceRules.h"
#include "game/rules/StuntPlayerRecord.h"
#include "game/rules/StuntRules.h"
#include "net/CurrentGameNetworkSession.h"
#include "net/peer/NetworkUpdateThread.h"
#include "net/peer/ResultsLogSession.h"
#include "net/peer/Session.h"
#include "net/replication/ReplicatedRaceStatus.h"
#include "net/replication/ReplicatedSession.h"
#include "world/LevelTable.h"

namespace vv::net {

// --- the game ------------------------------------------------------------

RaceData* SessionResultsGame::Race() const {
  if (race) return race();
  GameFlow* game = GameFlow::Instance();
  return game ? &game->Race() : nullptr;
}

// Fetched anew for each question, because the rules can be deleted between two calls; keep no
// pointer to them across ticks.
GameRules* SessionResultsGame::Rules() const { return rules ? rules() : currentRules; }

std::string SessionResultsGame::LevelName(int32_t level) const {
  if (levelName) return levelName(level);
  LevelTable* levels = LevelTable::Instance();
  return levels ? levels->GetLevelName(level).value_or("") : std::string();
}

std::string SessionResultsGame::CarName(int32_t car) const {
  if (carName) return carName(car);
  PropertyDb* root = GetPropertyDb();
  char path[48];
  // Car 12 gives "Velvane2.Cars.Car[12]". Even the longest int32_t needs 31 bytes with its
  // terminator, so the buffer holds every index. A negative car is formatted too, but not looked
  // up.
  std::snprintf(path, sizeof path, "Velvane2.Cars.Car[%d]", int(car));
  PropertyDb* table = root && car >= 0 ? root->FindTable(path, false) : nullptr;
  // The type is tested before the read, so a "Name" that is not a string gives an empty name, as a
  // missing car does.
  if (!table || !table->HasProperty("Name") || table->GetPropertyType("Name") != PROPTYPE_STRING) return "";
  return table->GetString("Name");
}

// --- the tally -----------------------------------------------------------

ReplicatedSession& SessionTallySource::Session() { return *session_.Replicated(); }

bool SessionTallySource::IsLocalHost() { return session_.IsLocalHost(); }

bool SessionTallySource::InRaceHostHere() { return session_.IsLocalHost(); }

int32_t SessionTallySource::ParticipantCount() {
  GameRules* rules = session_.ResultsGame().Rules();
  return rules ? rules->RecordCount() : 0;
}

ReplicatedPlayer* SessionTallySource::ParticipantPlayer(int32_t i) {
  RaceData* race = session_.ResultsGame().Race();
  // The count comes from the rules but the player from the race data, so the index is held to the
  // size of playerInfo here.
  if (!race || i < 0 || i >= kMaxRacePlayers) return nullptr;
  // The same look-up the race's players use for their replicated player.
  return CurrentGameNetworkSession(session_.Context()).FindReplicatedPlayer(race->playerInfo[i].NetworkId);
}

const PostRace& SessionTallySource::Post() {
  // Static, because a reference is returned: it has to outlive the call when there is no race.
  static const PostRace kNone{};
  RaceData* race = session_.ResultsGame().Race();
  return race ? race->postRace : kNone;
}

int32_t SessionTallySource::BestLap() {
  GameRules* rules = session_.ResultsGame().Rules();
  // Serves as both the start value and the answer when no record has a lower lap. Records that are
  // not race records are passed over.
  int32_t best = GameRules::kUnknownTime;
  for (int32_t i = 0; rules && i < rules->RecordCount(); ++i)
    if (auto* record = dynamic_cast<const RacePlayerRecord*>(&rules->Record(i)); record && record->bestLap < best)
      best = record->bestLap;
  return best;
}

bool SessionTallySource::AllRecordsDone() {
  // Without rules nothing is left to wait for.
  GameRules* rules = session_.ResultsGame().Rules();
  return rules && rules->AllRecordsDone();
}

bool SessionTallySource::AllRemoteRecordsDone() {
  GameRules* rules = session_.ResultsGame().Rules();
  // Missing rules count as done, so nobody waits for remote records that cannot arrive.
  return !rules || rules->AllRemoteRecordsDone();
}

std::optional<std::array<uint32_t, 3>> SessionTallySource::RaceStatusFigures() {
  // The update thread ticks while the main thread makes and fills the
  // rules (their records grow as the players are set up) or deletes them:
  // the figures wait for the next tick of the main thread.
  if (OnNetworkUpdateThread()) return std::nullopt;
  GameRules* rules = session_.ResultsGame().Rules();
  RaceData* race = session_.ResultsGame().Race();
  // Record(0) is read below, so an empty record list has to leave here. No value means there are
  // no figures now, unlike the three zeros of an unlisted rules kind.
  if (!rules || !race || rules->RecordCount() == 0) return std::nullopt;
  switch (race->rulesKind) {
    case 1: {
      auto* first = dynamic_cast<const RacePlayerRecord*>(&rules->Record(0));
      // The first record alone stands for the race. If it is not a race record, the figures are
      // those of an unfinished player on lap 0.
      return ResultsTally::RaceFigures(first && first->IsFinished(), first ? first->lap : 0, rules->laps);
    }
    case 2:
      if (auto* stunt = dynamic_cast<const StuntRules*>(rules))
        return ResultsTally::StuntFigures(stunt->Round, stunt->RoundsPerPlayer);
      return std::nullopt;
    case 3: {
      // The derby's round figure is the number of cars still in play.
      auto* derby = dynamic_cast<const DerbyRules*>(rules);
      return ResultsTally::DerbyFigures(derby ? derby->carsInPlay : 0, rules->RecordCount(), rules->TimeLeft());
    }
    default: return std::array<uint32_t, 3>{0, 0, 0};
  }
}

// --- the log -------------------------------------------------------------

ResultsLogRace SessionLogSource::RaceAtStart() {
  const SessionResultsGame& game = session_.ResultsGame();
  ResultsLogNames names{[&game](int32_t level) { return game.LevelName(level); },
                        [&game](int32_t car) { return game.CarName(car); },
                        [this](const ReplicatedPlayer& p) { return session_.IsLocalPlayer(p); }};
  // Needs a session that has its replicated state, since the pointer is dereferenced without a
  // test. ResultsUpdated and Outcome rely on the same.
  return RaceOfSession(*session_.Replicated(), names);
}

bool SessionLogSource::RaceAborted() {
  RaceData* race = session_.ResultsGame().Race();
  return race && race->postRace.Result == RESULT_ABORTED;
}

bool SessionLogSource::ResultsUpdated() { return session_.Replicated()->ResultsUpdated.Get(); }

std::optional<ResultsLogOutcome> SessionLogSource::Outcome() {
  // As the race status: a race taken down deletes its rules while the
  // update thread ticks; the log keeps the outcome a main-thread tick read.
  if (OnNetworkUpdateThread()) return std::nullopt;
  GameRules* rules = session_.ResultsGame().Rules();
  if (!rules) return std::nullopt;
  ReplicatedSession& state = *session_.Replicated();
  auto* status = dynamic_cast<ReplicatedRaceStatus*>(state.RaceStatus.Get());
  // Without a race status object the tournament is 0.
  const uint32_t tournament = status ? status->TournamentId.Get() : 0;
  ResultsLogOutcome outcome = OutcomeOfRace(*rules, tournament);
  // Entries count from 0 and player numbers from 1: entries[0] is completed from the record of
  // player 1.
  if (outcome.rulesKind == 2)
    for (size_t i = 0; i < outcome.entries.size(); ++i) FillStuntEntry(*rules, int32_t(i) + 1, outcome.entries[i]);
  return outcome;
}

void FillStuntEntry(const GameRules& rules, int32_t playerNumber, ResultsLogEntry& entry) {
  auto* stunt = dynamic_cast<const StuntRules*>(&rules);
  auto* record = dynamic_cast<const StuntPlayerRecord*>(rules.FindRecord(playerNumber));
  // Nothing has been written yet, so other rules or an unknown player leave the entry as it was.
  if (!stunt || !record) return;
  // The rules' count is capped by the size of the record's rounds array, which the loop indexes
  // with r - 1.
  const int32_t rounds = std::min(stunt->RoundsPerPlayer, int32_t(StuntPlayerRecord::kRounds));
  for (int32_t r = 1; r <= rounds; ++r) {
    const StuntRound& round = record->rounds[r - 1];
    // A round stores one integer, which goes out as both score and time.
    ResultsLogRound out{.score = round.IntScore, .measure = round.FloatScore, .time = round.IntScore};
    // BowlingMarks takes the round number from 1, while the rounds array above is indexed from 0.
    const BowlingMarkSet marks = BowlingMarks(*record, r);
    for (int b = 0; b < 3; ++b) out.throws[size_t(b)] = marks.m[b];
    entry.rounds.push_back(out);
  }
  const HandScoreParts hand = ScoreHand(*record);
  entry.cardValue = std::to_string(hand.values);
  entry.cardRow = std::to_string(hand.runs);
  entry.cardSuit = std::to_string(hand.suits);
  // Each kind's summary: the best height, points or time, or the sum.
  entry.highestHeight = TotalFloatScore(*record);
  // Two totals fill four fields: the float one gives height and distance, the integer one gives
  // points and time.
  entry.highestPoints = TotalIntScore(*record);
  entry.totalDistance = TotalFloatScore(*record);
  entry.bestTime = TotalIntScore(*record);
  entry.stuntTotal = int32_t(FinalStuntScore(*record));
}

}  // namespace vv::net
