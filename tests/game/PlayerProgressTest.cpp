// A participant's progress on the demo loop: the car is put at points of
// the road sub-step by sub-step, and the splits, laps, race distance, wrong
// way, off track and the reset to the track follow from where it is.

#include <cmath>

#include "AiTestSupport.h"
#include "DemoTrackAi.h"
#include "FatalTrap.h"
#include "PlayerTestSupport.h"
#include "PursuitInputController.h"
#include "ai/trackdata/AiTrackSectors.h"
#include "game/flow/RaceData.h"
#include "game/GameMessages.h"
#include "game/race/TrackSectors.h"
#include "game/rules/RaceRules.h"
#include "physics/CollisionMeshWriter.h"

namespace vv::test {
namespace {


const demo::DemoTrack& Loop() {
  static const demo::DemoTrack loop = BuildDemoTrack("demo1.lua");
  return loop;
}

const std::vector<uint8_t>& LoopAiBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(demo::WriteDemoTrackAi(Loop(), out, error)) << error;
    return out;
  }();
  return bytes;
}

// The loop's ground, walls and grass as the car's track.
class LoopTrack : public FakeTrack {
 public:
  LoopTrack() {
    static const std::vector<uint8_t> bytes = [] {
      std::vector<uint8_t> out;
      std::string error;
      EXPECT_TRUE(WriteCollisionMesh(Loop().collision, CollisionWriteOptions{}, out, error)) << error;
      return out;
    }();
    mesh.LoadFromBytes(bytes.data(), bytes.size(), "loop");
    // Tarmac grips as the flat track's asphalt, the rest as its grass.
    for (int id = 0; id < demo::kDemoSurfaceCount; ++id) {
      physics[id].collisionFlags = kBodyCollision | kCameraCollision | kRayCollision;
      const bool road = id == demo::kDemoRoad || id == demo::kDemoKerb;
      surfaces[id].dynamics = road ? 0 : 1;
      surfaces[id].stiffness = road ? 0.5f : 0.75f;
    }
    world.staticMesh = &mesh;
    world.surfaceTable = physics;
  }
  const CollisionMesh* GetCollisionMesh() const override { return &mesh; }
  CollisionMesh mesh;
};

class ProgressTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    ASSERT_TRUE(ai.ai->LoadFromBytes(LoopAiBytes(), "trackai.bin"));
    const demo::DemoTrack& demoLoop = Loop();
    ai.track->resetMap = std::make_unique<ResetMap>();
    std::string error;
    ASSERT_TRUE(ai.track->resetMap->Set(demoLoop.resetTopLeft, demoLoop.resetBottomRight, demoLoop.resetCells.data(), error));
    sectorView = std::make_unique<AiTrackSectors>(*ai.ai);
    trackSectors = sectorView.get();
    Player::race.track = ai.track.get();
    Player::race.running = true;
    rules.laps = 2;
    currentRules = &rules;
    currentTrackServices = &loop;
    PlaceCar();
    player->ResetForRace();
    lap = ai.ai->lapLength;
  }
  void TearDown() override {
    currentRules = nullptr;
    trackSectors = nullptr;
    PlayerTest::TearDown();
  }

  // The car `lateral` metres right of the loop's centre line, `s` metres
  // round the lap from the start line, facing along the road (or against
  // it) and moving that way at `speed`.
  void Pose(float s, float lateral = 0.0f, bool backwards = false, float speed = 40.0f) {
    Vector3 right;
    const Vector3 centre = Loop().CentreAt(s, &right);
    Vector3 ahead{-right.z, 0.0f, right.x};
    Vector3 x = right;
    if (backwards) ahead = -ahead, x = -x;
    RigidBody& body = player->car->Body();
    body.transform.SetRow(0, x);
    body.transform.SetRow(1, {0.0f, 1.0f, 0.0f});
    body.transform.SetRow(2, ahead);
    body.SetPosition(centre + right * lateral + Vector3{0.0f, 0.5f, 0.0f});
    body.linearVelocity = ahead * speed;
  }
  // One 10 ms sub-step of the progress tracking at the next race time.
  void Step() {
    now += 10;
    queue->SetCurrentTime(now);
    player->UpdateState(loop.world, false);
  }
  // Drives from `from` to `to` metres round the lap (backwards when `to`
  // lies before `from`), `stride` metres per sub-step.
  void Drive(float from, float to, float stride = 1.0f) {
    const bool back = to < from;
    for (float s = from; back ? s >= to : s <= to; s += back ? -stride : stride) {
      Pose(s, 0.0f, back);
      Step();
    }
  }
  // The posted messages are delivered; the participant's own race events
  // reach it as the game object hands them on.
  std::vector<Message> Deliver() {
    std::vector<Message> out = TakeMessages();
    for (const Message& m : out)
      if (m.id >= 6000 && m.id < 7000 && m.argument == player->PlayerNumber()) player->HandleMessage(m);
    return out;
  }
  static std::vector<int32_t> DataOf(const std::vector<Message>& messages, int32_t id) {
    std::vector<int32_t> out;
    for (const Message& m : messages)
      if (m.id == id) out.push_back(m.data.AsInt());
    return out;
  }
  // The reset action pressed in the frame at race time `t`.
  void PressReset(int32_t t) {
    input.Hold(10, t, t + 20);
    input.SetTime(t - 20);
    player->Update(t - 20, 20);
    input.SetTime(t);
    player->Update(t, 20);
  }
  Message MakeEventFor(int32_t id, MessageData data = {}) const {
    Message m;
    m.id = id;
    m.SetCategory();
    m.argument = player->PlayerNumber();
    m.data = data;
    return m;
  }
  // The ids of the reset's own messages among these.
  static std::vector<int32_t> ResetIds(const std::vector<Message>& messages) {
    std::vector<int32_t> out;
    for (const Message& m : messages)
      if (m.id == msg::kGhostBegins || m.id == msg::kResetNow || m.id == msg::kRepair) out.push_back(m.id);
    return out;
  }
  SectorView Current() const {
    SectorView view;
    trackSectors->Describe(player->sectors[Player::kCurrentSector], view);
    return view;
  }

  LoopTrack loop;
  LoadedAi ai;
  std::unique_ptr<AiTrackSectors> sectorView;
  RaceRules rules{RulesEnvironment{}};
  int32_t now = 0;
  float lap = 0.0f;
};

TEST(PlayerProgressRules, SplitIndexLapAndContinuityWithoutDividingByZero) {
  struct Case {
    int32_t counter;
    bool reversed;
    int32_t count, index, lap;
  };
  for (const Case& c : {Case{0, false, 4, 0, 0}, Case{5, false, 4, 1, 1}, Case{0, true, 4, 2, 0},
                        Case{1, true, 4, 1, 0}, Case{4, true, 4, 2, 1}, Case{-1, false, 4, 3, 0},
                        Case{7, false, 0, 0, 0}, Case{7, true, 0, 0, 0}}) {
    EXPECT_EQ(Player::SplitIndex(c.counter, c.reversed, c.count), c.index) << c.counter << " " << c.count;
    EXPECT_EQ(Player::LapOfSplits(c.counter, c.count), c.lap) << c.counter << " " << c.count;
  }
  // A jump of more than half a lap is undone only outside the split window.
  struct Jump {
    float distance, previous, expected;
  };
  for (const Jump& j : {Jump{-950.0f, 40.0f, 50.0f}, Jump{950.0f, 20.0f, -50.0f}, Jump{600.0f, 50.0f, 600.0f},
                        Jump{420.0f, 400.0f, 420.0f}})
    EXPECT_FLOAT_EQ(Player::KeepRaceDistanceContinuous(j.distance, j.previous, 1000.0f, 0.0f, 700.0f), j.expected)
        << j.distance;
}

