/*
 * Draws the round results of simulated stunt opponents from per-kind distributions, without a
 * flight. DrawRoundResult asks Draw for a number and turns it into the round's fields; Draw either
 * takes a failure result or repeats a Gaussian draw until the slot may still have that value. Draw
 * count, held cards and used-up basket groups are kept per slot from round to round, so Reset has
 * to precede a new event's first draw. All draws share one generator, so adding, dropping or
 * reordering one changes the results after it.
 */
#include "game/rules/StuntAiScores.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

#include "core/MersenneTwister.h"
#include "core/PropertyDb.h"
#include "game/rules/RulesSettings.h"
#include "game/rules/StuntPlayerRecord.h"
#include "game/rules/StuntRules.h"

namespace vv {

namespace {

// How often a slot may draw each rounded basket result 0 to 9; the counts add up to 18, the number
// of baskets JudgeBaskets tests.
constexpr int32_t kBasketGroupCounts[StuntAiScores::kBasketGroups] = {1, 2, 3, 2, 2, 2, 1, 2, 2, 1};

// trunc(x), held inside the int range (a table may hold any float).
int32_t Truncate(double x) {
  // NaN is the one value unequal to itself; clamp would let it through and the cast would then be
  // undefined.
  if (!(x == x)) return 0;
  return int32_t(std::clamp(x, -2147483520.0, 2147483520.0));
}

int32_t RoundToInt(double x) { return Truncate(std::round(x)); }

// x held to [low, high]; a table whose low lies above its high gives high.
float Clamp(float x, float low, float high) {
  // Infinities of either sign and NaN all become low.
  if (!std::isfinite(x)) x = low;
  return std::min(std::max(x, low), high);
}

}  // namespace

StuntAiScores::StuntAiScores(MersenneTwister& random) : random_(random) { Reset(); }

// Clears only the per-slot state; the loaded distribution blocks stay.
void StuntAiScores::Reset() {
  for (int32_t slot = 0; slot < kSlots; ++slot) {
    drawCount[slot] = 0;
    std::copy(std::begin(kBasketGroupCounts), std::end(kBasketGroupCounts), basketGroups[slot]);
    std::fill(std::begin(cardHistory[slot]), std::end(cardHistory[slot]), CardDrawn{0, 0});
  }
}

void StuntAiScores::Load() {
  PropertyDb* root = GetPropertyDb();
  if (!root) return;
  // The keys' names outlive the mapping list that points at them.
  static const std::string names = [] {
    // One string holds all the names, each ended by its own zero byte. The field order must match
    // Profile's members, because Load computes the offsets by position alone.
    std::string all;
    for (int p = 1; p <= kProfiles; ++p)
      for (const char* field : {"_Mean", "_StDev", "_FailProb"}) all += "Player" + std::to_string(p) + field + '\0';
    return all;
  }();
  using B = KindBlock;
  PropertyMapping mappings[5 + 3 * kProfiles + 1] = {
      {"MaxScoreSuccess", kRulesFloat, offsetof(B, MaxScoreSuccess)},
      {"MinScoreSuccess", kRulesFloat, offsetof(B, MinScoreSuccess)},
      {"MaxScoreFailure", kRulesFloat, offsetof(B, MaxScoreFailure)},
      {"MinScoreFailure", kRulesFloat, offsetof(B, MinScoreFailure)},
      {"RoundOff", MakePropertyTypeWord(PROPTYPE_BOOL, 4, 0), offsetof(B, RoundOff)},
  };
  const char* name = names.c_str();
  for (int i = 0; i < 3 * kProfiles; ++i) {
    // Entry i belongs to profile i / 3 and field i % 3: i = 4 is Player2_StDev and lands in
    // profiles[1].StDev.
    mappings[5 + i] = {name, kRulesFloat, offsetof(B, profiles) + sizeof(float) * size_t(i)};
    name += std::char_traits<char>::length(name) + 1;
  }
  mappings[5 + 3 * kProfiles] = {nullptr, 0, 0};
  for (int k = 0; k < kKinds; ++k) {
    char path[32];
    std::snprintf(path, sizeof path, "Data.Stunt.Stunt[%i]", k);
    if (!root->HasTable(path)) {
      // The opponents of that kind score nothing; the event still runs.
      std::fprintf(stderr, "StuntAiScores: Table '%s' not found!\n", path);
      continue;
    }
    // Copied, not shared: the rules that own this table end with the event.
    root->AddMappedTable(path, mappings, TABLE_PERSISTENT, &blocks[k]);
    root->DeleteTableAt(path);
  }
}

float StuntAiScores::NextUniform() { return random_.NextUniform(); }

bool StuntAiScores::IsInHistory(int32_t slot, int32_t value, int32_t suit) const {
  // drawCount goes on rising past the five history entries, so the number filled is capped.
  const int32_t filled = std::min(drawCount[slot], int32_t(kHistory));
  for (int32_t j = 0; j < filled; ++j)
    if (cardHistory[slot][j].value == value && cardHistory[slot][j].suit == suit) return true;
  return false;
}

void StuntAiScores::Remember(int32_t slot, int32_t value, int32_t suit) {
  // drawCount is also the write index, so this must run before Draw increments it; cards after the
  // fifth are not kept.
  if (drawCount[slot] < kHistory) cardHistory[slot][drawCount[slot]] = {value, suit};
}

// The suit held most often; on a tie the one that reached the count first stays, so suits 1, 2, 2,
// 1 give 2. Returns -1 for an empty hand, which Draw avoids by checking its history first.
int32_t StuntAiScores::PreferredSuit(int32_t slot) {
  int32_t counts[4] = {};
  int32_t preferred = -1;
  const int32_t filled = std::min(drawCount[slot], int32_t(kHistory));
  for (int32_t j = 0; j < filled; ++j) {
    const int32_t suit = cardHistory[slot][j].suit & 3;
    ++counts[suit];
    if (preferred < 0 || counts[suit] > counts[preferred]) preferred = suit;
  }
  return preferred;
}

float StuntAiScores::DrawFailure(const KindBlock& block, int32_t kind, int32_t slot, int32_t preferredSuit,
                                 bool hasHistory, CardDrawn& card) {
  const float low = block.MinScoreFailure, span = block.MaxScoreFailure - block.MinScoreFailure;
  if (kind != STUNT_TOLLWICK) return low + NextUniform() * span;
  // A failed card attempt takes another suit than the one the hand is
  // collecting.
  int32_t suit = int32_t(random_.Next() & 3);
  for (int tries = 0; hasHistory && suit == preferredSuit && tries < kMaxRedraws; ++tries)
    suit = int32_t(random_.Next() & 3);
  // If every redraw hit the collected suit, the next suit is taken, wrapping from 3 to 0.
  if (hasHistory && suit == preferredSuit) suit = (preferredSuit + 1) & 3;
  int32_t value = 0;
  bool free = false;
  for (int tries = 0; !free && tries < kMaxRedraws; ++tries) {
    value = std::clamp(Truncate(double(low) + double(NextUniform()) * double(span) + 0.5), 2, 14);
    free = !IsInHistory(slot, value, suit);
  }
  // The hand holds at most five cards: the suit has a free value.
  for (int32_t step = 0; !free && step < 13; ++step) {
    // Walks all thirteen values upwards from the last one drawn and wraps after 14: value 13 at
    // step 3 gives 2 + 14 % 13 = 3.
    const int32_t candidate = 2 + (value - 2 + step) % 13;
    if (!IsInHistory(slot, candidate, suit)) {
      value = candidate;
      free = true;
    }
  }
  card = {value, suit};
  return float(value);
}

float StuntAiScores::Draw(int32_t kind, int32_t slot, int32_t extra) {
  if (kind < 1 || kind > kKinds || slot < 0 || slot >= kSlots) return 0.0f;
  const KindBlock& block = blocks[kind - 1];
  // There are eight slots but seven profiles, so slots 6 and 7 share the last one.
  const Profile& profile = block.profiles[std::min(slot, int32_t(kProfiles - 1))];
  const bool cards = kind == STUNT_TOLLWICK;
  const bool hasHistory = drawCount[slot] > 0;

  int32_t suit = 0;
  // The suit is drawn at random only for the first card; later cards follow the hand and take no
  // number from the generator here.
  if (cards) suit = hasHistory ? PreferredSuit(slot) : int32_t(random_.Next() & 3);
  CardDrawn card{0, suit};

  float result;
  if (NextUniform() <= profile.FailProb) {
    result = DrawFailure(block, kind, slot, suit, hasHistory, card);
  } else {
    float mean = profile.Mean, deviation = profile.StDev;
    if (kind == STUNT_BOWLING && extra < 10) {
      // Fewer pins standing: the mean and spread shrink with them.
      const float share = 0.1f * float(extra);
      // With 4 pins standing and a mean of 9 this gives 0.4 * 9 + 0.5 - 0.4 = 3.7.
      mean = share <= 0.0f ? 0.0f : share * profile.Mean + 0.5f - share;
      deviation = std::max(share * profile.StDev, 0.0f);
    }
    bool accepted = false;
    float x = 0.0f;
    for (int tries = 0; !accepted && tries < kMaxRedraws; ++tries) {
      x = Clamp(random_.Gaussian(mean, deviation), block.MinScoreSuccess, block.MaxScoreSuccess);
      const int32_t n = Truncate(double(x) + 0.5);
      if (kind == STUNT_BASKETBALL) {
        // Truncation goes towards zero, so n is negative only from x = -1.5 downwards; such a draw
        // uses up no basket group. Results above 9 share the last group.
        if (n < 0) {
          accepted = true;
        } else if (int32_t& left = basketGroups[slot][std::min(n, 9)]; left > 0) {
          --left;
          accepted = true;
        }
      } else if (cards) {
        const int32_t value = std::clamp(n, 2, 14);
        if (!IsInHistory(slot, value, suit)) {
          card = {value, suit};
          accepted = true;
        }
      } else {
        accepted = true;
      }
    }
    // Every group used up, or no free card near the mean: the attempt
    // fails instead of drawing for ever.
    result = accepted ? x : DrawFailure(block, kind, slot, suit, hasHistory, card);
  }

  if (block.RoundOff) result = std::floor(result + 0.5f);
  if (cards) {
    Remember(slot, card.value, card.suit);
    // Packs the card into one number that DrawRoundResult takes apart again: value 12 of suit 2
    // becomes 524, and 524 / 256 = 2, 524 & 255 = 12.
    result = float(card.value + 256 * card.suit);
  } else if (kind == STUNT_BOWLING) {
    result = std::min(result, float(extra));
  } else if (kind == STUNT_DARTS && drawCount[slot] == 5) {
    // The sixth dart aims at the bull.
    result = result >= 21.0f ? 50.0f : result > 0.0f ? 25.0f : 0.0f;
  }
  ++drawCount[slot];
  return result;
}

void StuntAiScores::DrawRoundResult(StuntPlayerRecord& record, int32_t playerNumber) {
  StuntRules& rules = record.Stunt();
  StuntRound& round = record.Current();
  // Player 1 would give slot -1, for which Draw returns 0 without touching the generator.
  const int32_t slot = playerNumber - 2;
  const int32_t kind = rules.Kind();
  float* last = playerNumber >= 1 && playerNumber <= 8 ? rules.lastSimulated[playerNumber - 1] : nullptr;
  const float v = Draw(kind, slot, 0);
  switch (kind) {
    case STUNT_CURLING:
    case STUNT_BULLSEYE:  // scored as Curling: the disk is the same
    case STUNT_STONESKIPPING:
    case STUNT_RINGOFFIRE:
    case STUNT_BREAKDOWN:
    case STUNT_BASKETBALL:
    case STUNT_BASEBALL:
    case STUNT_SOCCER:
      round.IntScore = RoundToInt(v);
      break;
    case STUNT_HIGHJUMP:
    case STUNT_SKIJUMP:
      round.FloatScore = v;
      break;
    case STUNT_DARTS: {
      static constexpr int32_t kHitScores[5] = {25, 50, 25, 75, 25};
      static constexpr int32_t kMultipliers[6] = {1, 2, 1, 3, 1, 1};
      const int32_t e = RoundToInt(v);
      const int32_t r = rules.Round;
      // A 21 or the round's own value earns the fixed score, so 21 in round 4 gives 75. Any other
      // draw is multiplied: 7 in round 2 gives 14.
      if (r >= 1 && r <= 5 && (e == 21 || e == rules.GetRoundValue(r)))
        round.IntScore = kHitScores[r - 1];
      else  // a negative draw is a miss, never a loss of points
        round.IntScore = Truncate(double(std::max(e, 0)) * (r >= 1 && r <= 6 ? kMultipliers[r - 1] : 1));
      break;
    }
    case STUNT_TOLLWICK: {
      const int32_t e = RoundToInt(v);
      const int32_t suitIndex = std::clamp(e / 256, 0, 3);
      // The card joins the hand as a flown attempt's would.
      round.cardValue = e & 255;
      // The round stores suits as 1 to 4, while lastSimulated keeps the index 0 to 3.
      round.cardSuit = suitIndex + 1;
      if (last) {
        last[0] = float(suitIndex);
        last[1] = float(round.cardValue);
      }
      break;
    }
    case STUNT_FIELDGOAL:
      round.IntScore = Truncate(double(RoundToInt(v)) * 10.0);
      break;
    case STUNT_BOWLING:
      // Each ball's pins are written before the next ball asks how many still stand, so the balls
      // have to be drawn in order.
      for (int32_t ball = 1; ball <= 3; ++ball) {
        int32_t flags[10];
        const int32_t standing = PinsForNextBall(rules.Round, flags, record, ball);
        int32_t pins = 0;
        if (standing > 0) {
          pins = std::clamp(RoundToInt(Draw(STUNT_BOWLING, slot, standing)), 0, standing);
          // Only the number of pins is drawn; the first flags of the ball stand for them. A ball
          // with no pins left is not marked thrown.
          std::fill(round.pinsDown[ball - 1], round.pinsDown[ball - 1] + pins, 1);
          round.ballThrown[ball - 1] = 1;
        }
        if (last) last[ball - 1] = float(pins);
      }
      break;
    default:
      break;
  }
  round.RoundFinished = 1;
  // Keeps two decimals: 12.3456 becomes 1235 hundredths, then 12.35.
  round.FloatScore = float(std::nearbyint(double(round.FloatScore) * 100.0) * 0.01);
}

}  // namespace vv
