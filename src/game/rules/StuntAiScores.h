#pragma once

// The simulated opponents of stunt events: they do not fly, their result of
// each round is drawn from a per-kind, per-profile distribution, with rules
// that keep the results plausible (no card twice in a hand, basket groups
// used up, no more pins than stand, the bull in the sixth dart).
//
// Simulation code: every draw comes from the generator handed in, in order.

#include <cstdint>

namespace vv {

class MersenneTwister;
class StuntPlayerRecord;
class StuntRules;

class StuntAiScores {
 public:
  static constexpr int kKinds = 14;
  static constexpr int kProfiles = 7;
  static constexpr int kSlots = 8;
  static constexpr int kBasketGroups = 10;
  static constexpr int kHistory = 5;
  // A draw that has to be repeated (a card already held, a basket group
  // used up) is tried this often before the attempt counts as failed: a
  // narrow score range would otherwise never yield a free card or group.
  static constexpr int kMaxRedraws = 1000;

  struct Profile {
    float Mean, StDev, FailProb;
  };
  // "Data.Stunt.Stunt[kind - 1]".
  struct KindBlock {
    float MaxScoreSuccess, MinScoreSuccess, MaxScoreFailure, MinScoreFailure;
    int32_t RoundOff;  // a bool word
    Profile profiles[kProfiles];
  };
  struct CardDrawn {
    int32_t value, suit;  // suit index 0..3
  };

  explicit StuntAiScores(MersenneTwister& random);

  // Every slot's draws, card history and basket groups start afresh.
  void Reset();
  // Copies the fourteen kind tables of the database; a kind whose table is
  // missing (or no database) keeps zeros, reported on standard error.
  void Load();
  // One result of kind `kind` for opponent slot `slot` (0..7); `extra` is
  // the pins standing in bowling. 0 for a kind or slot out of range.
  float Draw(int32_t kind, int32_t slot, int32_t extra);
  // The current round's result of simulated player `playerNumber` (2..8),
  // whose opponent slot is playerNumber - 2.
  void DrawRoundResult(StuntPlayerRecord& record, int32_t playerNumber);

  KindBlock blocks[kKinds] = {};
  int32_t drawCount[kSlots] = {};
  int32_t basketGroups[kSlots][kBasketGroups] = {};
  CardDrawn cardHistory[kSlots][kHistory] = {};

 private:
  float NextUniform();
  // The failure result; a card attempt's card in `card`.
  float DrawFailure(const KindBlock& block, int32_t kind, int32_t slot, int32_t preferredSuit, bool hasHistory,
                    CardDrawn& card);
  bool IsInHistory(int32_t slot, int32_t value, int32_t suit) const;
  void Remember(int32_t slot, int32_t value, int32_t suit);
  int32_t PreferredSuit(int32_t slot);

  MersenneTwister& random_;
};

}  // namespace vv
