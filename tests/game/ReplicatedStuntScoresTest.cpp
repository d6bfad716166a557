// The scores of online stunt events shared through the replication
// registries: two or more machines' rules in one process, each with its own
// race data, queue, participants, objects and race registry, the
// registries joined in memory. Player n plays on the machine of peer n;
// peer 1 hosts.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "RulesFakes.h"
#include "core/BitStream.h"
#include "game/rules/ReplicatedStuntScores.h"
#include "game/rules/StuntRules.h"
#include "game/replication/ReplicationScope.h"
#include "net/replication/ReplicationLoopback.h"
#include "net/replication/ReplicationRegistry.h"

namespace vv::test {
namespace {

struct HostIsPeerOne : ReplicationWriterPolicy {
  bool IsHost(int32_t, uint32_t peer) const override { return peer == 1; }
};

// What joins the machines: the records in flight and whom they believe.
struct Session {
  ReplicationLoopback loopback;
  HostIsPeerOne policy;
};

// One machine of the session: the types of players 1..n as this machine
// sees them (its own are local, the others remote).
struct Machine {
  Machine(Session& joined, uint32_t peer, std::initializer_list<int32_t> types, int32_t kind)
      : link(joined.loopback, peer, scope), replication((ReplicationScope::MakeCurrent(&scope), 1), link) {
    replication.SetWriterPolicy(&joined.policy);
    link.Listen(replication);
    race.Reset();
    race.preRace.Mode = GM_ONLINE_MULTIPLAYER;
    race.rulesKind = GR_STUNT;
    race.stuntType = kind;
    for (int32_t type : types) {
      auto p = std::make_unique<FakeParticipant>();
      p->number = p->startSlot = int32_t(session.participants.size()) + 1;
      p->type = type;
      race.playerInfo[p->number - 1].Type = type;
      race.playerInfo[p->number - 1].PeerId = p->number;
      session.participants.push_back(std::move(p));
    }
    network.replication = &replication;
    queue.AddListener(&Keep, 0xFFFFFFFF, this);
    RulesEnvironment env;
    env.race = &race;
    env.queue = &queue;
    env.network = &network;
    env.random = &random;
    env.stuntSeed = [] { return 77u; };
    Use();
    rules = std::make_unique<StuntRules>(env);
    rules->Begin(int32_t(types.size()), 0);
    rules->Reset();
  }
  ~Machine() {
    Use();
    rules.reset();
    currentRulesSession = nullptr;
    ReplicationScope::MakeCurrent(nullptr);
  }
  // The rules read their participants through the program's race session,
  // and the machine's replicated objects are those of its scope.
  Machine& Use() {
    currentRulesSession = &session;
    ReplicationScope::MakeCurrent(&scope);
    return *this;
  }
  void Event(int32_t id, int32_t argument = 0) {
    Use();
    Message m;
    m.id = id;
    m.argument = argument;
    m.SetCategory();
    queue.Post(m);
    queue.Process(0);
  }
  StuntPlayerRecord& R(int32_t number) { return *rules->StuntRecord(number); }
  FakeParticipant& P(int32_t number) { return *session.participants[size_t(number - 1)]; }
  static void Keep(const Message& m, void* user) { static_cast<Machine*>(user)->seen.push_back(m); }

