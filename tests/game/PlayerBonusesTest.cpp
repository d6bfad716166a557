// Crash bonuses and nitro: the contacts of a frame go into the opponents'
// records, strong hits pay flip, rag-doll and wreck bonuses and give the
// impact messages, and nitro comes from airtime, crashes and regeneration
// within the car's capacity.

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "PlayerTestSupport.h"
#include "core/PropertyDb.h"
#include "game/flow/RaceData.h"
#include "game/race/BonusSettings.h"
#include "game/GameMessages.h"
#include "game/rules/PlayerRecord.h"
#include "game/rules/RaceRules.h"
#include "physics/CarContact.h"
#include "world/BonusTables.h"

namespace vv::test {
namespace {


// Player 2's driver thrown out of the car.
Message ThrownOut() {
  Message thrown;
  thrown.id = msg::kDriverThrownOut;
  thrown.SetCategory();
  thrown.argument = 2;
  thrown.data = MessageData::Float(5.0f);
  return thrown;
}

class BonusTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    savedBonus = BindBonusSettings();
    savedNitro = BindNitroSettings();
    PlaceCar();
    player->ResetForRace();
    for (int i = 0; i < 2; ++i) {
      opponents.push_back(std::make_unique<DemoPlayer>(3 + i));
      opponents.back()->CreateCar(nullptr, 0);
    }
    capacity = player->car->GetDrivetrain().engine.nitroStorage;
  }
  void TearDown() override {
    BindBonusSettings() = savedBonus;
    BindNitroSettings() = savedNitro;
    opponents.clear();
    gameSound = nullptr;
    currentRules = nullptr;
    PlayerTest::TearDown();
  }

  // A contact of this frame with an opponent's car (or the world), at this
  // speed and share of the blame.
  void Hit(DemoPlayer* by, float speed, float share = 1.0f) {
    CarContact c;
    c.relativeVelocity = {0.0f, 0.0f, speed};
    c.share = share;
    c.body = &player->car->Body();
    c.other = by ? &by->car->Body() : nullptr;
    player->car->IncomingContacts().Append(c);
  }
  // The frame's bonus work at race time `t`: the contacts are read and
  // cleared.
  void Bonus(int32_t t, int32_t frameMs = 20) {
    player->lastRaceTime = t;
    player->lastFrameMs = frameMs;
    player->CheckBonusesAndInput(frameMs);
    player->car->IncomingContacts().Clear();
  }
  void TurnOver(bool over) {
    Matrix4& m = player->car->Body().transform;
    m.SetRow(1, {0.0f, over ? -1.0f : 1.0f, 0.0f});
  }
  // (id, argument, data) of the race events posted since the last call
  // (but the hardest contact's).
  std::vector<std::array<int32_t, 3>> Events() {
    std::vector<std::array<int32_t, 3>> out;
    for (const Message& m : TakeMessages())
      if (m.id >= 6000 && m.id < 7000 && m.id != msg::kHardestContact) out.push_back({m.id, m.argument, m.data.AsInt()});
    return out;
  }

  BonusSettings savedBonus;
  NitroSettings savedNitro;
  std::vector<std::unique_ptr<DemoPlayer>> opponents;
  float capacity = 0.0f;
};

TEST_F(BonusTest, AFlipPaysItsCauseAndTheHitsJustBefore) {
  BonusSettings& b = BindBonusSettings();
  b.FlipMinCrashVelocity = 5.0f;
  b.FlipContactThreshold = 3000;
  b.WhammoCrashVelocity1 = 1e9f;  // no impact messages here
  struct Case {
    int32_t piggyback;
    std::vector<std::array<int32_t, 3>> paid;
  };
  for (const Case& c : {Case{100, {{msg::kFlipBonus, 3, 2}, {msg::kFlipBonus, 4, 2}}}, Case{99, {{msg::kFlipBonus, 4, 2}}}}) {
    player->ResetForRace();
    TurnOver(false);
    Events();
    b.FlipPiggybagThreshold = c.piggyback;
    Hit(opponents[0].get(), 10.0f);
    Bonus(1000);
    Hit(opponents[1].get(), 10.0f);
    Bonus(1100);
    EXPECT_EQ(player->flipIndex, 3);
    TurnOver(true);
    Bonus(1200);
    EXPECT_EQ(Events(), c.paid) << c.piggyback;
    EXPECT_EQ(player->flipIndex, -1);
    // Once paid, turning back and over again pays nothing more.
    TurnOver(false);
    Bonus(1300);
    TurnOver(true);
    Bonus(1400);
    EXPECT_TRUE(Events().empty());
  }
  // A flip long after the last hit pays nothing and forgets the hitter.
  player->ResetForRace();
  TurnOver(false);
  Hit(opponents[0].get(), 10.0f);
  Bonus(1000);
  TurnOver(true);
  Bonus(4100);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(player->flipIndex, -1);
}

