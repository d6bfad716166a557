// The damage pass of the loaded demo car, fed contacts by hand: who pays
// for a hit, thresholds, tires and engine, smoke, the derby's wreck, the
// credit and wreck messages, repair and explosion.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CarDamageTestSupport.h"
#include "car/CarNetMessages.h"
#include "car/CarPart.h"
#include "car/CrashMesh.h"
#include "render/Material.h"

namespace vv::test {
namespace {

class CarDamage : public LoadedCarTest {
 protected:
  // A hit at a point of car coordinates, by the ground unless `other`.
  static CarContact Hit(const Vector3& point, float impulse, const Vector3& normal = {0, 0, -1},
                        RigidBody* other = nullptr, float share = 1.0f) {
    CarContact c;
    c.localPosition = point;
    c.localNormal = normal;
    c.impulse = impulse;
    c.share = share;
    c.other = other;
    return c;
  }
  // One damage turn over these contacts.
  void Pass(const std::vector<CarContact>& contacts) {
    for (const CarContact& c : contacts) car->CollectedContacts().Append(c);
    car->damageTurn = true;
    car->ApplyCollisionDamage();
  }
  float M() const { return car->Body().mass; }
  Vector3 Front() const {
    const Car::CollisionBox& b = car->collisionFull;
    return {0.0f, b.centre.y, b.centre.z + b.halfExtents.z};
  }
  int Crushed() const {
    int n = 0;
    for (const CrashSubMesh& s : car->bodyCrashMesh->subMeshes)
      for (const CrashVertex& v : s.vertices) n += v.crush > 0;
    return n;
  }
  // Plain factors: the durability weighs nothing, every scale 1, no armor;
  // the rates give per unit of impulse per unit of mass.
  DamageSettings& Plain(float body, float engine, float tire) {
    DamageSettings& s = DamageSettings::Race();
    s = DamageSettings{};
    s.PlayerDamageRate = s.VisualDamageScale = 1.0f;
    s.CarDamageScale = s.ObjDamageScale = s.EnvDamageScale = 1.0f;
    s.CarRagdollDamageScale = s.ObjRagdollDamageScale = s.EnvRagdollDamageScale = 1.0f;
    s.BodyDamageRate = body * 1000.0f;
    s.EngineDamageRate = engine * 1000.0f;
    s.TireDamageRate = tire * 1000.0f;
    s.TireReleaseTolerance = 0.5f;
    s.RagdollFrontalLaunchTolerance = 1e6f;
    return s;
  }
};

TEST_F(CarDamage, ACarHitWithShareZeroLeavesThisCarAlone) {
  Load();
  RigidBody other;
  other.proxy.category = Car::kCategory;
  Pass({Hit(Front(), 40 * M(), {0, 0, -1}, &other, 0.0f)});
  EXPECT_EQ(car->totalDamage, 0.0f);
  EXPECT_EQ(car->engineHealth, 1.0f);
  EXPECT_EQ(Crushed(), 0);
  for (const auto& part : car->Parts()) {
    EXPECT_EQ(part->state, kPartAttached) << part->node->name;
    EXPECT_EQ(part->accumulated, 0.0f) << part->node->name;
  }
  for (int w = 0; w < 4; ++w) EXPECT_EQ(car->Wheel(w).health, 1.0f);
  EXPECT_TRUE(Delivered(6009).empty());
  // The list was used up.
  EXPECT_EQ(car->CollectedContacts().Count(), 0u);
}

TEST_F(CarDamage, ARepairWithALoadingScreenRedrawsItAfterEachPart) {
  Load();
  ASSERT_FALSE(car->Parts().empty());
  test::CountingProgress progress;
  car->Repair(&progress);
  EXPECT_EQ(progress.redraws, int(car->Parts().size()));
  EXPECT_EQ(progress.calls, 0);  // a repair moves no bar
  car->Repair();                 // and needs no screen
}

TEST_F(CarDamage, BelowTheThresholdAHitDentsAndCountsForThePartsButDoesNoDamage) {
  Load();
  DamageSettings& s = Plain(0.1f, 0.1f, 0.0f);
  s.EnvArmor = 3.0f;  // threshold 3 x mass
  struct Case {
    float impulse;
    bool damaged;
  };
  for (const Case& k : {Case{3.0f * 0.999f, false}, Case{3.0f * 1.001f, true}}) {
    SCOPED_TRACE(k.impulse);
    car->Repair();
    Pass({Hit(Front(), k.impulse * M())});
    EXPECT_GT(Crushed(), 0);
    EXPECT_GT(car->FindPart("bumper_f")->accumulated + float(car->FindPart("bumper_f")->state), 0.0f);
    EXPECT_EQ(car->totalDamage > 0.0f, k.damaged);
    EXPECT_EQ(car->engineHealth < 1.0f, k.damaged);
  }
  // Once at the threshold the damage is the impulse times the rate.
  EXPECT_NEAR(car->totalDamage, 3.0f * 1.001f * 0.1f, 1e-4f);
}

TEST_F(CarDamage, AWheelTakesFullTireDamageWithinHalfAMetreAndNoneFromOneAndAHalf) {
  Load();
  Plain(0.0f, 0.0f, 1.0f);
  const Vector3 hub = car->Wheel(0).local.Translation();
  struct Case {
    float distance, factor;
  };
  // Between the two a smooth step: t = (2.25 - d^2) / 2, (3 - 2t) t^2.
  for (const Case& k : {Case{0.0f, 1.0f}, Case{0.5f, 1.0f}, Case{1.0f, 0.68359375f}, Case{1.5f, 0.0f},
                        Case{2.0f, 0.0f}}) {
    SCOPED_TRACE(k.distance);
    car->Repair();
    // Outward from the car, away from the other wheels.
    const float out = hub.x > 0.0f ? 1.0f : -1.0f;
    Pass({Hit(hub + Vector3{out * k.distance, 0, 0}, 0.4f * M(), {-out, 0, 0})});
    EXPECT_NEAR(car->Wheel(0).health, 1.0f - 0.4f * k.factor, 1e-5f);
    for (int w = 1; w < 4; ++w) EXPECT_EQ(car->Wheel(w).health, 1.0f) << w;
  }
}

TEST_F(CarDamage, OneTireComesOffBetweenRepairsAndOnlyFromTheReleaseTolerance) {
  Load();
  game->gameKind = GameRaceState::kGameOnlineMultiplayer;
  participant.playerNumber = 3;
  Plain(0.3f, 0.0f, 2.0f);  // each hit of 1 x mass: 0.3 damage, a ruined tire
  const auto hitWheel = [&](int w) { Pass({Hit(car->Wheel(w).local.Translation(), M(), {0, 1, 0})}); };
  hitWheel(0);  // total 0.3 < 0.5: the tire is ruined but stays
  EXPECT_EQ(car->Wheel(0).health, 0.0f);
  EXPECT_FALSE(car->Wheel(0).Detached());
  hitWheel(0);  // total 0.6
  EXPECT_TRUE(car->Wheel(0).Detached());
  EXPECT_TRUE(car->tireLost);
  EXPECT_EQ(car->lostWheel, 0);
  ASSERT_EQ(peers->sent.size(), 1u);
  EXPECT_EQ(peers->sent[0], (std::vector<uint8_t>{109, 2, 2, 0}));
  hitWheel(1);
  EXPECT_EQ(car->Wheel(1).health, 0.0f);
  EXPECT_FALSE(car->Wheel(1).Detached());
  EXPECT_EQ(peers->sent.size(), 1u);

  car->Repair();
  for (int w = 0; w < 4; ++w) EXPECT_FALSE(car->Wheel(w).Detached());
  EXPECT_FALSE(car->tireLost);
  hitWheel(1);
  hitWheel(1);
  EXPECT_TRUE(car->Wheel(1).Detached());
  // A remote car's tires come off by the peer's message, a replayed car's by
  // its recording: never by its own damage.
  for (int setup = 0; setup < 2; ++setup) {
    car->Repair();
    participant.kind = setup == 0 ? kParticipantRemote : kParticipantLocalHuman;
    car->replay.state = setup == 1 ? kReplayPlaying : kReplayLive;
    hitWheel(2);
    hitWheel(2);
    EXPECT_FALSE(car->Wheel(2).Detached()) << setup;
  }
}

TEST_F(CarDamage, SmokeStartsAtItsMinimumDamageAndAWreckSmokesItsMost) {
  Load();
  DamageSettings& s = DamageSettings::Race();
  s.SmokeAmountRange[0] = 0.2f;
  s.SmokeAmountRange[1] = 0.6f;
  s.SmokeWreckedAmount = 0.9f;
  struct Case {
    float minimum, damage;
    bool wrecked;
    float smoke;
  };
  for (const Case& k : {Case{1.0f, 0.99f, false, 0.0f}, Case{1.0f, 1.0f, false, 0.0f}, Case{1.0f, 1.0f, true, 0.9f},
                        Case{0.5f, 0.4f, false, 0.0f}, Case{0.5f, 0.5f, false, 0.2f}, Case{0.5f, 0.75f, false, 0.4f}}) {
    s.SmokeMinDamage = k.minimum;
    car->totalDamage = k.damage;
    participant.wrecked = k.wrecked;
    EXPECT_NEAR(car->GetSmokeAmount(), k.smoke, 1e-6f) << k.minimum << " " << k.damage;
  }
}

TEST_F(CarDamage, InADerbyTheFirstStrongHitPastNineTenthsWrecksInsteadOfThrowingTheDriver) {
  Load();
  game->rulesKind = GameRaceState::kRulesDerby;
  participant.wreckMode = 3;
  participant.scoringMode = 4;  // the derby's own scoring: no wreck at full damage
  DamageSettings& s = DamageSettings::Derby();
  const CarContact strong = Hit(Front(), 3.0f * s.RagdollFrontalLaunchTolerance * M());
  car->totalDamage = 0.85f;  // below 0.9 no hit throws anyone out
  Pass({strong});
  EXPECT_TRUE(Delivered(6028).empty());
  EXPECT_TRUE(Delivered(6009).empty());

  car->totalDamage = 0.92f;
  car->clockMs = 31250;
  Pass({strong, strong});
  const std::vector<Message> wrecked = Delivered(6028);
  ASSERT_EQ(wrecked.size(), 1u);  // one per pass
  // To the wrecked participant, at the race time of the hit.
  EXPECT_EQ(wrecked[0].argument, participant.playerNumber);
  EXPECT_EQ(wrecked[0].player, 31250);
  EXPECT_EQ(wrecked[0].data.AsInt(), 0);
  EXPECT_TRUE(participant.wrecked);
  EXPECT_TRUE(Delivered(6009).empty());
  // Wrecked, the next strong hit throws the driver out.
  Pass({strong});
  ASSERT_EQ(Delivered(6009).size(), 1u);
  EXPECT_GT(Delivered(6009)[0].data.AsFloat(), 0.0f);
  EXPECT_EQ(Delivered(6009)[0].argument, participant.playerNumber);
}

TEST_F(CarDamage, AStrongFrontalHitOrdersTheEjectionUnlessTheRaceForbidsIt) {
  Load();
  participant.wreckMode = 1;
  DamageSettings& s = Plain(0.0f, 0.0f, 0.0f);
  s.RagdollFrontalLaunchTolerance = 2.0f;
  s.RagdollEjectVel = 0.5f;
  s.EnvRagdollDamageScale = 0.8f;
  const CarContact hit = Hit(Front(), 5.0f * M(), {0, 0.6f, -0.8f});
  struct Case {
    int crashEjectMode, setUpKind, ragdoll;
    bool ordered;
  };
  for (const Case& k : {Case{0, 0, 0, true}, Case{0, 1, 1, true}, Case{0, 1, 0, false}, Case{2, 0, 1, false}}) {
    game->crashEjectMode = k.crashEjectMode;
    game->setUpKind = k.setUpKind;
    settings->ragdoll = k.ragdoll;
    kept.clear();
    Pass({hit});
    const std::vector<Message> orders = Delivered(6009);
    ASSERT_EQ(orders.size(), k.ordered ? 1u : 0u) << k.crashEjectMode << k.setUpKind << k.ragdoll;
    // (1 / M) x eject speed x the frontal part of the ragdoll impulse.
    if (k.ordered) {
      EXPECT_NEAR(orders[0].data.AsFloat(), 0.5f * 5.0f * 0.8f * 0.8f, 1e-5f);
    }
  }
  // Finished, or the driver already out: no order.
  settings->ragdoll = 1;
  game->crashEjectMode = game->setUpKind = 0;
  participant.finished = true;
  kept.clear();
  Pass({hit});
  EXPECT_TRUE(Delivered(6009).empty());
}

TEST_F(CarDamage, TheAttackerIsCreditedAndAWreckNamesIt) {
  Load();
  participant.wreckMode = 1;
  participant.scoringMode = 1;
  Participant attackerOwner;
  attackerOwner.playerNumber = 5;
  Car attacker(attackerOwner, CarServices{}, 0, nullptr);
  Plain(0.4f, 0.0f, 0.0f);
  const CarContact hit = Hit(Front(), M(), {0, 0, -1}, &attacker.Body(), 1.0f);
  Pass({hit, hit, hit});  // 0.4, 0.8, then capped at 1.0
  const std::vector<Message> credit = Delivered(6022);
  ASSERT_EQ(credit.size(), 3u);
  EXPECT_EQ(credit[0].argument, 5);  // to the attacker
  EXPECT_NEAR(credit[0].data.AsFloat(), 0.4f, 1e-6f);
  EXPECT_NEAR(credit[2].data.AsFloat(), 0.2f, 1e-6f);
  const std::vector<Message> wreck = Delivered(6028);
  ASSERT_EQ(wreck.size(), 1u);
  EXPECT_EQ(wreck[0].argument, participant.playerNumber);
  EXPECT_EQ(wreck[0].data.AsInt(), 5);
  // A wrecked attacker earns nothing; a hit that adds nothing pays nothing.
  kept.clear();
  car->totalDamage = 0.0f;
  attackerOwner.wrecked = true;
  Pass({hit});
  EXPECT_TRUE(Delivered(6022).empty());
}

TEST_F(CarDamage, RepairRestoresBoxesWindowsLightsPartsAndWheels) {
  Load();
  participant.nitroAmount = 0.5f;
  // Hits all round until the body is crushed, the front box pulled back,
  // windows and lights broken, a part loose and a tire off.
  Plain(0.5f, 0.5f, 2.0f);
  for (int i = 0; i < 3; ++i) {
    Pass({Hit(Front(), 30 * M()), Hit(Front() * -1.0f, 30 * M(), {0, 0, 1}),
          Hit({0, car->collisionFull.centre.y + car->collisionFull.halfExtents.y, 0.5f}, 30 * M(), {0, -1, 0}),
          Hit(car->Wheel(0).local.Translation(), 5 * M(), {-1, 0, 0})});
    car->boxTurn = true;
    car->ApplyCollisionDamage();
  }
  EXPECT_LT(car->currentBoxes[0].halfExtents.z, car->collisionFull.halfExtents.z);
  int brokenWindows = 0, brokenLights = 0, loose = 0;
  for (const auto& w : car->windows) brokenWindows += w.broken;
  for (const CarLight& l : car->lights) brokenLights += !l.intact;
  for (const auto& p : car->Parts()) loose += p->state != kPartAttached;
  EXPECT_GT(brokenWindows, 0);
  EXPECT_GT(brokenLights, 0);
  EXPECT_GT(loose, 0);
  EXPECT_TRUE(car->Wheel(0).Detached());
  EXPECT_NE(std::count(audio.events.begin(), audio.events.end(), int(kSoundGlass)), 0);
  EXPECT_NE(std::count(audio.events.begin(), audio.events.end(), int(kSoundLight)), 0);
  for (const auto& w : car->windows)
    if (w.broken) {
      EXPECT_EQ(w.material->blendMode, 1u);
    }

  car->Repair();
  EXPECT_EQ(car->totalDamage, 0.0f);
  EXPECT_EQ(car->engineHealth, 1.0f);
  EXPECT_EQ(Crushed(), 0);
  EXPECT_EQ(car->currentBoxes[0].halfExtents, car->collisionFull.halfExtents);
  EXPECT_EQ(car->Shape().box.halfExtents, car->collisionFull.halfExtents);
  EXPECT_EQ(car->Shape().extraBoxes[1].halfExtents, car->collisionTop.halfExtents);
  for (const auto& w : car->windows) {
    EXPECT_FALSE(w.broken);
    EXPECT_EQ(w.material->blendMode, 9u);
    EXPECT_EQ(w.material->textures[0], w.intactTexture);
  }
  for (const CarLight& l : car->lights) EXPECT_TRUE(l.intact);
  for (const auto& p : car->Parts()) EXPECT_EQ(p->state, kPartAttached) << p->node->name;
  for (int w = 0; w < 4; ++w) {
    EXPECT_FALSE(car->Wheel(w).Detached());
    EXPECT_EQ(car->Wheel(w).health, 1.0f);
  }
  EXPECT_FALSE(car->tireLost);
  EXPECT_EQ(participant.nitroAmount, 0.0f);
}

TEST_F(CarDamage, ExplodingThrowsEveryAttachedPartOffEvenOneCentredOnTheCar) {
  Load();
  CarPart& centred = *car->FindPart("mirror_l");
  centred.shape.box.centre = car->Shape().box.centre;
  CarPart& bumper = *car->FindPart("bumper_f");
  const Vector3 d = (car->Shape().box.centre - bumper.shape.box.centre).Normalized();
  car->Explode();
  for (const auto& p : car->Parts()) EXPECT_EQ(p->state, kPartFree) << p->node->name;
  const Vector3 up = car->Body().transform.Row(1);
  EXPECT_LT((centred.body.linearVelocity - up * 8.0f).Length(), 1e-5f);
  EXPECT_LT((bumper.body.linearVelocity - d * 8.0f).Length(), 1e-5f);
  ASSERT_EQ(emitter.blasts.size(), 1u);
  EXPECT_EQ(emitter.blasts[0], std::make_pair(5000.0f, 5.0f));
}

TEST_F(CarDamage, AtMostSixtyFourContactsWaitForADamageTurn) {
  Load();
  for (int frame = 0; frame < 3; ++frame) {
    car->IncomingContacts().Clear();
    for (size_t i = 0; i < Car::kIncomingContacts; ++i) car->IncomingContacts().Append(Hit({}, float(frame)));
    car->CollectContacts();
  }
  ASSERT_EQ(car->CollectedContacts().Count(), 64u);
  EXPECT_EQ(car->CollectedContacts()[63].impulse, 1.0f);  // the third frame's were not taken
  // Without a turn the pass leaves them waiting.
  car->ApplyCollisionDamage();
  EXPECT_EQ(car->CollectedContacts().Count(), 64u);
}

}  // namespace
}  // namespace vv::test

