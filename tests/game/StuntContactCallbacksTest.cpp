// The flying driver's contacts: what the physics engine's callbacks score
// (Breakdown zones, darts, cards) and what the rules read from the frame's
// contact list (the bat, the ski-jump landing).

#include <gtest/gtest.h>

#include "RulesFakes.h"
#include "game/GameMessages.h"
#include "game/rules/StuntRules.h"
#include "physics/RigidBody.h"

namespace vv::test {
namespace {

class StuntContactCallbacksTest : public RulesTest {
 protected:
  StuntRules& Stunt(int32_t kind) {
    AddParticipants({PLAYERTYPE_LOCAL});
    race.stuntType = kind;
    race.rulesKind = GR_STUNT;
    auto& rules = static_cast<StuntRules&>(*CreateRules(0, Env()));
    rules.Begin(1, 0);
    rules.Reset();
    Message start;
    start.id = msg::kRaceStart;
    rules.HandleMessage(start);
    rules.PropsNeedReset = 0;
    rules.MarkStarted();
    return rules;
  }
  StuntRound& Round() { return static_cast<StuntRules*>(currentRules)->StuntRecord(1)->Current(); }
  // A body the driver touched, carrying a prop's or a zone's id.
  RigidBody& Touched(int32_t id) {
    bodies.push_back(std::make_unique<RigidBody>());
    bodies.back()->contactKind = id;
    return *bodies.back();
  }
  std::vector<std::unique_ptr<RigidBody>> bodies;
  RigidBody ragdollBody;
};

TEST_F(StuntContactCallbacksTest, BreakdownZonesScoreEveryBounce) {
  Stunt(STUNT_BREAKDOWN);
  for (int32_t id : {500, 500, 501, 504, 505, 1000}) StuntRules::BreakdownZoneHit(&Touched(id), &ragdollBody);
  EXPECT_EQ(Round().IntScore, 5 + 5 + 4 + 1);
  // In a replay the contacts are not scored again.
  session.replay = true;
  StuntRules::BreakdownZoneHit(&Touched(500), &ragdollBody);
  EXPECT_EQ(Round().IntScore, 15);
}

TEST_F(StuntContactCallbacksTest, TheFirstDartFieldTouchedScoresAndTheRestAreIgnored) {
  StuntRules& rules = Stunt(STUNT_DARTS);
  rules.dartsTargets[0] = 7;
  // Field index 30 is the single 7 (100 + 30 on its body), then a double.
  StuntRules::DartHit(&Touched(100 + 30), &ragdollBody);
  StuntRules::DartHit(&Touched(100 + 70), &ragdollBody);
  StuntRules::DartHit(&Touched(100 + 200), &ragdollBody);
  EXPECT_EQ(Round().dartNumber, 7);
  EXPECT_EQ(Round().dartMultiplier, 1);
  EXPECT_EQ(Round().IntScore, 25);
}

TEST_F(StuntContactCallbacksTest, OnlyAVisibleCardIsTaken) {
  StuntRules& rules = Stunt(STUNT_TOLLWICK);
  for (int32_t& slot : rules.cardSlot) slot = -1;
  // A hidden card: the touch sounds, no card.
  StuntRules::CardHit(&Touched(100 + 105), &ragdollBody);
  queue.Process(0);
  EXPECT_EQ(Round().cardValue, 0);
  EXPECT_EQ(Count(msg::kTargetSound), 1);
  // The queen of hearts (index 105 + 11) on slot 3.
  rules.cardSlot[11] = 3;
  StuntRules::CardHit(&Touched(100 + 116), &ragdollBody);
  EXPECT_EQ(Round().cardSuit, 1);
  EXPECT_EQ(Round().cardValue, 12);
  // Once the round holds a card, nothing more.
  rules.cardSlot[0] = 0;
  StuntRules::CardHit(&Touched(100 + 105), &ragdollBody);
  EXPECT_EQ(Round().cardValue, 12);
}

TEST_F(StuntContactCallbacksTest, TheBatSendsTheDriverBackByTheQualityOfTheHit) {
  StuntRules& rules = Stunt(STUNT_BASEBALL);
  // A bat along z at x = 10, 1.5 m up: sweet spot at z = 0.5, best hit back
  // along -x.
  StuntTargets& t = rules.Targets();
  t.bat.a = {10, 1.5f, -2};
  t.bat.ab = {0, 0, 4};
  t.bat.axis = {0, 0, 1};
  t.bat.idealDirection = {-1, 0, 0};
  t.bat.cosLimit = 0.0f;
  t.bat.sweetSpot = 2.5f;
  t.bat.rest = 1.5f;
  t.bat.valid = true;
  CarContact other;  // a contact with the floor is not the bat
  other.body = &ragdollBody;
  other.surface = 3;
  rules.Contacts().Append(other);
  ragdollBody.SetPosition({9, 1.5f, 0.5f});
  CarContact hit;
  hit.body = &ragdollBody;
  hit.surface = 45;
  hit.localNormal = {-1, 0, 0};
  hit.relativeVelocity = {4, 0, 0};
  rules.Contacts().Append(hit);
  rules.Contacts().Append(hit);  // a second touch of the same frame
  rules.Update(5000);
  queue.Process(0);
  EXPECT_EQ(Round().batBonus, 100);
  EXPECT_EQ(Round().IntScore, 100);
  EXPECT_EQ(static_cast<StuntRules*>(currentRules)->StuntRecord(1)->TargetHit, 1);
  EXPECT_EQ(Count(msg::kBatHit), 1);
  EXPECT_EQ(rules.Contacts().Count(), 0u);
}

TEST_F(StuntContactCallbacksTest, AnyMaterialContactIsASkiJumpLanding) {
  StuntRules& rules = Stunt(STUNT_SKIJUMP);
  CarContact air;
  air.body = &ragdollBody;
  rules.Contacts().Append(air);
  rules.Update(3000);
  EXPECT_EQ(rules.StuntRecord(1)->TargetHit, 0);
  CarContact ground = air;
  ground.surface = 4;
  rules.Contacts().Append(air);
  rules.Contacts().Append(ground);
  rules.Update(3010);
  EXPECT_EQ(rules.StuntRecord(1)->TargetHit, 1);
}

}  // namespace
}  // namespace vv::test
