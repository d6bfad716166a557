/*
 * Shares stunt results between the machines of an online game through a replicated tree: one score
 * object, its rounds, and one player score per record in each round. CreateReplicatedScores builds
 * the tree. The machine that controls a participant writes its results with PublishAttempt, and
 * the others wait in JudgeRemoteAttempt until those results are marked valid and their own copy of
 * the car has reached the published end time. Access goes through the registry, so without an
 * enabled one nothing is created, written or read.
 */
#include "game/rules/ReplicatedStuntScores.h"

#include <algorithm>
#include <cstring>

#include "game/GameNetworkSession.h"
#include "game/flow/RaceData.h"
#include "game/rules/RulesParticipant.h"
#include "game/rules/StuntRules.h"

namespace vv {

namespace {

GameReplication* Registry(const StuntRules& rules) {
  GameNetworkSession* session = rules.Environment().network;
  GameReplication* registry = session ? session->Replication() : nullptr;
  return registry && registry->Enabled() ? registry : nullptr;
}

// Registers a new object; null when refused, and the object is gone.
template <typename T>
T* Register(GameReplication& registry, T* object, uint16_t id) {
  if (registry.Add(*object, id, false)) return object;
  delete object;
  return nullptr;
}

// Does not grow the array; the caller must have sized it to hold first + count flags.
void SetFlags(ReplicatedBoolArray& array, const int32_t* flags, int32_t count, int32_t first) {
  for (int32_t i = 0; i < count; ++i) array.Set(first + i, flags[i] != 0);
}

// Only the flags the peer sent: a shorter array leaves the rest as it is.
void GetFlags(const ReplicatedBoolArray& array, int32_t* flags, int32_t count, int32_t first) {
  for (int32_t i = 0; i < count && first + i < array.Size(); ++i) flags[i] = array.Get(first + i) ? 1 : 0;
}

// The machine of the record's participant: besides the host, the one peer
// whose deltas of the record's scores the registry takes.
uint32_t WriterOf(const StuntRules& rules, int32_t index) {
  // Gives 0 when there is no race data or the index lies outside the player table.
  const RaceData* race = rules.Environment().race;
  return race && index >= 0 && index < kMaxRacePlayers ? uint32_t(race->playerInfo[index].PeerId) : 0;
}

}  // namespace

void CreateReplicatedScores(StuntRules& rules) {
  GameReplication* registry = Registry(rules);
  // The score object has a fixed id, so finding it means the tree was already begun and a repeated
  // call adds nothing. Rounds and players take free ids and are reached through the lists instead.
  if (!registry || registry->FindById(ReplicatedStuntScore::kId)) return;
  ReplicatedStuntScore* score = Register(*registry, new ReplicatedStuntScore, ReplicatedStuntScore::kId);
  if (!score) return;
  for (int32_t round = 1; round <= rules.RoundsPerPlayer; ++round) {
    ReplicatedStuntRound* replicated = Register(*registry, new ReplicatedStuntRound, GameReplication::kNextFreeId);
    if (!replicated) return;
    for (int32_t i = 0; i < rules.RecordCount(); ++i) {
      auto* player = Register(*registry, new ReplicatedStuntPlayerScore, GameReplication::kNextFreeId);
      if (!player) return;
      player->writerPeer = WriterOf(rules, i);
      player->Valid.Resize(ReplicatedStuntPlayerScore::kAttempts);
      // No turn is valid yet. JudgeRemoteAttempt needs these flags besides the end time, because
      // an end of -1 counts as reached at car time 0.
      for (int32_t turn = 0; turn < ReplicatedStuntPlayerScore::kAttempts; ++turn) player->Valid.Set(turn, false);
      player->Failed.Set(false);
      player->RoundEndAt.Set(-1);
      // Players are pushed in record order because FindReplicatedPlayerScore looks them up by
      // record.index.
      replicated->Players.PushBack(player);
    }
    // A round joins the score only when all its players are registered, so a refusal midway leaves
    // that round out of reach of the lookup.
    score->Rounds.PushBack(replicated);
  }
}

// The round counts from 0 here while rules.Round counts from 1, hence the `- 1` in the callers.
// Null means that some level of the tree is absent or of another type, and callers must test for
// it.
ReplicatedStuntPlayerScore* FindReplicatedPlayerScore(const StuntRules& rules, int32_t round,
                                                      const StuntPlayerRecord& record) {
  GameReplication* registry = Registry(rules);
  auto* score =
      registry ? dynamic_cast<ReplicatedStuntScore*>(registry->FindById(ReplicatedStuntScore::kId)) : nullptr;
  auto* replicated = score ? dynamic_cast<ReplicatedStuntRound*>(score->Rounds.Get(round)) : nullptr;
  auto* q = replicated ? dynamic_cast<ReplicatedStuntPlayerScore*>(replicated->Players.Get(record.index)) : nullptr;
  // A copy made from another machine's creation learns here whose machine
  // may change it.
  if (q) q->writerPeer = WriterOf(rules, record.index);
  return q;
}

// Distance and points go out for every kind; the other fields are shared, so IntVal1 is a skip
// count in one kind and a dart number in another. ReadStuntRound must use the same field for the
// same value, so a change to a case here needs its counterpart there.
void WriteStuntRound(int32_t kind, const StuntRound& r, ReplicatedStuntPlayerScore& q) {
  q.Distance.Set(r.FloatScore);
  q.Points.Set(r.IntScore);
  switch (kind) {
    case STUNT_CURLING:
    case STUNT_BULLSEYE:  // the same disk: the hit marks go out too
      q.LocationX.Set(r.hitPosition[0]);
      q.LocationY.Set(r.hitPosition[1]);
      q.LocationZ.Set(r.hitPosition[2]);
      q.Location2D_X.Set(r.hitCoords[0]);
      q.Location2D_Y.Set(r.hitCoords[1]);
      break;
    case STUNT_FIELDGOAL:
      q.LocationX.Set(r.launchPosition[0]);
      q.LocationY.Set(r.launchPosition[1]);
      q.LocationZ.Set(r.launchPosition[2]);
      break;
    case STUNT_SOCCER:
      q.Location2D_X.Set(r.goalPosition[0]);
      q.Location2D_Y.Set(r.goalPosition[1]);
      break;
    case STUNT_STONESKIPPING:
      q.IntVal1.Set(r.skipCount);
      q.IntVal2.Set(r.skipBonus);
      break;
    case STUNT_RINGOFFIRE:
      q.IntVal1.Set(r.steamBonus);
      // Sized before SetFlags writes into it, and only when too small, so later writes reuse the
      // array.
      if (q.BoolArray.Size() < ReplicatedStuntPlayerScore::kRingFlags)
        q.BoolArray.Resize(ReplicatedStuntPlayerScore::kRingFlags);
      SetFlags(q.BoolArray, r.ringPassed, 10, 0);
      break;
    case STUNT_DARTS:
      q.IntVal1.Set(r.dartNumber);
      q.IntVal2.Set(r.dartMultiplier);
      break;
    case STUNT_TOLLWICK:
      q.IntVal1.Set(r.cardSuit);
      q.IntVal2.Set(r.cardValue);
      break;
    case STUNT_BOWLING:
      q.IntVal1.Set(r.currentBall);
      if (q.BoolArray.Size() < ReplicatedStuntPlayerScore::kBowlingFlags)
        q.BoolArray.Resize(ReplicatedStuntPlayerScore::kBowlingFlags);
      // Pins take ten flags per ball and the thrown marks follow: pin 3 of ball 2 is flag 23, and
      // ballThrown fills flags 30 to 32.
      for (int32_t ball = 0; ball < 3; ++ball) SetFlags(q.BoolArray, r.pinsDown[ball], 10, 10 * ball);
      SetFlags(q.BoolArray, r.ballThrown, 3, 30);
      break;
    case STUNT_BASKETBALL:
      q.IntVal1.Set(r.basket);
      break;
    case STUNT_BASEBALL:
      q.IntVal1.Set(r.batBonus);
      q.IntVal2.Set(r.homeRunBonus);
      break;
    default:
      break;
  }
}

// The mirror of WriteStuntRound. It overwrites only the fields of the given kind and leaves the
// others, including RoundFinished and RoundVoid, as they are.
void ReadStuntRound(int32_t kind, ReplicatedStuntPlayerScore& q, StuntRound& r) {
  r.FloatScore = q.Distance.Get();
  r.IntScore = q.Points.Get();
  switch (kind) {
    case STUNT_CURLING:
    case STUNT_BULLSEYE:
      r.hitPosition[0] = q.LocationX.Get();
      r.hitPosition[1] = q.LocationY.Get();
      r.hitPosition[2] = q.LocationZ.Get();
      r.hitCoords[0] = q.Location2D_X.Get();
      r.hitCoords[1] = q.Location2D_Y.Get();
      break;
    case STUNT_FIELDGOAL:
      r.launchPosition[0] = q.LocationX.Get();
      r.launchPosition[1] = q.LocationY.Get();
      r.launchPosition[2] = q.LocationZ.Get();
      break;
    case STUNT_SOCCER:
      r.goalPosition[0] = q.Location2D_X.Get();
      r.goalPosition[1] = q.Location2D_Y.Get();
      break;
    case STUNT_STONESKIPPING:
      r.skipCount = q.IntVal1.Get();
      r.skipBonus = q.IntVal2.Get();
      break;
    case STUNT_RINGOFFIRE:
      r.steamBonus = q.IntVal1.Get();
      // If the peer's flag array has not arrived or is shorter, the missing rings keep their local
      // state.
      GetFlags(q.BoolArray, r.ringPassed, 10, 0);
      break;
    case STUNT_DARTS:
      r.dartNumber = q.IntVal1.Get();
      r.dartMultiplier = q.IntVal2.Get();
      break;
    case STUNT_TOLLWICK:
      r.cardSuit = q.IntVal1.Get();
      r.cardValue = q.IntVal2.Get();
      // A card no deck holds (suits 1..4, values 2..14, the joker 1 of
      // suit 0) is no card: the hand's arithmetic never sees it.
      if (r.cardSuit < 0 || r.cardSuit > 4 || r.cardValue < 0 || r.cardValue > 14) r.cardSuit = r.cardValue = 0;
      break;
    case STUNT_BOWLING:
      r.currentBall = q.IntVal1.Get();
      for (int32_t ball = 0; ball < 3; ++ball) GetFlags(q.BoolArray, r.pinsDown[ball], 10, 10 * ball);
      GetFlags(q.BoolArray, r.ballThrown, 3, 30);
      break;
    case STUNT_BASKETBALL:
      r.basket = q.IntVal1.Get();
      break;
    case STUNT_BASEBALL:
      r.batBonus = q.IntVal1.Get();
      r.homeRunBonus = q.IntVal2.Get();
      break;
    default:
      break;
  }
}

namespace {

// Rounds 1..Round of the records that `which` picks.
template <typename Which, typename Copy>
void ForEachReplicatedRound(StuntRules& rules, Which which, Copy copy) {
  // Capped at kRounds so that the index into the record's rounds stays below it even if Round is
  // larger. Rounds before the current one are copied again each time.
  const int32_t last = std::min(rules.Round, int32_t(StuntPlayerRecord::kRounds));
  for (int32_t number = 1; number <= rules.RecordCount(); ++number) {
    StuntPlayerRecord* record = rules.StuntRecord(number);
    if (!record || !which(*record)) continue;
    for (int32_t round = 1; round <= last; ++round)
      if (ReplicatedStuntPlayerScore* q = FindReplicatedPlayerScore(rules, round - 1, *record))
        copy(*q, record->rounds[round - 1]);
  }
}

// Each machine judges its own participants: it writes only their results,
// so that its copy of another machine's participant (behind until that
// attempt ends here) never overwrites what that machine published. The
// simulated opponents' draws are the same on every machine and stay local.
bool JudgedHere(const StuntPlayerRecord& record) { return record.IsControlledHere(); }
// Not the plain opposite of JudgedHere: simulated opponents belong to neither group, so their
// rounds are neither written nor read.
bool JudgedElsewhere(const StuntPlayerRecord& record) {
  return !record.IsControlledHere() && record.PlayerType() != PLAYERTYPE_SIMULATED;
}

}  // namespace

void WriteReplicatedScores(StuntRules& rules) {
  const int32_t kind = rules.Kind();
  ForEachReplicatedRound(rules, JudgedHere,
                         [kind](ReplicatedStuntPlayerScore& q, StuntRound& r) { WriteStuntRound(kind, r, q); });
}

void ReadReplicatedScores(StuntRules& rules) {
  const int32_t kind = rules.Kind();
  ForEachReplicatedRound(rules, JudgedElsewhere,
                         [kind](ReplicatedStuntPlayerScore& q, StuntRound& r) { ReadStuntRound(kind, q, r); });
}

// Called with the time at which the attempt ended. The results are written first and the turn is
// then marked valid, so the mark is never set here ahead of the scores it vouches for. It does
// nothing offline or for a participant controlled elsewhere.
void PublishAttempt(StuntPlayerRecord& record, int32_t time) {
  StuntRules& rules = record.Stunt();
  if (!rules.Online() || !record.IsControlledHere()) return;
  WriteReplicatedScores(rules);
  if (ReplicatedStuntPlayerScore* q = FindReplicatedPlayerScore(rules, rules.Round - 1, record)) {
    // Turns count from 1 and flags from 0: turn 2 sets flag 1.
    q->Valid.Set(rules.Turn - 1, true);
    q->Failed.Set(record.Current().RoundVoid != 0);
    // The other machines hold the result back until their copy of the car reaches this time, so
    // that it does not appear before the attempt has played out there.
    q->RoundEndAt.Set(time);
  }
}

namespace {

bool AttemptDone(ReplicatedStuntPlayerScore& q, int32_t turn) { return q.Valid.Get(turn - 1); }

void VoidRound(StuntRound& round) {
  // Clears RoundFinished along with the scores, so a caller that needs it must set it again.
  // Wiping raw bytes also requires StuntRound to stay plain data, without members that have
  // constructors or own memory.
  std::memset(&round, 0, sizeof round);
  round.RoundVoid = 1;
}

}  // namespace

// True while the current round of a participant controlled elsewhere is still open and has a
// replicated score to wait for.
bool IsReplicatedAttempt(const StuntPlayerRecord& record) {
  const StuntRules& rules = record.Stunt();
  return rules.Online() && !record.IsControlledHere() && !record.Current().RoundFinished &&
         FindReplicatedPlayerScore(rules, rules.Round - 1, record) != nullptr;
}

// Returns true once the attempt is over on this machine. With a published end of 42000, a car at
// 41990 still waits; at 42000 the results are read and the attempt ends. It does not set
// RoundFinished itself.
bool JudgeRemoteAttempt(StuntPlayerRecord& record, int32_t carTime) {
  if (!IsReplicatedAttempt(record)) return false;
  StuntRules& rules = record.Stunt();
  // Needs no null test, since IsReplicatedAttempt has just made the same lookup and found the
  // score.
  ReplicatedStuntPlayerScore* q = FindReplicatedPlayerScore(rules, rules.Round - 1, record);
  const bool done = AttemptDone(*q, rules.Turn);
  const bool reached = carTime >= q->RoundEndAt.Get();
  bool over = false;
  if (done && reached) {
    ReadReplicatedScores(rules);
    over = true;
  }
  const RulesParticipant* participant = record.GetParticipant();
  // A peer that left before publishing will send no result, so the round is voided rather than
  // awaited forever. A result that is published but not yet reached is still waited for.
  if ((!done || reached) && participant && participant->IsDisconnected()) {
    VoidRound(record.Current());
    over = true;
  }
  return over;
}

// Ends the current player's open attempt early. A second call, or one for a player whose turn it
// is not, does nothing, because RoundFinished or CurrentPlayer stops it.
void AbandonAttempt(StuntPlayerRecord& record) {
  StuntRules& rules = record.Stunt();
  StuntRound& round = record.Current();
  if (record.Finished || round.RoundFinished || record.PlayerNumber() != rules.CurrentPlayer) return;
  round.RoundFinished = 1;
  ReplicatedStuntPlayerScore* q = FindReplicatedPlayerScore(rules, rules.Round - 1, record);
  // The round is voided if this turn was never published or race time is still negative. Without a
  // replicated score, as when no registry is enabled, the round keeps what it has scored.
  if (q && (!AttemptDone(*q, rules.Turn) || rules.raceTime < 0)) {
    VoidRound(round);
    // VoidRound has just cleared the flag set above, and without it the round would count as open
    // again.
    round.RoundFinished = 1;
  }
  // The result display ends at once.
  rules.BeginRoundEnd(-5000);
}

}  // namespace vv