  RaceData race{};
  MessageQueue queue;
  FakeSession session;
  FakeNetworkSession network;
  ReplicationScope scope;
  ReplicationLoopback::Machine link;
  ReplicationRegistry replication;
  MersenneTwister random;
  std::unique_ptr<StuntRules> rules;
  std::vector<Message> seen;
};

constexpr int32_t L = PLAYERTYPE_LOCAL, R = PLAYERTYPE_REMOTE;

// One network tick of every machine: each sends its deltas, then every
// record in flight arrives.
void Tick(Session& joined, std::initializer_list<Machine*> machines) {
  for (Machine* m : machines) m->Use().replication.SendDeltas();
  joined.loopback.Deliver();
}

std::vector<std::vector<uint8_t>> Creations(const Session& joined) {
  std::vector<std::vector<uint8_t>> records;
  for (const auto& r : joined.loopback.Sent())
    if (r.bytes[0] == ReplicationRegistry::kCreation) records.emplace_back(r.bytes, r.bytes + 7);
  return records;
}

TEST(ReplicatedStuntScores, TheTreeHoldsEveryRoundAndRecordFromTheStart) {
  Session joined;
  Machine a(joined, 1, {L, R}, STUNT_BOWLING);
  a.Event(2001);
  a.Event(7021);
  a.Event(7021);  // once only
  // The score, then per round (five frames) the round and one player score
  // per record, each announced to the peers in the race registry.
  const auto announced = Creations(joined);
  ASSERT_EQ(announced.size(), size_t(1 + 5 * 3));
  EXPECT_EQ(announced[0], (std::vector<uint8_t>{45, 5, 1, 1, 0, 10, 0}));
  EXPECT_EQ(announced[1], (std::vector<uint8_t>{45, 5, 1, 2, 0, 9, 0}));
  EXPECT_EQ(announced[2], (std::vector<uint8_t>{45, 5, 1, 3, 0, 11, 0}));
  for (int32_t round = 0; round < 5; ++round) {
    for (int32_t n = 1; n <= 2; ++n) {
      ReplicatedStuntPlayerScore* q = FindReplicatedPlayerScore(*a.rules, round, a.R(n));
      ASSERT_NE(q, nullptr) << round << " " << n;
      EXPECT_EQ(q->Valid.Size(), 3);
      EXPECT_EQ(q->RoundEndAt.Get(), -1);
      EXPECT_EQ(q->Points.Get(), 0);  // rounds not yet played replicate zeros
    }
  }
  EXPECT_EQ(FindReplicatedPlayerScore(*a.rules, 5, a.R(1)), nullptr);
  EXPECT_EQ(FindReplicatedPlayerScore(*a.rules, -1, a.R(1)), nullptr);
  // The members in their order, with their kinds and wire widths.
  ReplicatedStuntPlayerScore& q = *FindReplicatedPlayerScore(*a.rules, 0, a.R(1));
  const char* names[] = {"Distance", "Points",    "LocationX", "LocationY", "LocationZ", "Location2D_X", "Location2D_Y",
                         "IntVal1",  "IntVal2",   "BoolArray", "Valid",     "Failed",    "RoundEndAt"};
  ASSERT_EQ(q.MemberCount(), int32_t(std::size(names)));
  for (int32_t i = 0; i < q.MemberCount(); ++i) {
    EXPECT_STREQ(q.MemberName(i), names[i]);
    EXPECT_EQ(q.FindMemberIndex(names[i]), i);
  }
  EXPECT_EQ(q.Member(11), &q.Failed);
  EXPECT_EQ(q.writerPeer, 1u) << "player 1 plays on peer 1";
}

TEST(ReplicatedStuntScores, ARemoteAttemptEndsAtItsEndTimeNotWhenTheDataArrive) {
  Session joined;
  Machine a(joined, 1, {L, R}, STUNT_HIGHJUMP);
  Machine b(joined, 2, {R, L}, STUNT_HIGHJUMP);
  for (Machine* m : {&a, &b}) {
    m->Event(2001);
    m->Event(7021);
    m->Event(2010);
    Tick(joined, {&a, &b});  // the host's tree reaches B before B would make one
  }
  EXPECT_EQ(b.replication.ObjectCount(), a.replication.ObjectCount());
  EXPECT_EQ(b.scope.LiveCount(), 1 + a.rules->RoundsPerPlayer * 3);
  // Player 1 flies on A; B only watches.
  EXPECT_FALSE(IsReplicatedAttempt(a.Use().R(1)));
  EXPECT_TRUE(IsReplicatedAttempt(b.Use().R(1)));
  EXPECT_FALSE(JudgeRemoteAttempt(b.R(1), 5000));
  a.Use();
  a.P(1).driverOut = true;
  a.rules->Update(6900);
  a.R(1).Current().FloatScore = 55.555f;
  a.R(1).EndAttempt(7000);
  Tick(joined, {&a, &b});
  // The results are there at the next tick, the attempt ends on B at A's
  // time.
  b.Use();
  EXPECT_FALSE(JudgeRemoteAttempt(b.R(1), 6990));
  EXPECT_EQ(b.R(1).Current().FloatScore, 0.0f);
  ASSERT_TRUE(JudgeRemoteAttempt(b.R(1), 7000));
  EXPECT_FLOAT_EQ(b.R(1).Current().FloatScore, 55.56f);
  b.rules->Update(7000);
  b.R(1).EndAttempt(7000);
  EXPECT_FALSE(IsReplicatedAttempt(b.R(1))) << "finished";
  EXPECT_EQ(b.rules->RoundEndTime, a.rules->RoundEndTime);
  EXPECT_EQ(b.R(1).Current().RoundFinished, 1);
  // B's end of a remote attempt writes nothing back.
  ReplicatedStuntPlayerScore& q = *FindReplicatedPlayerScore(*b.rules, 0, b.R(1));
  EXPECT_EQ(q.RoundEndAt.Get(), 7000);
  EXPECT_TRUE(q.Valid.Get(0));
  EXPECT_FALSE(q.Valid.Get(1));
  EXPECT_FALSE(q.Failed.Get());
  EXPECT_FALSE(FindReplicatedPlayerScore(*b.rules, 0, b.R(2))->Valid.Get(0));

  // Then player 2 on B: A's copy of player 2 (still empty) never overwrites
  // what B published when A's own player ends the next round.
  b.R(2).Current().FloatScore = 61.0f;
  b.rules->CurrentPlayer = 2;
  b.R(2).EndAttempt(9000);
  Tick(joined, {&a, &b});
  a.Use().rules->Round = 2;
  a.rules->CurrentPlayer = 1;
  a.R(1).EndAttempt(20000);
  Tick(joined, {&a, &b});
  EXPECT_EQ(a.replication.Refused(), 0u);
  EXPECT_EQ(b.replication.Refused(), 0u);
  EXPECT_FLOAT_EQ(FindReplicatedPlayerScore(*a.rules, 0, a.R(2))->Distance.Get(), 61.0f);
  EXPECT_EQ(FindReplicatedPlayerScore(*a.rules, 1, a.R(1))->RoundEndAt.Get(), 20000);
}

TEST(ReplicatedStuntScores, APlayerLeavingDuringTheAttemptGetsAVoidRoundOnEveryMachine) {
  Session joined;
  // Player 3's machine takes part too, and drops out during its attempt.
  Machine a(joined, 1, {L, R, R}, STUNT_CURLING);
  Machine b(joined, 2, {R, L, R}, STUNT_CURLING);
  for (Machine* m : {&a, &b}) {
    m->Event(2001);
    m->Event(7021);
    Tick(joined, {&a, &b});
    m->Event(2023, 3);  // player 3's turn
    m->Event(2010);
    m->R(3).Current().IntScore = 40;  // what had been seen of the flight
    m->P(3).disconnected = true;
  }
  // A notices in its rules' frame, B in the car's step.
  a.Use().rules->Update(4000);
  EXPECT_TRUE(JudgeRemoteAttempt(b.Use().R(3), 4000));
  b.R(3).EndAttempt(4000);
  for (Machine* m : {&a, &b}) {
    const StuntRound& round = m->R(3).Current();
    EXPECT_EQ(round.RoundVoid, 1);
    EXPECT_EQ(round.RoundFinished, 1);
    EXPECT_EQ(round.IntScore, 0);
  }
  // A's result display ended at once, in the same frame.
  EXPECT_EQ(a.rules->RoundEndTime, StuntRules::kNone);
  EXPECT_EQ(a.rules->started, 0);
  a.queue.Process(0);
  bool resultScreen = false;
  for (const Message& m : a.seen) resultScreen |= m.id == 3010;
  EXPECT_TRUE(resultScreen);
}

TEST(ReplicatedStuntScores, AnAbandonedAttemptThatWasDoneKeepsItsResult) {
  Session joined;
  Machine a(joined, 1, {R, L}, STUNT_CURLING);
  a.Event(2001);
  a.Event(7021);
  a.Event(2010);
  ReplicatedStuntPlayerScore& q = *FindReplicatedPlayerScore(*a.rules, 0, a.R(1));
  q.Points.Set(70);
  q.Valid.Set(0, true);
  a.R(1).Current().IntScore = 70;
  a.rules->raceTime = 3000;
  AbandonAttempt(a.R(1));
  EXPECT_EQ(a.R(1).Current().RoundVoid, 0);
  EXPECT_EQ(a.R(1).Current().IntScore, 70);
  EXPECT_EQ(a.R(1).Current().RoundFinished, 1);
  // Only the current player's unfinished attempt is abandoned.
  AbandonAttempt(a.R(2));
  EXPECT_EQ(a.R(2).Current().RoundFinished, 0);
}

TEST(ReplicatedStuntScores, OfflineThereIsNothingToFindOrWrite) {
  Session joined;
  Machine a(joined, 1, {L, R}, STUNT_CURLING);
  a.replication.Disable();
  a.Event(2001);
  a.Event(7021);
  a.Event(2010);
  EXPECT_EQ(a.replication.ObjectCount(), 0);
  EXPECT_EQ(FindReplicatedPlayerScore(*a.rules, 0, a.R(1)), nullptr);
  a.R(1).EndAttempt(1000);
  EXPECT_TRUE(joined.loopback.Sent().empty());
  EXPECT_FALSE(JudgeRemoteAttempt(a.R(2), 5000));
  EXPECT_EQ(a.scope.LiveCount(), 0);
  // A tree made while enabled is gone once the registry is disabled.
  a.replication.Enable();
  a.Event(7021);
  EXPECT_EQ(a.scope.LiveCount(), 1 + a.rules->RoundsPerPlayer * 3);
  a.replication.Disable();
  EXPECT_EQ(FindReplicatedPlayerScore(*a.rules, 0, a.R(1)), nullptr);
  EXPECT_EQ(a.scope.LiveCount(), 0) << "the pinned score let go of its rounds and they of their scores";
}

TEST(ReplicatedStuntScores, EveryKindsFieldsGoAndComeBackAndAShortPeerArrayIsNotReadPast) {
  for (int32_t kind = 1; kind <= 14; ++kind) {
    SCOPED_TRACE(kind);
    ReplicatedStuntPlayerScore q;
    StuntRound sent{};
    sent.FloatScore = 12.5f;
    sent.IntScore = 42;
    const float hit[3] = {1, 2, 3};
    std::memcpy(sent.hitPosition, hit, sizeof hit);
    std::memcpy(sent.launchPosition, hit, sizeof hit);
    sent.hitCoords[0] = sent.goalPosition[0] = 0.25f;
    sent.hitCoords[1] = sent.goalPosition[1] = 0.75f;
    sent.skipCount = sent.dartNumber = sent.cardSuit = sent.currentBall = sent.basket = sent.batBonus = 3;
    sent.skipBonus = sent.dartMultiplier = sent.cardValue = sent.homeRunBonus = 2;
    sent.steamBonus = 1;
    sent.ringPassed[4] = 1;
    sent.pinsDown[1][9] = 1;
    sent.ballThrown[2] = 1;
    WriteStuntRound(kind, sent, q);
    StuntRound got{};
    ReadStuntRound(kind, q, got);
    EXPECT_EQ(got.FloatScore, 12.5f);
    EXPECT_EQ(got.IntScore, 42);
    if (kind == STUNT_BOWLING) {
      EXPECT_EQ(q.BoolArray.Size(), 33);
      EXPECT_EQ(got.pinsDown[1][9], 1);
      EXPECT_EQ(got.ballThrown[2], 1);
      EXPECT_EQ(got.currentBall, 3);
    } else if (kind == STUNT_RINGOFFIRE) {
      EXPECT_EQ(q.BoolArray.Size(), 10);
      EXPECT_EQ(got.ringPassed[4], 1);
      EXPECT_EQ(got.steamBonus, 1);
    } else {
      EXPECT_EQ(q.BoolArray.Size(), 0);
    }
    const bool locations = kind == STUNT_CURLING || kind == STUNT_BULLSEYE;
    EXPECT_EQ(got.hitPosition[2], locations ? 3.0f : 0.0f);
    EXPECT_EQ(got.hitCoords[1], locations ? 0.75f : 0.0f);
    EXPECT_EQ(got.launchPosition[1], kind == STUNT_FIELDGOAL ? 2.0f : 0.0f);
    EXPECT_EQ(got.goalPosition[0], kind == STUNT_SOCCER ? 0.25f : 0.0f);
    const int32_t firsts[] = {got.skipCount, got.dartNumber, got.cardSuit, got.basket, got.batBonus};
    const int32_t expected[] = {kind == STUNT_STONESKIPPING ? 3 : 0, kind == STUNT_DARTS ? 3 : 0,
                                kind == STUNT_TOLLWICK ? 3 : 0, kind == STUNT_BASKETBALL ? 3 : 0,
                                kind == STUNT_BASEBALL ? 3 : 0};
    for (size_t i = 0; i < std::size(firsts); ++i) EXPECT_EQ(firsts[i], expected[i]) << i;
  }

  // A peer that sent five pin flags: the rest of the record stays.
  ReplicatedStuntPlayerScore q;
  q.BoolArray.Resize(5);
  for (int32_t i = 0; i < 5; ++i) q.BoolArray.Set(i, 1);
  q.BoolArray.Set(5, 1);  // past the end: nothing
  StuntRound round{};
  round.pinsDown[2][0] = 1;
  round.ballThrown[0] = 1;
  ReadStuntRound(STUNT_BOWLING, q, round);
  EXPECT_EQ(round.pinsDown[0][4], 1);
  EXPECT_EQ(round.pinsDown[0][5], 0);
  EXPECT_EQ(round.pinsDown[2][0], 1);
  EXPECT_EQ(round.ballThrown[0], 1);
  EXPECT_FALSE(q.Valid.Get(2)) << "no attempt flags sent";
  EXPECT_FALSE(q.BoolArray.Get(-1));
}

// A peer may send any words: points past what the totals hold and cards no
// deck has must not overflow the totals or the hand's arithmetic.
TEST(ReplicatedStuntScores, APeersPointsAndCardsCannotOverflowTheScores) {
  Session joined;
  Machine curling(joined, 1, {L, R}, STUNT_CURLING);
  ReplicatedStuntPlayerScore q;
  q.Points.Set(INT32_MAX);
  for (StuntRound& round : curling.R(2).rounds) ReadStuntRound(STUNT_CURLING, q, round);
  EXPECT_EQ(TotalIntScore(curling.R(2)), INT32_MAX);
  q.Points.Set(INT32_MIN);
  for (StuntRound& round : curling.R(2).rounds) ReadStuntRound(STUNT_CURLING, q, round);
  EXPECT_EQ(TotalIntScore(curling.R(2)), INT32_MIN);

  Session cardSession;
  Machine cards(cardSession, 1, {L, R}, STUNT_TOLLWICK);
  // Suit and value per round; the ace of clubs and the joker are cards.
  const int32_t sent[][2] = {{INT32_MAX, INT32_MAX}, {1, INT32_MIN}, {2, 14}, {0, 1}, {5, 3}, {-1, 3}, {2, 15}};
  for (size_t i = 0; i < std::size(sent); ++i) {
    q.IntVal1.Set(sent[i][0]);
    q.IntVal2.Set(sent[i][1]);
    StuntRound& round = cards.R(2).rounds[i];
    ReadStuntRound(STUNT_TOLLWICK, q, round);
    const bool card = i == 2 || i == 3;
    EXPECT_EQ(round.cardSuit, card ? sent[i][0] : 0) << i;
    EXPECT_EQ(round.cardValue, card ? sent[i][1] : 0) << i;
  }
  EXPECT_EQ(HandScore(cards.R(2)), 14);
}

}  // namespace
}  // namespace vv::test