TEST_F(BonusTest, HitsGiveTheImpactMessageOfTheirStrength) {
  BonusSettings& b = BindBonusSettings();
  b.WhammoCrashVelocity1 = 8.0f;
  b.PowerHitCrashVelocity1 = 15.0f;
  b.BlastOutCrashVelocity1 = 25.0f;
  struct Case {
    float speed, share;
    int32_t id;
  };
  auto hud = std::make_unique<RecordingHud>();
  RecordingHud& shown = *hud;
  player->hud = std::move(hud);
  // The opponent's share of the blame is 2 - this car's.
  for (const Case& c : {Case{7.0f, 1.0f, 0}, Case{8.0f, 1.0f, msg::kWhammo}, Case{10.0f, 0.5f, msg::kPowerHit},
                        Case{12.5f, 0.0f, msg::kBlastOut}, Case{30.0f, 2.0f, 0}}) {
    Hit(opponents[1].get(), c.speed, c.share);
    Bonus(1000);
    const auto events = Events();
    if (c.id == 0) {
      EXPECT_TRUE(events.empty()) << c.speed;
    } else {
      ASSERT_EQ(events.size(), 1u) << c.speed;
      EXPECT_EQ(events[0], (std::array<int32_t, 3>{c.id, 2, 4})) << c.speed;
    }
  }
  // The damage meter shows the opponent of every hit, shaken by the hit's
  // share of a blast-out.
  const std::vector<std::pair<int32_t, float>> targets{{4, 7.0f / 25}, {4, 8.0f / 25}, {4, 15.0f / 25}, {4, 1.0f}};
  ASSERT_EQ(shown.targets.size(), targets.size());
  for (size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(shown.targets[i].first, targets[i].first);
    EXPECT_FLOAT_EQ(shown.targets[i].second, targets[i].second);
  }
}

TEST_F(BonusTest, DerbyContactEpisodesEndAfterAGapOrALongPush) {
  // Frames of 20 ms from 0 on, touching the opponent in those `touching`
  // names; the frames in which a contact episode began.
  auto episodes = [&](int frames, const std::function<bool(int)>& touching) {
    std::vector<int> began;
    for (int f = 0; f < frames; ++f) {
      if (touching(f)) Hit(opponents[0].get(), 1.0f);
      Bonus(20 * f);
      for (const Message& m : TakeMessages())
        if (m.id == msg::kContactBegins && m.data.AsInt() == 3) {
          began.push_back(f);
          EXPECT_EQ(m.player, 20 * f);  // the rules time the contact by it
        }
    }
    return began;
  };
  player->progressMode = 3;
  // Touches at 0-100 ms, then again after a gap of 200 ms and of 220 ms.
  const std::set<int> touches{0, 5, 15, 27};
  EXPECT_EQ(episodes(30, [&](int f) { return touches.count(f) > 0; }), (std::vector<int>{0, 27}));
  // A push of more than 500 ms is a new episode as well.
  player->ResetForRace();
  EXPECT_EQ(episodes(40, [](int) { return true; }), (std::vector<int>{0, 26}));
  // Outside derbies no episode is posted.
  player->progressMode = 1;
  player->ResetForRace();
  EXPECT_TRUE(episodes(3, [](int) { return true; }).empty());
}

TEST_F(BonusTest, TheDriverThrownOutPaysTheLastHitterAndGainsNitro) {
  BonusSettings& b = BindBonusSettings();
  b.RagdollMinCrashVelocity = 5.0f;
  b.RagdollContactThreshold = 3000;
  b.RagdollPiggybagThreshold = 500;
  b.WhammoCrashVelocity1 = 1e9f;
  BindNitroSettings().RagdollingGain = 25.0f;
  Hit(opponents[0].get(), 10.0f);
  Bonus(1000);
  Hit(opponents[1].get(), 10.0f);
  Bonus(1800);
  Events();
  player->nitroAmount = 0.0f;
  player->HandleMessage(ThrownOut());
  EXPECT_EQ(Events(), (std::vector<std::array<int32_t, 3>>{{msg::kRagdollBonus, 4, 2}}));
  EXPECT_FLOAT_EQ(player->nitroAmount, std::min(25.0f, capacity));
}

