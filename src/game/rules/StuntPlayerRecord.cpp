/*
 * Keeps a participant's stunt rounds and derives the event totals that rank the participants.
 * Messages change the round that the rules count as current; a wreck or a launch time-out voids it
 * and goes on to EndAttempt, which rounds the score, publishes it, calls up the crowd and starts
 * the round end. The totals are worked out anew from the rounds on each call, by the score mode of
 * the stunt's kind, and IsAhead compares them.
 */
#include "game/rules/StuntPlayerRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/rules/ReplicatedStuntScores.h"
#include "game/GameMessages.h"
#include "game/rules/StuntRules.h"
#include "game/rules/StuntText.h"

namespace vv {

using stunt_text::Format;
using stunt_text::Phrase;

namespace {
constexpr int32_t kPinsPhrase = 2200, kPinPhrase = 2199;  // "PINS", and "PIN" for one
}  // namespace

StuntPlayerRecord::StuntPlayerRecord(StuntRules& rules, int32_t index) : PlayerRecord(rules, index), stunt_(rules) {
  std::memset(rounds, 0, sizeof rounds);
}

// Rounds count from 1 while the array counts from 0, so round 10 is rounds[9].
StuntRound* StuntPlayerRecord::RoundAt(int32_t round) {
  return round >= 1 && round <= kRounds ? &rounds[round - 1] : nullptr;
}

const StuntRound* StuntPlayerRecord::RoundAt(int32_t round) const {
  return round >= 1 && round <= kRounds ? &rounds[round - 1] : nullptr;
}

// Callers get a usable reference even when the rules stand outside rounds 1..10. That spare round
// is zeroed on each such call, so nothing written to it lasts, and references to it share one
// object.
StuntRound& StuntPlayerRecord::Current() {
  if (StuntRound* round = RoundAt(stunt_.Round)) return *round;
  outside_ = {};
  return outside_;
}

// The fallback writes outside_ through the cast, so a record must not itself be defined const.
const StuntRound& StuntPlayerRecord::Current() const {
  return const_cast<StuntPlayerRecord*>(this)->Current();
}

void StuntPlayerRecord::Reset() {
  PlayerRecord::Reset();
  std::memset(rounds, 0, sizeof rounds);
  std::fill(std::begin(basketScored), std::end(basketScored), 0);
  std::fill(std::begin(cornerScored), std::end(cornerScored), 0);
  lastCardSuit = lastCardValue = 0;
  lastMovingPosition = steamPosition = Vector3();
  lastMovingTime = steamTimeLeft = 0;
  Finished = 0;
  // Has to follow the memset, which would wipe the slots again. The first five rounds get slots 0
  // to 4, the rest keep 0.
  for (int r = 0; r < 5; ++r) rounds[r].cardSlot = float(r);
  ResetFlight();
}

// basketScored and cornerScored are left alone here: they last across flights until Reset.
void StuntPlayerRecord::ResetFlight() {
  previousPosition = Vector3();
  TargetHit = 0;
  spareFlightWord = 0;
}

// Points, bonuses and pins already in the round stay; just the two flags go.
void StuntPlayerRecord::ClearRoundFlags() {
  StuntRound& round = Current();
  round.RoundFinished = 0;
  round.RoundVoid = 0;
}

void StuntPlayerRecord::HandleMessage(const Message& message) {
  StuntRound& round = Current();
  const StuntSettings& settings = stunt_.Settings();
  switch (message.id) {
    case msg::kNudge:
      Text(Format(u"%s", Phrase(2004).c_str()));
      break;
    case msg::kSkim: {
      const int32_t skim = message.data.AsInt();
      // Ends as the number of leading thresholds below the skim, 0 to 3, and picks both bonus and
      // phrase. With thresholds 100, 200 and 300, a skim of 250 gives 2, and so does 300, since an
      // equal value does not pass.
      int32_t i = 0;
      while (i < 3 && settings.StoneSkippingTime[i] < skim) ++i;
      const int32_t bonus = settings.StoneSkippingBonus[i];
      if (bonus != 0) {
        Text(Format(u"+%d %s\n%s", bonus, Phrase(533).c_str(), Phrase(903 + i).c_str()));
        // Adds up over all skims of the round, while skipCount waits for the skim to end.
        round.skipBonus += bonus;
        stunt_.Post(msg::kCrowdStrong, 0, Message::kCurrentPlayer);
      } else {
        Text(Phrase(903 + i));
      }
      break;
    }
    case msg::kSkimEnds:
      ++round.skipCount;
      break;
    case msg::kSunk:
      if (round.skipCount == 0) Text(Format(u"%s", Phrase(907).c_str()));
      if (round.skipCount <= 1) stunt_.Post(msg::kCrowdPoor, 0, Message::kCurrentPlayer);
      break;
    case msg::kWrecked:
      // The wreck carries no race time: the attempt ends at the rules' own.
      if (!round.RoundFinished) {
        // Set before EndAttempt, which reads it to choose the crowd's reaction and to leave out
        // the pin text. The RoundFinished test above keeps a later wreck or time-out from ending
        // the same attempt twice.
        round.RoundVoid = 1;
        Text(Format(u"\n%s", Phrase(2120).c_str()));
        EndAttempt(stunt_.raceTime);
      }
      break;
    case msg::kLaunchTimeOut:
      if (!round.RoundFinished) {
        round.RoundVoid = 1;
        Text(Format(u"\n%s", Phrase(719).c_str()));
        // Unlike the wreck, the time-out brings its own time in the message.
        EndAttempt(message.data.AsInt());
      }
      break;
    default:
      break;
  }
  // A finished participant still gets the texts and round changes above, but the message is no
  // longer counted.
  if (IsFinished()) return;
  CountMessage(message);
}

// The order matters: the score is rounded before it is published, and RoundFinished is set after
// the publishing and the crowd messages but before the bowling marks are read.
void StuntPlayerRecord::EndAttempt(int32_t t) {
  StuntRound& round = Current();
  // Halves to even, as the default rounding mode does.
  round.FloatScore = float(std::nearbyint(double(round.FloatScore) * 100.0) * 0.01);
  PublishAttempt(*this, t);
  if (stunt_.HasMoreRounds()) stunt_.Post(msg::kMoreRounds, 0, Message::kCurrentPlayer);
  if (round.RoundVoid)
    stunt_.Post(msg::kCrowdVoid, 0, Message::kCurrentPlayer);
  else
    stunt_.PostCrowdReaction();
  round.RoundFinished = 1;
  // Turn counts from 1 and indexes three-element arrays, hence the range test. The ball is marked
  // as thrown first, so the record handed to BowlingMarks already includes it.
  if (stunt_.Kind() == STUNT_BOWLING && stunt_.Turn >= 1 && stunt_.Turn <= 3) {
    round.ballThrown[stunt_.Turn - 1] = 1;
    const int32_t mark = BowlingMarks(*this, stunt_.Round).m[stunt_.Turn - 1];
    // Marks 0, 10 and 11 show no pin count, and 12 is shown as 0 pins. Mark 1 takes the singular
    // phrase.
    if (!round.RoundVoid && mark != 0 && mark != 10 && mark != 11) {
      const int32_t pins = mark == 12 ? 0 : mark;
      Text(Format(u"\n%d %s", pins, Phrase(pins == 1 ? kPinPhrase : kPinsPhrase).c_str()));
    }
  }
  stunt_.BeginRoundEnd(t);
  // Forgets the last movement so that it does not carry over into the next attempt.
  lastMovingPosition = Vector3();
  lastMovingTime = 0;
}

// The other record must be a StuntPlayerRecord too, as the cast is unchecked. In the lowest mode a
// total of 0 means no result: any result beats it, and two records without one are not ahead of
// each other.
bool StuntPlayerRecord::IsAhead(const PlayerRecord& other) const {
  const auto& them = static_cast<const StuntPlayerRecord&>(other);
  if (GetStuntScoreMode(stunt_.Kind()) == kStuntScoreLowest) {
    const int32_t mine = TotalIntScore(*this), theirs = TotalIntScore(them);
    if (mine != 0 && theirs != 0) {
      // Lower wins; equal times are told apart by slot so that they never
      // share a position, and the order stays strict.
      if (mine != theirs) return mine < theirs;
      return index < them.index;
    }
    return mine != 0 && theirs == 0;
  }
  // A peer's float score may be NaN: it ranks below every number, so that
  // the order stays a strict weak one.
  const auto rankable = [](float score) { return std::isnan(score) ? -INFINITY : score; };
  return rankable(FinalStuntScore(*this)) > rankable(FinalStuntScore(them));
}

StuntScoreMode GetStuntScoreMode(int32_t kind) {
  switch (kind) {
    case STUNT_HIGHJUMP:
    case STUNT_RINGOFFIRE:
    case STUNT_BASEBALL:
      return kStuntScoreBest;
    case STUNT_FIELDGOAL:
      return kStuntScoreLowest;
    default:
      // A kind outside 1..14 without a case above has no mode, which makes both totals 0.
      return kind >= 1 && kind <= 14 ? kStuntScoreSum : kStuntScoreNone;
  }
}

int32_t TotalIntScore(const StuntPlayerRecord& record) {
  int32_t total = 0;
  switch (GetStuntScoreMode(record.Stunt().Kind())) {
    case kStuntScoreSum: {
      // A peer's results may hold any points: a sum an int cannot hold
      // stays at its limit.
      int64_t sum = 0;
      // Ten 32-bit values cannot overflow the 64-bit sum, so clamping once at the end is enough.
      for (const StuntRound& round : record.rounds) sum += round.IntScore;
      total = int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
      break;
    }
    case kStuntScoreBest:
      for (const StuntRound& round : record.rounds) total = std::max(total, round.IntScore);
      break;
    case kStuntScoreLowest:
      // Zero rounds are skipped as having no result, and a zero total means none was found yet: 0,
      // 5320, 4810 gives 4810.
      for (const StuntRound& round : record.rounds)
        if (round.IntScore != 0 && (total == 0 || round.IntScore < total)) total = round.IntScore;
      break;
    default:
      break;
  }
  return total;
}

float TotalFloatScore(const StuntPlayerRecord& record) {
  float total = 0.0f;
  switch (GetStuntScoreMode(record.Stunt().Kind())) {
    case kStuntScoreSum:
      for (const StuntRound& round : record.rounds) total += round.FloatScore;
      break;
    case kStuntScoreBest:
      // With total as the first argument, std::max passes over a NaN round. The sum above lets a
      // NaN through, which IsAhead then ranks last.
      for (const StuntRound& round : record.rounds) total = std::max(total, round.FloatScore);
      break;
    default:
      break;
  }
  return total;
}

int32_t CountRingsPassed(int32_t round, const StuntPlayerRecord& record) {
  const StuntRound* r = record.RoundAt(round);
  if (!r) return 0;
  return int32_t(std::count_if(std::begin(r->ringPassed), std::end(r->ringPassed), [](int32_t f) { return f != 0; }));
}

int32_t DartsTotal(const StuntPlayerRecord& record) {
  const StuntRules& rules = record.Stunt();
  int32_t last = std::min(rules.Round, StuntPlayerRecord::kRounds);
  // During round 4 this leaves rounds 1 to 3; once round 4 is finished it counts as well.
  if (!record.Current().RoundFinished) --last;
  float sum = 0.0f;
  for (int32_t r = 1; r <= last; ++r) sum += float(record.rounds[r - 1].IntScore);
  return int32_t(std::clamp(std::lround(sum), long(INT32_MIN), long(INT32_MAX)));
}

// The two jumps rank by the measured value, the other kinds by whole points. As a float holds
// whole numbers exactly up to 16777216, larger totals that lie close together can come out equal.
float FinalStuntScore(const StuntPlayerRecord& record) {
  switch (record.Stunt().Kind()) {
    case STUNT_HIGHJUMP:
    case STUNT_SKIJUMP:
      return TotalFloatScore(record);
    case STUNT_DARTS:
      return float(DartsTotal(record));
    case STUNT_TOLLWICK:
      return float(HandScore(record));
    case STUNT_BOWLING:
      return float(BowlingTotal(record));
    default:
      return float(TotalIntScore(record));
  }
}

}  // namespace vv
