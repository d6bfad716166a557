// Darts, the card hand and bowling: the three stunt kinds that are small
// games with rules of their own.

#include <algorithm>
#include <array>

#include "game/GameHud.h"
#include "game/GameMessages.h"
#include "game/rules/RulesParticipant.h"
#include "game/rules/StuntRules.h"
#include "game/rules/StuntText.h"

namespace vv {

using stunt_text::Format;
using stunt_text::Phrase;

namespace {

// The record only gives access to the rules; the message goes to the current player, whichever
// record is passed.
void Crowd(StuntPlayerRecord& record, int32_t id) { record.Stunt().Post(id, 0, Message::kCurrentPlayer); }

}  // namespace

// ---- Darts ----

DartField DartFromIndex(int32_t index) {
  // Decodes a prop index into number and multiplier. Four rings of twenty follow index 24; the
  // first two are both singles, then come the doubles and the trebles. Index 70 is 46 past the
  // start, so ring 2 and number 7: a double 7. Unknown indices give zeros.
  if (index == 104) return {25, 1};
  if (index < 24 || index > 103) return {0, 0};
  const int32_t ring = (index - 24) / 20;
  return {(index - 24) % 20 + 1, ring == 0 ? 1 : ring};
}

void ScoreDart(int32_t m, StuntPlayerRecord& record, int32_t k) {
  StuntRules& rules = record.Stunt();
  // The multiplier asked for in each round; the 0 of round 6 is never matched because that round
  // is for the bull.
  static constexpr int32_t kRing[6] = {1, 2, 1, 3, 1, 0};
  const int32_t round = rules.Round;
  const int32_t d = round >= 6 ? 25 : rules.GetRoundValue(round);
  const int32_t c = round >= 1 && round <= 6 ? kRing[round - 1] : 0;
  // In a bull round only the bull counts; in the others the ring must match but the number need
  // not.
  const bool counts = (d == 25 && k == 25) || (d != 25 && m == c && k != 25);
  int32_t score = 0;
  if (counts) {
    if (k == 25) {
      score = 25 * m;
      record.ShowMessage(1.0f, Format(u"%d %s\n%s", score, Phrase(533).c_str(), Phrase(m == 1 ? 2075 : 2074).c_str()));
    } else {
      // The round's own number pays 25 times the multiplier, another number in the right ring its
      // face value. With 20 asked for in round 2, a double 20 gives 50, a double 7 gives 14 and a
      // treble 20 nothing.
      score = k == d ? 25 * m : m * k;
      record.ShowMessage(1.0f, Format(u"%d %s\n%s %d", score, Phrase(533).c_str(),
                                      Phrase(2070 + std::clamp(m, 1, 3)).c_str(), k));
    }
    Crowd(record, msg::kCrowdStrong);
  } else {
    Crowd(record, msg::kCrowdPoor);
    record.ShowMessage(1.0f, Phrase(2076));
  }
  Crowd(record, msg::kTargetSound);
  StuntRound& r = record.Current();
  r.IntScore = score;
  r.dartMultiplier = m;
  r.dartNumber = k;
  // Set for a miss as well, so one flight is one throw.
  record.TargetHit = 1;
}

// ---- The card hand ----

Card CardFromIndex(int32_t index) {
  // Indices 105 to 156 hold four suits of thirteen, ace first, but the ace is valued 14 so that it
  // ranks above the king: 105 is suit 1 ace, 106 suit 1 two, 118 suit 2 ace. The joker is suit 0
  // with value 1, and {0, 0} means no card.
  if (index == 157) return {0, 1};
  if (index < 105 || index > 156) return {0, 0};
  const int32_t b = index - 105;
  const int32_t value = b % 13 + 1;
  return {b / 13 + 1, value == 1 ? 14 : value};
}

// The inverse of CardFromIndex: the ace of suit 1 gives 13 + 92 = 105, its two gives 13 + 2 + 91 =
// 106.
int32_t CardIndex(Card card) {
  if (card.value == 1) return 157;
  return card.value == 14 ? 13 * card.suit + 92 : 13 * card.suit + card.value + 91;
}

bool IsCardInHand(int32_t index) {
  // The joker counts as held: it never lies on a visible wall slot.
  if (index == 157) return true;
  // The cast is unchecked, so this may only be called while the current rules are stunt rules or
  // null.
  const StuntRules* rules = static_cast<StuntRules*>(currentRules);
  const StuntPlayerRecord* record = rules ? rules->CurrentRecord() : nullptr;
  if (!record) return false;
  const bool replay = rules->ReplayPlayback();
  for (int32_t r = 0; r < rules->RoundsPerPlayer && r < StuntPlayerRecord::kRounds; ++r) {
    const StuntRound& round = record->rounds[r];
    // In a replay the hand is rebuilt card by card: the cards after the
    // one being replayed are not taken yet.
    if (replay && round.cardSuit == record->lastCardSuit && round.cardValue == record->lastCardValue) break;
    if (round.cardValue != 0 && CardIndex({round.cardSuit, round.cardValue}) == index) return true;
  }
  return false;
}

void TakeCard(int32_t suit, int32_t value, StuntPlayerRecord& record) {
  StuntRound& round = record.Current();
  round.cardSuit = suit;
  round.cardValue = value;
  // IsCardInHand compares rounds with this pair during a replay to know where the hand ends.
  record.lastCardSuit = suit;
  record.lastCardValue = value;
  if (const int32_t phrase = CardPhrase(value, suit)) record.ShowMessage(1.0f, Format(u"%s", Phrase(phrase).c_str()));
}

int32_t CardPhrase(int32_t value, int32_t suit) {
  if (value == 0) return 2017;
  if (value == 1) return 2018;
  static constexpr int32_t kBase[5] = {0, 2019, 2058, 2032, 2045};
  if (suit == 0) return 2017;
  if (suit < 0 || suit > 4 || value < 2 || value > 14) return 0;
  // Each suit has thirteen phrases in a row from two to ace, so suit 1 with value 14 gives 2019 +
  // 12 = 2031. Values outside the ranges return 0, and TakeCard then shows no message.
  return kBase[suit] + value - 2;
}

// Reorders the whole round records by card, then puts the finished and void flags back by round
// number. They are saved first because the sort carries them along with the cards.
void SortHand(StuntPlayerRecord& record) {
  int32_t finished[5], isVoid[5];
  for (int r = 0; r < 5; ++r) finished[r] = record.rounds[r].RoundFinished, isVoid[r] = record.rounds[r].RoundVoid;
  // Empty rounds last, the joker after every real card, then by value and
  // suit; a stable sort keeps equal keys in round order.
  const auto key = [](const StuntRound& r) {
    const int32_t rank = r.cardValue == 0 ? 2 : r.cardValue == 1 ? 1 : 0;
    return std::array<int32_t, 3>{rank, r.cardValue, r.cardSuit};
  };
  std::stable_sort(std::begin(record.rounds), std::end(record.rounds),
                   [&](const StuntRound& a, const StuntRound& b) { return key(a) < key(b); });
  for (int r = 0; r < 5; ++r) {
    // The flags belong to the round numbers, not to the cards.
    record.rounds[r].RoundFinished = finished[r];
    record.rounds[r].RoundVoid = isVoid[r];
    // An empty round is put straight in its place. A real card keeps its old slot value, so
    // MoveCardSlots can slide it to the new one.
    if (record.rounds[r].cardValue == 0) record.rounds[r].cardSlot = float(r);
  }
}

// Sorts a copy, so the hand's order does not matter. The ace is 14 and only closes a run at the
// top: 10 to 14 passes, while ace, 2, 3, 4, 5 does not.
bool IsStraight(const StuntPlayerRecord& record) {
  int32_t values[5];
  for (int r = 0; r < 5; ++r) values[r] = record.rounds[r].cardValue;
  std::sort(values, values + 5);
  // A round without a card breaks any run.
  if (values[0] == 0) return false;
  for (int r = 1; r < 5; ++r)
    if (values[r] != values[r - 1] + 1) return false;
  return true;
}

bool IsFlush(const StuntPlayerRecord& record) {
  const int32_t suit = record.rounds[0].cardSuit;
  if (suit < 1 || suit > 4) return false;
  for (int r = 1; r < 5; ++r)
    if (record.rounds[r].cardSuit != suit) return false;
  return true;
}

int32_t HandScore(const StuntPlayerRecord& record) {
  const HandScoreParts parts = ScoreHand(record);
  return parts.values + parts.runs + parts.suits;
}

// Adds the card values, then a growing bonus for each pair of neighbouring values: the first pair
// gives 1, the second 2 and so on, with a separate count for pairs of the same suit. 5, 6, 7 in
// one suit with 9 and 12 of others give 39 + 3 + 3 = 45. A straight and a flush add 10 each.
HandScoreParts ScoreHand(const StuntPlayerRecord& record) {
  int32_t sum = 0, runs = 0, suits = 0, a = 1, b = 1;
  for (int i = 0; i < 5; ++i) {
    const StuntRound& ri = record.rounds[i];
    if (ri.cardValue == 0 || ri.cardValue == 1) continue;
    sum += ri.cardValue;
    for (const StuntRound& rj : record.rounds) {
      if (rj.cardValue == 0 || rj.cardValue == 1 || rj.cardValue - ri.cardValue != 1) continue;
      runs += a++;
      if (rj.cardSuit == ri.cardSuit) suits += b++;
    }
  }
  return {sum, runs + (IsStraight(record) ? 10 : 0), suits + (IsFlush(record) ? 10 : 0)};
}

// Queues the HUD steps for the card taken in round c: the card, its neighbours in value, same-suit
// neighbours, then the straight and the flush. The first is due 500 ms from now and each later one
// 500 ms after the one before.
void QueueHandDisplay(StuntPlayerRecord& record, int32_t c) {
  RulesParticipant* participant = record.GetParticipant();
  GameHud* hud = participant ? participant->Hud() : nullptr;
  const StuntRound* newCard = record.RoundAt(c);
  if (!hud || !newCard) return;
  int32_t time = record.Stunt().raceTime + 500;
  const auto queue = [&](int32_t kind, int32_t position, int32_t points) {
    const int32_t event[5] = {kind, position, points, time, 0};
    hud->QueueCardEvent(event);
    time += 500;
  };
  queue(1, c, newCard->cardValue);
  int32_t sequence = 0, suits = 0;
  for (int32_t j = 1; j <= StuntPlayerRecord::kRounds; ++j) {
    if (j == c) continue;
    const StuntRound& other = record.rounds[j - 1];
    if (std::abs(other.cardValue - newCard->cardValue) != 1) continue;
    queue(2, j, ++sequence);
    if (other.cardSuit == newCard->cardSuit) queue(3, j, ++suits);
  }
  if (IsStraight(record)) queue(4, 10, 10);
  if (IsFlush(record)) queue(5, 10, 10);
}

void MoveCardSlots(StuntPlayerRecord& record, int32_t stepMs) {
  // Cards slide at ten slots a second, so a 16 ms step moves one by 0.16; min and max below keep
  // it from overshooting.
  const float step = float(stepMs) * 0.001f * 10.0f;
  for (int r = 0; r < 5; ++r) {
    float& slot = record.rounds[r].cardSlot;
    const float target = float(r);
    slot = slot < target ? std::min(slot + step, target) : std::max(slot - step, target);
  }
}

// ---- Bowling ----

int32_t PinsDown(int32_t frame, int32_t ball, const StuntPlayerRecord& record) {
  if (frame < 1 || frame > 9 || ball < 1 || ball > 3) return 0;
  const int32_t* pins = record.rounds[frame - 1].pinsDown[ball - 1];
  return int32_t(std::count_if(pins, pins + 10, [](int32_t f) { return f != 0; }));
}

int32_t PinsStanding(const StuntPlayerRecord& record, const float pinHeight[10], int32_t standing[10]) {
  const StuntRules& rules = record.Stunt();
  const StuntRound* frame = record.RoundAt(rules.Round);
  const int32_t ball = rules.Turn;
  int32_t count = 0;
  for (int k = 0; k < 10; ++k) {
    const bool down = !frame || ball < 1 || ball > 3 || frame->pinsDown[ball - 1][k];
    // The height test catches pins that PreparePropsForAttempt sank because an earlier ball had
    // taken them. Without a valid frame or ball, all pins count as down.
    standing[k] = !down && pinHeight[k] >= -20.0f;
    count += standing[k];
  }
  return count;
}

// Turns pin counts into score-sheet marks: 10 is a strike, 11 a spare, 12 a thrown ball that
// felled nothing, and 0 a ball not thrown. Counts of 7 and 3 give 7, 11; 10, 4 and 6 in one frame
// give 10, 4, 11.
BowlingMarkSet BowlingMarks(const StuntPlayerRecord& record, int32_t frame) {
  const int32_t b1 = PinsDown(frame, 1, record), b2 = PinsDown(frame, 2, record), b3 = PinsDown(frame, 3, record);
  BowlingMarkSet marks;
  int32_t& m1 = marks.m[0];
  int32_t& m2 = marks.m[1];
  int32_t& m3 = marks.m[2];
  m1 = b1 > 9 ? 10 : b1;
  if (b1 >= 10 && b2 >= 10)
    m2 = 10;
  else if (m1 == 10 || b1 + b2 < 10)
    m2 = b2;
  else
    m2 = 11;
  if (b3 > 9)
    m3 = 10;
  else if (m2 != 10 && m2 != 11 && b2 + b3 > 9)
    m3 = 11;
  else
    m3 = b3;
  if (const StuntRound* round = record.RoundAt(frame))
    for (int b = 0; b < 3; ++b)
      if (marks.m[b] == 0 && round->ballThrown[b]) marks.m[b] = 12;
  return marks;
}

int32_t PinsForNextBall(int32_t frame, int32_t flags[10], const StuntPlayerRecord& record, int32_t ball) {
  std::fill(flags, flags + 10, 0);
  if (ball < 1 || ball > 3 || frame < 1 || frame > 5) return 0;
  if (ball == 1) {
    std::fill(flags, flags + 10, 1);
    return 10;
  }
  const BowlingMarkSet marks = BowlingMarks(record, frame);
  const int32_t m1 = marks.m[0], m2 = marks.m[1];
  // Frames 1 to 4 have no third ball and no second one after a strike. Frame 5 grants a third only
  // after a strike or a spare.
  const bool noSuchBall = frame <= 4 ? (ball == 3 || m1 == 10) : (ball == 3 && m1 != 10 && m2 != 10 && m2 != 11);
  if (noSuchBall) return 0;
  const int32_t previous = marks.m[ball - 2];
  // A strike or spare clears the deck, so the next ball gets ten fresh pins; otherwise it faces
  // those the previous ball left.
  if (previous == 10 || previous == 11) {
    std::fill(flags, flags + 10, 1);
    return 10;
  }
  int32_t count = 0;
  for (int k = 0; k < 10; ++k) {
    flags[k] = !record.rounds[frame - 1].pinsDown[ball - 2][k];
    count += flags[k];
  }
  return count;
}

int32_t FrameScore(int32_t f, const StuntPlayerRecord& record) {
  const int32_t b = PinsDown(f, 1, record);
  const int32_t c = b + PinsDown(f, 2, record);
  if (f == 5) return c + PinsDown(5, 3, record);
  const bool strike = b >= 10, spare = b < 10 && c > 9;
  const int32_t e = strike || spare ? PinsDown(f + 1, 1, record) : 0;
  if (spare) return c + e;
  // A strike adds the next two balls. If the next frame is a strike too, the second of them is the
  // first ball two frames on, except from frame 4, where frame 5 holds both: a strike there
  // followed by 10 and 4 scores 24.
  if (strike) return c + e + (f == 4 || e < 10 ? PinsDown(f + 1, 2, record) : PinsDown(f + 2, 1, record));
  return c;
}

// Balls not yet thrown count as zero, so this also serves as a running total. Five frames of
// strikes with both extra balls reach 150.
int32_t BowlingTotal(const StuntPlayerRecord& record) {
  int32_t total = 0;
  for (int32_t f = 1; f <= 5; ++f) total += FrameScore(f, record);
  return total;
}

}  // namespace vv