TEST_F(BonusTest, NitroStaysWithinTheCarsCapacity) {
  NitroSettings& n = BindNitroSettings();
  n = NitroSettings{};
  n.CarCrashMinVel = 5.0f;
  n.CarCrashMaxVel = 10.0f;
  n.CarCrashGain = capacity * 100.0f;
  ParticipantSounds sound;
  gameSound = &sound;
  player->nitroAmount = capacity - 1.0f;
  Hit(opponents[0].get(), 20.0f);
  Bonus(1000);
  EXPECT_FLOAT_EQ(player->nitroAmount, capacity);
  EXPECT_FLOAT_EQ(player->nitroFraction, 1.0f);
  EXPECT_TRUE(sound.gains.empty());  // full: no gain sound
  // A hit at the minimum pays nothing; more pays up to the full share.
  player->nitroAmount = 0.0f;
  n.CarCrashGain = 1.0f;
  Hit(opponents[0].get(), 5.0f);
  Bonus(1020);
  EXPECT_FLOAT_EQ(player->nitroAmount, 0.0f);
  Hit(opponents[0].get(), 10.0f);
  Bonus(1040);
  EXPECT_NEAR(player->nitroAmount, 0.5f * 0.09f, 1e-5f);
  ASSERT_EQ(sound.gains.size(), 0u);  // 0.045 is too little to hear
  Hit(opponents[0].get(), 40.0f);
  Bonus(1060);
  EXPECT_NEAR(player->nitroAmount, 0.045f + 0.09f, 1e-5f);
  EXPECT_EQ(sound.gains, (std::vector<std::pair<int32_t, int32_t>>{{2, 500}}));
  // Nitro off: nothing is gained.
  player->nitroEnabled = false;
  Hit(opponents[0].get(), 40.0f);
  Bonus(1080);
  EXPECT_NEAR(player->nitroAmount, 0.135f, 1e-5f);
}

TEST_F(BonusTest, TrackObjectsPayByTheirBonusTypesPrice) {
  NitroSettings& n = BindNitroSettings();
  n = NitroSettings{};
  n.ObjectBonusFactor = 2.0f;
  const BonusTables saved = bonusTables;
  bonusTables.price[2] = 0.5f;
  player->car->contactCounters[2] = 3;
  Bonus(1000);
  EXPECT_FLOAT_EQ(player->nitroAmount, 3.0f);
  EXPECT_EQ(player->objectHits, 3);
  EXPECT_EQ(player->car->contactCounters[2], 0);
  bonusTables = saved;
}

TEST_F(BonusTest, AirtimePaysOnlyBeyondTheTolerance) {
  NitroSettings& n = BindNitroSettings();
  n = NitroSettings{};
  n.AirtimeTolerance = 50;
  n.AirtimeRate = 1.0f;
  // Lifted: no wheel and no contact touches anything.
  player->car->Body().SetPosition({0.0f, 50.0f, -100.0f});
  for (int i = 0; i < 4; ++i) player->car->Wheel(i).contact = 0;
  std::vector<float> nitro;
  std::vector<size_t> marked;
  for (int frame = 0; frame < 5; ++frame) {
    Bonus(1000 + 20 * frame);
    nitro.push_back(player->nitroAmount);
    for (const auto& e : Events())
      if (e[0] == msg::kAirtime) marked.push_back(size_t(frame));
  }
  // 20, 40, 60 (10 beyond), 80, 100 ms without contact.
  EXPECT_EQ(marked, (std::vector<size_t>{2}));
  EXPECT_NEAR(nitro[1], 0.0f, 1e-6f);
  EXPECT_NEAR(nitro[2], 0.010f, 1e-6f);
  EXPECT_NEAR(nitro[4], 0.050f, 1e-6f);
  // A touch of the world ends it.
  Hit(nullptr, 1.0f);
  Bonus(1200);
  EXPECT_EQ(player->noContactMs, 0);
}