TEST_F(ProgressTest, TwoLapsCountEverySplitAndEveryLapWithoutJumps) {
  std::vector<Message> all;
  float previous = 0.0f;
  for (float s = -14.0f; s <= 2.0f * lap + 30.0f; s += 1.0f) {
    Pose(s);
    Step();
    if (s > -13.0f) {
      const float grew = player->raceDistance - previous;
      ASSERT_GT(grew, 0.0f) << s;
      ASSERT_LT(grew, 1.5f) << s;
    }
    previous = player->raceDistance;
    if (now % 1000 == 0)
      for (const Message& m : Deliver()) all.push_back(m);
  }
  for (const Message& m : Deliver()) all.push_back(m);
  EXPECT_NEAR(player->raceDistance, 2.0f * lap + 30.0f, 2.0f);
  EXPECT_EQ(DataOf(all, msg::kSplitCrossed), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(DataOf(all, msg::kLapDone), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(player->lap, 2);
  // Each lap ends on the start line: the first after the run up from the
  // grid, the second a whole lap (at 100 m/s) later.
  const std::vector<int32_t> lapTimes = DataOf(all, msg::kLapTime);
  ASSERT_EQ(lapTimes.size(), 2u);
  EXPECT_NEAR(lapTimes[0], (lap + 14.0f) * 10.0f, 30.0f);
  EXPECT_NEAR(lapTimes[1], lap * 10.0f, 30.0f);
  const std::vector<int32_t> last = DataOf(all, msg::kFinished);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0], lapTimes[0] + lapTimes[1]);
  // The rules read the lap's end time from the player word.
  std::vector<int32_t> lapEnds;
  for (const Message& m : all)
    if (m.id == msg::kLapDone || m.id == msg::kFinished) lapEnds.push_back(m.player);
  EXPECT_EQ(lapEnds, (std::vector<int32_t>{lapTimes[0], last[0], last[0]}));
  // The distance goes out every 500 ms of race time, the time in the
  // player word.
  std::vector<int32_t> reports;
  for (const Message& m : all)
    if (m.id == msg::kProgress) reports.push_back(m.player);
  ASSERT_GT(reports.size(), 40u);
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_EQ(reports[i] - reports[i - 1], 500);
  EXPECT_GT(player->lapDistance, 20.0f);
  EXPECT_LT(player->lapDistance, 40.0f);
}