namespace vv::test {
namespace {

// The two records come from the database the first car sees, again from a
// database loaded anew, and keep what the scripts set while it stays.
TEST(DamageSettingsTables, MappedOncePerDatabase) {
  const DamageSettings savedRace = DamageSettings::Race(), savedDerby = DamageSettings::Derby();
  LoadEditedDemoDatabase({{"BodyDamageRate = float(6.0)", "BodyDamageRate = float(7.5)"}});
  Participant p;
  auto car = std::make_unique<Car>(p, CarServices{}, 0, nullptr);
  EXPECT_EQ(DamageSettings::Race().BodyDamageRate, 7.5f);
  EXPECT_EQ(DamageSettings::Derby().TireReleaseTolerance, 0.5f);
  EXPECT_EQ(DamageSettings::Race().SmokeAmountRange[1], 1.0f);
  ASSERT_TRUE(GetPropertyDb()->Table("Settings.RaceDamage")->SetFloat("EngineDamageRate", 3.0f));
  EXPECT_EQ(DamageSettings::Race().EngineDamageRate, 3.0f);  // the field is the value
  car = std::make_unique<Car>(p, CarServices{}, 0, nullptr);
  EXPECT_EQ(DamageSettings::Race().EngineDamageRate, 3.0f);
  car.reset();
  FreePropertyDb();
  LoadDemoDatabase();
  car = std::make_unique<Car>(p, CarServices{}, 0, nullptr);
  EXPECT_EQ(DamageSettings::Race().BodyDamageRate, 6.0f);
  EXPECT_EQ(DamageSettings::Race().EngineDamageRate, 25.0f);
  car.reset();
  FreePropertyDb();
  DamageSettings::Race() = savedRace;
  DamageSettings::Derby() = savedDerby;
}

}  // namespace
}  // namespace vv::test
