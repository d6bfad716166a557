#pragma once

// The scores of an online stunt event, shared between the machines: every
// machine judges only its own participants' attempts and copies their
// results into a replicated tree (one score, one round per round of the
// event, one player score per record and round); a machine watching a
// remote participant's attempt ends it once the replicated attempt is
// marked done and the race time has reached the time it ended there, and
// copies the results into its own records.

#include <cstdint>

#include "game/GameReplication.h"
#include "game/replication/ReplicatedArray.h"
#include "game/replication/ReplicatedObject.h"
#include "game/replication/ReplicatedValues.h"
#include "game/rules/StuntPlayerRecord.h"

namespace vv {

class StuntRules;

class ReplicatedStuntPlayerScore : public ReplicatedObject {
 public:
  static constexpr uint16_t kType = 11;
  // The pin flags of three balls, then the three thrown flags.
  static constexpr int32_t kBowlingFlags = 33;
  static constexpr int32_t kRingFlags = 10;
  static constexpr int32_t kAttempts = 3;
  ReplicatedStuntPlayerScore() : ReplicatedObject("ReplicatedStuntPlayerScore") {}
  uint16_t NetworkTypeCode() const override { return kType; }

  ReplicatedFloat Distance;
  ReplicatedInt Points;
  ReplicatedFloat LocationX, LocationY, LocationZ;
  ReplicatedFloat Location2D_X, Location2D_Y;
  ReplicatedInt IntVal1, IntVal2;
  ReplicatedBoolArray BoolArray;
  ReplicatedBoolArray Valid;
  ReplicatedBool Failed;
  ReplicatedInt RoundEndAt;
};

class ReplicatedStuntRound : public ReplicatedObject {
 public:
  static constexpr uint16_t kType = 9;
  ReplicatedStuntRound() : ReplicatedObject("ReplicatedStuntRound") {}
  uint16_t NetworkTypeCode() const override { return kType; }
  ReplicatedRefArray Players;
};

class ReplicatedStuntScore : public ReplicatedObject {
 public:
  static constexpr uint16_t kType = 10;
  static constexpr uint16_t kId = 1;
  ReplicatedStuntScore() : ReplicatedObject("ReplicatedStuntScore") {}
  uint16_t NetworkTypeCode() const override { return kType; }
  ReplicatedRefArray Rounds;
};

// Message 7021: the tree of the event, every round from the start.
void CreateReplicatedScores(StuntRules& rules);
// The player score of round `round` (0-based) and the record; null offline,
// before the tree exists or outside it.
ReplicatedStuntPlayerScore* FindReplicatedPlayerScore(const StuntRules& rules, int32_t round,
                                                      const StuntPlayerRecord& record);
// Rounds 1..Round of the records judged on this machine into the tree, and
// of the other machines' participants back from it.
void WriteReplicatedScores(StuntRules& rules);
void ReadReplicatedScores(StuntRules& rules);
// One round's fields by the event's kind.
void WriteStuntRound(int32_t kind, const StuntRound& round, ReplicatedStuntPlayerScore& score);
void ReadStuntRound(int32_t kind, ReplicatedStuntPlayerScore& score, StuntRound& round);
// A local attempt ended at `time`: the results go out and the attempt is
// marked done with the time its result display starts.
void PublishAttempt(StuntPlayerRecord& record, int32_t time);
// Online, an unfinished attempt of a participant judged on another machine
// whose replicated score exists: the flight is not judged here, the
// replicated results decide it (JudgeRemoteAttempt).
bool IsReplicatedAttempt(const StuntPlayerRecord& record);
// Such an attempt as far as the replicated results tell at the car's time:
// true when it is over (its results then copied in, or the round void when
// the participant left); the caller then ends it (EndAttempt). False for
// any other attempt.
bool JudgeRemoteAttempt(StuntPlayerRecord& record, int32_t carTime);
// The current participant left during its attempt.
void AbandonAttempt(StuntPlayerRecord& record);

}  // namespace vv
