/*
 * Keeps one driver's state in a lap race. Messages set the distance, lap ends, finish and
 * retirement, while OnCarStep retires a car that reaches the race's end time. IsAhead ranks
 * records from that state, and EstimateFinishTime fills in a result for a car still driving when
 * the rules close the race. Finished and out both freeze the record until Reset.
 */
#include <algorithm>
#include <cmath>

#include "game/GameHighScores.h"
#include "game/flow/RaceData.h"
#include "game/rules/RaceRules.h"
#include "game/GameMessages.h"
#include "game/rules/RulesParticipant.h"
#include "game/rules/RulesSession.h"
#include "game/rules/RulesSettings.h"

namespace vv {

namespace {

// A computer driver's lap may beat the fastest lap by at most about 3.2 %:
// a lap below this share of it is drawn again within that margin.
constexpr double kAiLapShare = 0.962345;
// The largest 32-bit draw gives about 0.0323, so a redrawn lap lies between about 96.8 % and 100 %
// of the fastest lap.
constexpr double kAiLapMargin = 7.53021e-12;  // per unit of a 32-bit draw

// The clamp precedes the cast because converting a double outside the int range is undefined.
int32_t ClampTime(double ms) {
  if (!(ms == ms)) return 0;  // std::clamp passes NaN, which no int holds
  return int32_t(std::clamp(ms, -2147483648.0, 2147483647.0));
}

}  // namespace

RacePlayerRecord::RacePlayerRecord(RaceRules& rules, int32_t slot) : PlayerRecord(rules, slot), race_(rules) {}

void RacePlayerRecord::Reset() {
  PlayerRecord::Reset();
  finished = out = 0;
  bestLap = finishTime = GameRules::kUnknownTime;
  const RulesParticipant* participant = GetParticipant();
  // Negative start places rank the grid before any progress arrives: without a participant, index
  // 0 gets -1 and is ahead of index 1 with -2.
  distance = -float(participant ? participant->StartSlot() : index + 1);
  splitWord = 0;
  lap = 0;
  std::fill(std::begin(lapEndTimes), std::end(lapEndTimes), 0);
}

// The race's own state changes first, so a message that finishes or retires the car is no longer
// counted by the base class. For finish, wreck and out messages the player field holds the time.
void RacePlayerRecord::HandleMessage(const Message& message) {
  if (!finished && !out) {
    switch (message.id) {
      case msg::kProgress:
        distance = message.data.AsFloat();
        break;
      case msg::kSplitCrossed:
        splitWord = message.data.AsInt();
        break;
      case msg::kLapDone:
        LapDone(message);
        break;
      case msg::kFinished:
        finished = 1;
        finishTime = message.player;
        // Online, a finish reported for another machine's car reaches the
        // game's own listeners this way.
        if (race_.Online() && !IsControlledHere()) race_.Send(message.id, message.argument, message.player, message.data);
        break;
      case msg::kWrecked:
        out = 1;
        finishTime = message.player;
        race_.Send(msg::kOutAt, PlayerNumber(), message.player);
        break;
      case msg::kOutAt:
        out = 1;
        finishTime = message.player;
        break;
      default:
        break;
    }
  }
  PlayerRecord::HandleMessage(message);
}

void RacePlayerRecord::LapDone(const Message& message) {
  const int32_t lapNumber = message.data.AsInt();
  // The table holds laps 1 to 10; the race load keeps the lap count within
  // it, and a lap number outside it is not recorded.
  if (lapNumber < 1 || lapNumber > kLapSlots) return;
  // Read before bestLap takes this lap, so the comparison below is with earlier laps only.
  const RaceRules::FastestLap fastest = race_.GetFastestLap();
  lap = lapNumber;
  lapEndTimes[lapNumber - 1] = message.player;
  // An end time of 0 yields kUnknownTime, which passes none of the `<` tests below and leaves
  // bestLap as it was.
  int32_t t = LapTime(lapNumber);

  RulesParticipant* participant = GetParticipant();
  if (participant && IsLocalHuman() && t < participant->LapTimeLimit()) {
    const RulesEnvironment& env = race_.Environment();
    const RaceData& raceData = race_.Race();
    const int32_t car = index < kMaxRacePlayers ? raceData.playerInfo[index].Car : 0;
    const int32_t place =
        env.highScores ? env.highScores->InsertRaceTime(env.raceLevelIndex, t, car, participant->WideName(), false) : -1;
    if (place >= 0) {
      participant->SetHighScoreEntry(place);
      race_.Post(msg::kHighScorePlace, PlayerNumber(), Message::kCurrentPlayer, MessageData::Int(place + 1));
      if (place == 0) race_.Post(msg::kRecordLap, PlayerNumber(), Message::kCurrentPlayer, MessageData::Int(t));
    }
    // Lowering the limit means that only a still faster lap is offered to the table again.
    participant->SetLapTimeLimit(t);
  }

  const int32_t best = fastest.time;
  if (t < best) {
    // With a best of 60000, a computer lap of 57000 has share 0.95 and is redrawn; a draw of
    // 2147483648 gives 59030. A lap of 58000 (0.967) stays. With no earlier lap there is nothing
    // to measure against. The redrawn time goes to bestLap, not to lapEndTimes.
    const int32_t type = PlayerType();
    if (best != 0 && best != GameRules::kUnknownTime && type != PLAYERTYPE_LOCAL && type != PLAYERTYPE_REMOTE &&
        double(t) / double(best) < kAiLapShare)
      t = ClampTime(std::round(double(best) * (1.0 - double(race_.NextRandom()) * kAiLapMargin)));
    race_.Post(msg::kFastestLap, PlayerNumber(), Message::kCurrentPlayer, MessageData::Int(t));
  }
  bestLap = std::min(bestLap, t);
}

// Lap 1 counts from race time 0; later laps are differences, so ends of 61000 and 119500 make lap
// 2 last 58500.
int32_t RacePlayerRecord::LapTime(int32_t lapNumber) const {
  if (lapNumber < 1 || lapNumber > kLapSlots || lapEndTimes[lapNumber - 1] == 0) return GameRules::kUnknownTime;
  if (lapNumber == 1) return lapEndTimes[0];
  return lapEndTimes[lapNumber - 1] - lapEndTimes[lapNumber - 2];
}

void RacePlayerRecord::OnCarStep(Participant&, TrackServices&, int32_t carTime, int32_t) {
  if ((currentRulesSession && currentRulesSession->ReplayPlaying()) || finished || out || race_.endTime < 0) return;
  if (carTime < race_.endTime) return;
  out = 1;
  // Takes the limit, not the car's time: a step at 185010 past a limit of 185000 records 185000.
  finishTime = race_.endTime;
  if (IsControlledHere())
    race_.Post(msg::kOutAt, PlayerNumber(), race_.endTime);
  else
    race_.Send(msg::kOutAt, PlayerNumber(), race_.endTime);
}

bool RacePlayerRecord::IsAhead(const PlayerRecord& base) const {
  const auto& other = static_cast<const RacePlayerRecord&>(base);
  if (finished != other.finished) return finished;
  if (finished) return finishTime < other.finishTime;
  if (out != other.out) return !out;
  return distance > other.distance;
}

// Projects the average speed so far over the rest of the course, slowed by a drawn factor when
// more than 100 units remain. After 100000 ms and 2000 of 3000 units the speed is 0.02; at factor
// 0.8 the last 1000 units take 62500 ms, giving 162500.
void RacePlayerRecord::EstimateFinishTime(int32_t a) {
  const int32_t lapCount = std::max(race_.laps, 1);
  const double courseLength = double(lapCount) * (currentRulesSession ? currentRulesSession->LapLength() : 0.0f);
  const double e = distance;
  double finish;
  if (a > 0 && e > 0) {
    const double v = e / a;
    const double remaining = courseLength - e;
    if (remaining > 100)
      finish = a + std::round(remaining / (v * (0.8 + DrawFraction(race_.NextRandom()) * 0.15)));
    else
      finish = std::round(remaining / v) + a + 1;
    // No lap was timed, so one is made up at 98.5 % of the average: 180000 over 3 laps gives
    // 59100.
    if (bestLap == GameRules::kUnknownTime) {
      bestLap = ClampTime(std::round(std::trunc(finish / lapCount) * 0.985));
      finishTime = ClampTime(finish);
      finished = 1;
      return;
    }
    // The total may not undercut the best lap times the lap count: 3 laps at 60000 lift an
    // estimate of 170000 to 180000 plus 0 to 1999 ms.
    const double fastestPossible = double(lapCount) * bestLap;
    if (finish < fastestPossible) finish = fastestPossible + double((race_.NextRandom() >> 1) % 2000);
  } else {
    // Without elapsed time or distance there is no speed, so the time is doubled or tripled at
    // random.
    finish = double(a) * ((race_.NextRandom() & 1) ? 3 : 2);
  }
  finishTime = ClampTime(finish);
  finished = 1;
}

}  // namespace vv