// The pursuit driver takes the car from the grid round the loop's racing
// line: every split and lap is counted once, the distance grows smoothly,
// and the car never leaves the road.
TEST_F(ProgressTest, APursuitDriverLapsTheLoopTwice) {
  std::vector<Vector3> line;
  for (const AiSector& s : ai.ai->routes[0].sectors) line.push_back(s.racingLine);
  PursuitInputController pursuit(line);
  pursuit.car = player->car;
  player->input = &pursuit;
  const StartPoint& start = ai.track->startPoints[0];
  player->car->Teleport(start.position, start.orientation, 0.0f);
  std::vector<Car*> cars{player->car};
  std::vector<Message> all;
  float previous = 0.0f, slowest = 1e9f, widest = 0.0f;
  bool offTrack = false, wrongWay = false;
  for (int frame = 0; frame < 15000 && player->lap < 2; ++frame) {
    pursuit.SetTime(now);
    player->Update(now, 20);
    for (int i = 0; i < 2; ++i) {
      now += 10;
      queue->SetCurrentTime(now);
      player->UpdateState(loop.world, false);
      StepCars(loop.world, cars);
    }
    player->UpdateAfterStep();
    if (frame > 0) {
      ASSERT_GT(player->raceDistance - previous, -0.5f) << frame;
      ASSERT_LT(player->raceDistance - previous, 2.0f) << frame;
    }
    previous = player->raceDistance;
    offTrack = offTrack || player->offTrack;
    wrongWay = wrongWay || player->wrongWay;
    // Once away from the grid (3 m off the line).
    if (frame > 500) {
      slowest = std::min(slowest, player->horizontalSpeed);
      widest = std::max(widest, std::fabs(player->racingLineOffset));
    }
    for (const Message& m : Deliver()) all.push_back(m);
  }
  EXPECT_EQ(player->lap, 2);
  EXPECT_EQ(DataOf(all, msg::kSplitCrossed), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(DataOf(all, msg::kLapDone), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(DataOf(all, msg::kFinished).size(), 1u);
  EXPECT_TRUE(DataOf(all, msg::kResetRequest).empty());
  EXPECT_FALSE(offTrack);
  EXPECT_FALSE(wrongWay);
  EXPECT_GT(slowest, 15.0f);
  // It keeps to the racing line.
  EXPECT_LT(widest, 1.5f);
}

TEST_F(ProgressTest, AGrazingApproachCountsAndAFarOneNever) {
  const SplitPoint& split = ai.track->splitPoints[0];
  auto at = [&](float d) {
    Pose(lap * 0.25f);
    player->car->Body().SetPosition(split.position + split.normal * d);
    Step();
  };
  at(0.0005f);
  at(0.0004f);
  EXPECT_EQ(player->splitCounter, 1);
  // The next line is checked now; from more than 3 m either side of it no
  // step counts.
  const SplitPoint& next = ai.track->splitPoints[1];
  for (float d : {-3.5f, 3.5f, -3.2f}) {
    Pose(lap * 0.5f);
    player->car->Body().SetPosition(next.position + next.normal * d);
    Step();
  }
  EXPECT_EQ(player->splitCounter, 1);
}

TEST_F(ProgressTest, APongRaceTurnsRoundAfterEveryLap) {
  player->progressMode = 2;
  Drive(-14.0f, lap + 5.0f, 2.0f);
  EXPECT_EQ(player->lap, 1);
  EXPECT_TRUE(player->reversed);
  Deliver();
  // Back the other way the splits come in reverse order, and the start
  // line ends the second lap.
  Drive(lap - 1.0f, 0.0f - 5.0f, 2.0f);
  EXPECT_EQ(DataOf(Deliver(), msg::kSplitCrossed), (std::vector<int32_t>{5, 6, 7, 8}));
  EXPECT_EQ(player->lap, 2);
  EXPECT_FALSE(player->reversed);
}

TEST_F(ProgressTest, DrivingBackwardsIsTheWrongWay) {
  Drive(100.0f, 130.0f);
  EXPECT_FALSE(player->wrongWay);
  Drive(130.0f, 100.0f);
  EXPECT_TRUE(player->wrongWay);
  Drive(100.0f, 120.0f);
  EXPECT_FALSE(player->wrongWay);
}

TEST_F(ProgressTest, LeavingTheRoadIsOffTrackUntilBackInTheRange) {
  Drive(90.0f, 100.0f);
  const SectorView last = Current();
  // On the verge: roadside, but on no sector.
  Pose(101.0f, 7.5f);
  Step();
  ASSERT_TRUE(player->offTrack);
  EXPECT_EQ(player->offTrackMs, 0);
  // The range runs from the split before last to the one before the next
  // split, so it wraps round the lap's end.
  const SplitPoint* splits = ai.track->splitPoints;
  EXPECT_EQ(player->offTrackFrom, splits[2].sector);
  EXPECT_EQ(player->offTrackTo, splits[0].sector - 1);
  // The return point lies on the racing line ahead, about 100 m on.
  const float ahead = (player->offTrackReturn - last.racingLine).Length();
  EXPECT_GT(ahead, 90.0f);
  EXPECT_LT(ahead, 120.0f);
  Pose(102.0f, 7.5f);
  Step();
  EXPECT_TRUE(player->offTrack);
  Pose(103.0f, 0.0f);
  Step();
  EXPECT_FALSE(player->offTrack);

  // Over the wall the roadside bit is clear: off track ends there too (and
  // the map asks for a reset).
  Pose(104.0f, 7.5f);
  Step();
  ASSERT_TRUE(player->offTrack);
  Pose(104.0f, 20.0f);
  Step();
  EXPECT_FALSE(player->offTrack);
  EXPECT_EQ(DataOf(Deliver(), msg::kResetRequest).size(), 1u);
}

TEST_F(ProgressTest, TheOffTrackRangeEndsByDirectionAndOrder) {
  Drive(90.0f, 100.0f);
  const int32_t i = Current().index;
  struct Case {
    int32_t from, to;
    bool reversed, ends;
  };
  for (const Case& c : {Case{i - 5, i + 5, false, true}, Case{i + 5, i + 20, false, false},
                        Case{i + 20, i - 5, false, false}, Case{i + 20, i + 5, false, true},
                        Case{i + 5, i + 20, true, true}, Case{i - 10, i - 5, true, true},
                        Case{i + 20, i - 5, true, false}}) {
    player->offTrack = true;
    player->offTrackFrom = c.from;
    player->offTrackTo = c.to;
    player->reversed = c.reversed;
    Pose(100.0f);
    Step();
    EXPECT_EQ(player->offTrack, !c.ends) << c.from << ".." << c.to << (c.reversed ? " reversed" : "");
  }
}

TEST_F(ProgressTest, AResetFadesPlacesTheCarOnTheRacingLineAndLeavesAGhost) {
  Drive(40.0f, 60.0f);
  // The car's sector and the two before it allow no reset.
  const int32_t k = Current().index;
  for (int32_t j : {k, k - 1, k - 2}) ai.ai->routes[0].GetSector(j)->resetAllowed = 0;
  player->HandleMessage(MakeEventFor(msg::kResetRequest));
  ASSERT_TRUE(player->resetting);
  EXPECT_FLOAT_EQ(player->ResetFadeLevel(), 0.0f);
  for (int n = 0; n < 49; ++n) Step();
  // A second request while it runs changes nothing.
  player->HandleMessage(MakeEventFor(msg::kResetRequest));
  EXPECT_EQ(player->resetFadeMs[0], 10);
  EXPECT_TRUE(ResetIds(Deliver()).empty());
  Step();
  const std::vector<Message> placed = Deliver();
  EXPECT_EQ(ResetIds(placed), (std::vector<int32_t>{msg::kGhostBegins, msg::kResetNow}));
  EXPECT_EQ(DataOf(placed, msg::kGhostBegins), (std::vector<int32_t>{5000}));
  EXPECT_FLOAT_EQ(player->ResetFadeLevel(), 1.0f);

  // Placed at the racing line of the first sector before that allows it,
  // moving on along the road.
  const AiSector& target = *ai.ai->routes[0].GetSector(k - 3);
  EXPECT_EQ(player->sectors[Player::kCurrentSector], &target);
  const Vector3 at = player->car->Body().Position();
  const Vector3 want = target.racingLine + target.racingDirection * 0.2f;
  EXPECT_NEAR(at.x, want.x, 0.05f);
  EXPECT_NEAR(at.z, want.z, 0.05f);
  EXPECT_GT(player->car->Body().linearVelocity.Dot(target.racingDirection), 15.0f);
  ASSERT_TRUE(player->ghostActive);

  // 500 ms of fade-in.
  for (int n = 0; n < 49; ++n) Step();
  EXPECT_TRUE(player->resetting);
  Step();
  EXPECT_FALSE(player->resetting);

  // The ghost runs 5000 ms and ends only once the car overlaps no other.
  uint32_t& flags = player->car->Body().flags;
  for (int n = 0; n < 450; ++n) {
    flags |= Player::kOverlapBit;
    Step();
  }
  EXPECT_TRUE(player->ghostActive);
  Step();
  EXPECT_FALSE(player->ghostActive);
  EXPECT_EQ(flags & (Player::kGhostBit | Player::kOverlapBit), 0u);
}

// A car standing in the loop's first bend is put back on the straight
// before it, where it drives on at the reset's speed with nobody at the
// controls for three seconds without running off again (put back into the
// bend, it ran off and was reset once more within seconds).
TEST_F(ProgressTest, AResetFromABendLandsOnTheStraightBeforeIt) {
  Drive(250.0f, 300.0f);
  ASSERT_FALSE(Current().resetAllowed);
  player->car->Body().linearVelocity = {};
  player->HandleMessage(MakeEventFor(msg::kResetRequest));
  std::vector<Car*> cars{player->car};
  bool placed = false;
  int32_t again = 0;
  for (int n = 0; n < 400; ++n) {
    Step();
    StepCars(loop.world, cars);
    for (const Message& m : Deliver()) {
      if (m.id == msg::kResetRequest && placed) ++again;
      if (m.id != msg::kResetNow) continue;
      placed = true;
      const Vector3 at = player->car->Body().Position();
      EXPECT_LT(at.x, 150.0f - 40.0f) << "on the straight, well before the bend";
      EXPECT_NEAR(at.z, -100.0f, 6.0f);
    }
  }
  EXPECT_TRUE(placed);
  EXPECT_EQ(again, 0);
  EXPECT_FALSE(player->offTrack);
  EXPECT_GT(player->car->Body().linearVelocity.Length(), 5.0f);
}

// A reset puts a thrown driver back in his seat for good: the following
// frames neither take him for thrown again nor ask for another reset (the
// car kept reporting him out, and the player's car went from reset to
// reset without taking any input).
TEST_F(ProgressTest, AResetEndsTheThrownDriversFlightForGood) {
  Drive(40.0f, 60.0f);
  player->car->ejection.driverOut = true;
  player->Update(now, 20);
  ASSERT_TRUE(player->driverOut);
  player->HandleMessage(MakeEventFor(msg::kResetRequest));
  int32_t requests = 0;
  for (int n = 0; n < 300; ++n) {
    Step();
    if (n % 2) player->Update(now, 20);
    for (const Message& m : Deliver()) requests += m.id == msg::kResetRequest;
  }
  EXPECT_FALSE(player->car->ejection.driverOut);
  EXPECT_FALSE(player->driverOut);
  EXPECT_FALSE(player->resetting);
  EXPECT_EQ(requests, 0);
}

TEST_F(ProgressTest, AWreckedHunterPreyCarIsRepairedOnceOutOfSight) {
  Drive(280.0f, 300.0f);
  player->HandleMessage(MakeEventFor(msg::kResetOutOfRace));
  for (int n = 0; n < 50; ++n) Step();
  EXPECT_EQ(ResetIds(TakeMessages()), (std::vector<int32_t>{msg::kGhostBegins, msg::kResetNow, msg::kRepair}));
}

// The car's damage throws no driver out of a car that has finished: the
// rules' finish marks it, unless the rules already have the car out (a
// wreck before the line), and a restart clears it.
TEST_F(ProgressTest, TheRulesFinishMarksTheCarFinishedUnlessItIsOut) {
  rules.Begin(2, 2);
  for (const bool out : {false, true}) {
    rules.Reset();
    player->ResetForRace();
    if (out) {
      Message wreck = MakeEventFor(msg::kWrecked);
      wreck.player = 1000;
      rules.HandleMessage(wreck);
      ASSERT_TRUE(rules.FindRecord(2)->IsOut());
    }
    Message last = MakeEventFor(msg::kFinished, MessageData::Int(2000));
    last.player = 2000;
    rules.HandleMessage(last);
    player->HandleMessage(last);
    EXPECT_EQ(player->finished, !out) << out;
    EXPECT_EQ(rules.FindRecord(2)->IsFinished(), !out) << out;
    player->ResetForRace();
    EXPECT_FALSE(player->finished);
  }
}

TEST_F(ProgressTest, AComputerDriversGhostEndsAtTheNextStepOutsideDerbies) {
  player->kind = Player::kAi;
  for (int32_t rulesKind : {int32_t(GR_RACE), int32_t(GR_DERBY)}) {
    Player::race.rulesKind = rulesKind;
    player->HandleMessage(MakeEventFor(msg::kGhostBegins, MessageData::Int(5000)));
    Pose(100.0f);
    Step();
    EXPECT_EQ(player->ghostActive, rulesKind == GR_DERBY) << rulesKind;
    player->HandleMessage(MakeEventFor(msg::kGhostEnds));
  }
}

TEST_F(ProgressTest, TheManualResetWaitsFiveSecondsAndNeedsACause) {
  auto pressAt = [&](int32_t t, float speed) {
    Pose(100.0f, 0.0f, false, speed);
    PressReset(t);
    return DataOf(TakeMessages(), msg::kResetRequest).size();
  };
  EXPECT_EQ(pressAt(4000, 0.0f), 0u);
  EXPECT_EQ(pressAt(6000, 10.0f), 0u);  // too fast, on the road
  Player::race.running = false;
  EXPECT_EQ(pressAt(7000, 0.0f), 0u);
  Player::race.running = true;
  EXPECT_EQ(pressAt(8000, 0.0f), 1u);
  player->offTrack = true;
  EXPECT_EQ(pressAt(9000, 10.0f), 1u);
}

TEST_F(ProgressTest, ResetModeTwoTakesAnyStartPointWhenTheCarAllows) {
  player->resetMode = 2;
  Pose(100.0f, 0.0f, false, 0.0f);
  PressReset(6000);
  EXPECT_TRUE(DataOf(Deliver(), msg::kResetRequest).empty());
  player->resetAllowed = true;
  PressReset(7000);
  EXPECT_EQ(DataOf(Deliver(), msg::kResetRequest).size(), 1u);
  // The placement takes one of the track's start points.
  for (int n = 0; n < 50; ++n) Step();
  Deliver();
  const Vector3 at = player->car->Body().Position();
  bool onStart = false;
  for (int i = 0; i < ai.track->startPointCount; ++i) {
    const Vector3 start = ai.track->startPoints[i].position;
    onStart = onStart || (std::fabs(at.x - start.x) < 0.05f && std::fabs(at.z - start.z) < 0.05f);
  }
  EXPECT_TRUE(onStart);
  EXPECT_FALSE(player->resetAllowed);
}

TEST_F(ProgressTest, DamageIsReportedOnlyWhenItChanges) {
  Car& car = *player->car;
  std::vector<float> reported;
  for (float damage : {0.0f, 0.25f, 0.25f, 0.5f}) {
    car.totalDamage = damage;
    player->UpdateAfterStep();
    for (const Message& m : TakeMessages())
      if (m.id == msg::kDamageLevel) reported.push_back(m.data.AsFloat());
  }
  EXPECT_EQ(reported, (std::vector<float>{0.25f, 0.5f}));
  player->progressMode = 0;
  car.totalDamage = 0.75f;
  player->UpdateAfterStep();
  EXPECT_TRUE(DataOf(TakeMessages(), msg::kDamageLevel).empty());
}

TEST_F(ProgressTest, WithoutProgressNothingIsTracked) {
  player->progressMode = 0;
  Drive(-14.0f, lap * 0.3f, 2.0f);
  EXPECT_EQ(player->GetCurrentSector(), nullptr);
  EXPECT_EQ(player->splitCounter, 0);
  EXPECT_EQ(player->raceDistance, 0.0f);
  EXPECT_TRUE(TakeMessages().empty());
}

// A track without split lines (a derby arena) has no laps: the race
// distance is the route position and off track ends on any sector.
TEST_F(ProgressTest, WithoutSplitLinesTheRouteGivesTheDistance) {
  ai.track->splitPointCount = 0;
  for (int32_t mode : {1, 3}) {
    player->ResetForRace();
    player->progressMode = mode;
    Drive(200.0f, 220.0f);
    EXPECT_NEAR(player->raceDistance, player->routePosition, 1e-3f);
    EXPECT_EQ(player->splitCounter, 0);
    Pose(221.0f, 7.5f);
    Step();
    ASSERT_TRUE(player->offTrack) << mode;
    const AiSector* last = static_cast<const AiSector*>(player->sectors[Player::kLastValidSector]);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(player->offTrackReturn, last->racingLine);
    Pose(222.0f);
    Step();
    EXPECT_FALSE(player->offTrack) << mode;
  }
  EXPECT_TRUE(DataOf(TakeMessages(), msg::kSplitCrossed).empty());
  // The level load refuses laps on such a track.
  RaceTrack& track = *ai.track;
  EXPECT_FATAL(Player::RequireSplitPoints(1, "Demo Loop", 1, track),
               "Level 1 (Demo Loop): its participants count laps, but the track has no split points");
  Player::RequireSplitPoints(2, "Demo Arena", 3, track);
}

}  // namespace
}  // namespace vv::test