TEST_F(BonusTest, RegenerationGrowsWithThePositionAfterFiveSeconds) {
  NitroSettings& n = BindNitroSettings();
  n = NitroSettings{};
  n.RegenerationRate = 1.0f;
  n.RegenerationRateTest = 0.5f;
  RaceRules rules{RulesEnvironment{}};
  rules.Begin(4, 2);
  currentRules = &rules;
  rules.FindRecord(2)->position = 3;
  Bonus(5000);
  EXPECT_FLOAT_EQ(player->nitroAmount, 0.0f);
  Bonus(5020);
  EXPECT_NEAR(player->nitroAmount, 3.0f * 20.0f * 0.001f, 1e-6f);
  // Not while the driver burns nitro.
  player->nitro = 0.5f;
  Bonus(5040);
  EXPECT_NEAR(player->nitroAmount, 0.06f, 1e-6f);
  player->nitro = 0.0f;
  Player::race.rulesKind = GR_TEST;
  Bonus(5060);
  EXPECT_NEAR(player->nitroAmount, 0.06f + 0.01f, 1e-6f);
}

}  // namespace
}  // namespace vv::test

namespace vv::test {
namespace {

// Two cars on the flat track, the player's driving into the other's side:
// the physics' contacts reach both records.
TEST_F(BonusTest, ARealCrashIsRecordedOnBothSides) {
  BindBonusSettings().WhammoCrashVelocity1 = 2.0f;
  DemoPlayer& other = *opponents[0];
  other.car->SetInWorld(true);
  other.car->Teleport({0.0f, 0.0f, -88.0f}, Heading(1.5707963f), 0.0f);
  player->car->Teleport({0.0f, 0.0f, -100.0f}, Heading(0.0f), 15.0f);
  other.ResetForRace();
  std::vector<Car*> cars{player->car, other.car};
  std::vector<Message> all;
  for (int32_t t = 0; t < 2000; t += 20) {
    for (Player* p : {static_cast<Player*>(player.get()), static_cast<Player*>(&other)}) p->Update(t, 20);
    for (int i = 0; i < 2; ++i) {
      player->UpdateState(track.world, false);
      other.UpdateState(track.world, false);
      StepCars(track.world, cars);
    }
    player->UpdateAfterStep();
    other.UpdateAfterStep();
    for (const Message& m : TakeMessages()) all.push_back(m);
  }
  EXPECT_GT(player->opponents[2].lastContactMs, 0);
  EXPECT_GT(other.opponents[1].lastContactMs, 0);
  // The rammer's HUD shows the hit on the car it struck; the struck car
  // holds the rammer as the cause of a flip or a thrown-out driver.
  bool shown = false;
  for (const Message& m : all)
    shown = shown || (m.argument == 2 && m.data.AsInt() == 3 && m.id >= msg::kWhammo && m.id <= msg::kBlastOut);
  EXPECT_TRUE(shown);
  EXPECT_EQ(other.flipIndex, 1);
  EXPECT_EQ(player->flipIndex, -1);
  other.car->SetInWorld(false);
}

// Each race's players read the nitro and bonus tables of the database
// loaded then, not the ones of the first race in the process; a database
// without a table brings its defaults back.
TEST_F(PlayerTest, EachRaceReadsTheNitroAndBonusTablesOfItsOwnDatabase) {
  const std::string demo = DemoDatabaseSource();
  const auto with = [&demo](std::initializer_list<std::pair<std::string, std::string>> edits) {
    std::string text = demo;
    for (const auto& [from, to] : edits) {
      const size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
  };
  struct Case {
    std::string source;
    float thrownGain, whammo;
  } cases[] = {
      {demo, 25.0f, 8.0f},
      {with({{"RagdollingGain = float(25)", "RagdollingGain = float(12)"},
             {"WhammoCrashVelocity1 = float(8)", "WhammoCrashVelocity1 = float(11)"}}),
       12.0f, 11.0f},
      {with({{"Nitro = {\n    RagdollingGain", "NitroOther = {\n    RagdollingGain"},
             {"Bonus = {\n    FlipMinCrashVelocity", "BonusOther = {\n    FlipMinCrashVelocity"}}),
       0.0f, BonusSettings{}.WhammoCrashVelocity1},
      {demo, 25.0f, 8.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thrownGain);
    player.reset();
    FreePropertyDb();
    LoadDbSource(c.source.c_str());
    player = std::make_unique<DemoPlayer>(2);
    player->input = &input;
    PlaceCar();
    player->ResetForRace();
    player->nitroAmount = 0.0f;
    player->HandleMessage(ThrownOut());
    EXPECT_FLOAT_EQ(player->nitroAmount, std::min(c.thrownGain, player->car->GetDrivetrain().engine.nitroStorage));
    EXPECT_FLOAT_EQ(BonusSettingsInForce().WhammoCrashVelocity1, c.whammo);
  }
}

}  // namespace
}  // namespace vv::test
