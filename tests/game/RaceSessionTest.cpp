// The race session on the demo loop: the frame's order, the clock and the
// start, pausing and restarts, the deferred car work, the level load and
// the determinism of a race of eight scripted cars.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FatalTrap.h"
#include "QuietGameCameras.h"
#include "QuietGameSound.h"
#include "RaceHarness.h"
#include "RecordingController.h"
#include "game/GameCameras.h"
#include "game/GameMessages.h"
#include "game/GameSound.h"
#include "game/flow/RaceData.h"
#include "game/race/LocalRaceSession.h"
#include "car/RaceStepObserver.h"
#include "physics/BodyShape.h"
#include "physics/CarContact.h"
#include "TestPaths.h"

namespace vv {
namespace {

using test::RaceHarness;
using test::ScriptedPlayer;

// Writes each participant's sub-step work into one shared trace, with the
// first car's clock where it matters.
struct Trace {
  std::vector<std::string> steps;
  std::vector<int32_t> overrideAtState;  // per UpdateState of player 1
  std::vector<int> parity[8];            // per frame and player
  int updates = 0;
};

class TracingPlayer : public ScriptedPlayer {
 public:
  TracingPlayer(int32_t number, Trace& trace) : ScriptedPlayer(number), trace_(trace) {}
  void Update(int32_t raceTime, int32_t frameMs) override {
    ++trace_.updates;
    ScriptedPlayer::Update(raceTime, frameMs);
  }
  void UpdateState(PhysicsWorld& world, bool parity) override {
    Note("UpdateState");
    trace_.parity[playerNumber - 1].push_back(parity);
    if (playerNumber == 1) trace_.overrideAtState.push_back(overrideBits);
    ScriptedPlayer::UpdateState(world, parity);
  }
  void UpdateLanes(PhysicsWorld&, bool) override { Note("UpdateLanes"); }
  void StepDriving(PhysicsWorld&, bool) override { Note("StepDriving"); }
  void StepControls(PhysicsWorld&, bool) override { Note("StepControls"); }

 private:
  void Note(const char* what) {
    trace_.steps.push_back("P" + std::to_string(playerNumber) + "." + what + "@" + std::to_string(car->clockMs));
  }
  Trace& trace_;
};

Trace* cameraTrace = nullptr;

// Notes the cars' and the world's steps as the session reports them.
class TracingStepObserver : public RaceStepObserver {
 public:
  explicit TracingStepObserver(Trace& trace) : trace_(trace) {}
  void Begin(Step step) override { trace_.steps.push_back(step == kCars ? "cars[" : "world["); }
  void End(Step step) override { trace_.steps.push_back(step == kCars ? "]cars" : "]world"); }

 private:
  Trace& trace_;
};

class TracingCameras : public test::QuietGameCameras {
 public:
  void Update(float seconds) override {
    if (cameraTrace) cameraTrace->steps.push_back("cameras " + std::to_string(int(seconds * 1000.0f + 0.5f)));
  }
  void ApplyPlayerViews() override { ++applied; }
  static inline int applied = 0;
};

class RaceSessionTest : public ::testing::Test {
 protected:
  void Make(int participants, bool tracing = false) {
    harness = std::make_unique<RaceHarness>(VELVANE_DEMO_ARCHIVE, participants,
                                            [&](int32_t n) -> std::unique_ptr<ScriptedPlayer> {
                                              if (tracing) return std::make_unique<TracingPlayer>(n, trace);
                                              return std::make_unique<ScriptedPlayer>(n);
                                            });
    harness->Load();
  }
  void TearDown() override {
    harness.reset();
    GameCameras::Release();
    GameCameras::Install(nullptr);
    cameraTrace = nullptr;
  }
  LocalRaceSession& Session() { return *harness->session; }
  int Count(int32_t id) {
    const std::vector<int32_t> ids = harness->TakeMessageIds();
    return int(std::count(ids.begin(), ids.end(), id));
  }

  Trace trace;
  std::unique_ptr<RaceHarness> harness;
};

// Each sub-step runs the four participant passes over all participants,
// then the cars and the world (the cars' clocks move on), then the cameras;
// two frames of 25 ms run 2 and then 3 sub-steps (the rest carried). A step
// observer hears of the cars' step and the world's inside it.
TEST_F(RaceSessionTest, AFrameRunsEachPassOverAllParticipantsThenCarsWorldAndCameras) {
  GameCameras::Install<TracingCameras>();
  GameCameras::Acquire();
  Make(3, true);
  TracingStepObserver observer(trace);
  Session().stepObserver = &observer;
  harness->StartRace();
  harness->Frame(10);
  trace.steps.clear();
  cameraTrace = &trace;
  harness->Frame(25);
  const std::vector<std::string> subStep = {
      "P1.UpdateState@-3000", "P2.UpdateState@-3000", "P3.UpdateState@-3000", "P1.UpdateLanes@-3000",
      "P2.UpdateLanes@-3000", "P3.UpdateLanes@-3000", "P1.StepDriving@-3000", "P2.StepDriving@-3000",
      "P3.StepDriving@-3000", "P1.StepControls@-3000", "P2.StepControls@-3000", "P3.StepControls@-3000",
      "cars[", "world[", "]world", "]cars", "cameras 10"};
  ASSERT_EQ(trace.steps.size(), 2 * subStep.size());
  EXPECT_EQ(std::vector<std::string>(trace.steps.begin(), trace.steps.begin() + 17), subStep);
  EXPECT_EQ(trace.steps[17], "P1.UpdateState@-2990");
  trace.steps.clear();
  harness->Frame(25);
  EXPECT_EQ(trace.steps.size(), 3 * subStep.size());
  EXPECT_EQ(trace.steps.back(), "cameras 10");
  trace.steps.clear();
  harness->Frame(0);
  EXPECT_TRUE(trace.steps.empty());
  EXPECT_GT(TracingCameras::applied, 0);
  Session().stepObserver = nullptr;
}

// Until the session is ready and 10 frames have run the clock stands at
// -3000; the start signal 2012 comes once, in the frame that passes 0, and
// never once the race is over.
TEST_F(RaceSessionTest, TheClockHoldsUntilReadyAndTheStartSignalComesOnce) {
  Make(1);
  harness->Send(msg::kRaceStart, 0);
  for (int i = 0; i < 30; ++i) harness->Frame();
  EXPECT_EQ(Session().raceTime, -3000);
  EXPECT_FALSE(Session().running);
  harness->StartRace();
  for (int i = 1; i < 10; ++i) harness->Frame();
  EXPECT_EQ(Session().raceTime, -3000);
  harness->Frame();
  EXPECT_TRUE(Session().running);
  EXPECT_EQ(Session().raceTime, -2990);
  harness->TakeMessageIds();
  for (int i = 0; i < 299; ++i) harness->Frame();
  EXPECT_EQ(Session().raceTime, 0);
  EXPECT_EQ(Count(2012), 0);
  harness->Frame();
  EXPECT_EQ(Count(2012), 1);
  for (int i = 0; i < 50; ++i) harness->Frame();
  EXPECT_EQ(Count(2012), 0);
  // Over: a new countdown passes 0 without a signal.
  harness->Send(2013, 0);
  harness->Send(msg::kCountdownStart, 50);
  for (int i = 0; i < 20; ++i) harness->Frame();
  EXPECT_GT(Session().raceTime, 0);
  EXPECT_EQ(Count(2012), 0);
}

// The cars go in the very sub-step whose end reaches 0.
TEST_F(RaceSessionTest, CarsAreReleasedInTheSubStepOfTheStartSignal) {
  const struct {
    int32_t countdown;
    std::vector<int32_t> overrides;  // player 1's bits at each UpdateState of the frame
  } cases[] = {{5, {0, 0}}, {15, {3, 0}}};
  for (const auto& c : cases) {
    trace = Trace{};
    Make(1, true);
    harness->StartRace(c.countdown);
    for (int i = 0; i < 9; ++i) harness->Frame(10);
    trace.overrideAtState.clear();
    harness->Frame(20);
    EXPECT_EQ(trace.overrideAtState, c.overrides) << c.countdown;
    EXPECT_TRUE(Session().goPassed);
    harness.reset();
  }
}

// The first frame after a start gives every participant parity 0; then
// participants of even and odd places alternate.
TEST_F(RaceSessionTest, ParityIsZeroInTheFirstFrameThenAlternates) {
  Make(3, true);
  harness->StartRace();
  for (int i = 0; i < 3; ++i) harness->Frame();
  EXPECT_EQ(trace.parity[0], (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(trace.parity[1], (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(trace.parity[2], (std::vector<int>{0, 1, 0}));
}

// Paused, nothing moves; single focus on nobody runs no participant; a
// restart that keeps the clock starts at 0 and sends no 3009, a race start
// sends it.
TEST_F(RaceSessionTest, PauseFocusAndRestart) {
  Make(2, true);
  harness->StartRace();
  EXPECT_EQ(Count(3009), 1);
  for (int i = 0; i < 20; ++i) harness->Frame();
  const int32_t clock = Session().raceTime, frames = Session().FrameCounter();
  const int updates = trace.updates;
  harness->Send(msg::kPause, 0);
  for (int i = 0; i < 5; ++i) harness->Frame();
  EXPECT_EQ(Session().raceTime, clock);
  EXPECT_EQ(Session().FrameCounter(), frames);
  EXPECT_EQ(trace.updates, updates);
  harness->Send(msg::kResume, 0);
  harness->Frame();
  EXPECT_EQ(Session().raceTime, clock + 10);

  Session().singleFocus = true;
  EXPECT_EQ(Session().GetParticipantCount(), 0);
  harness->Frame();
  EXPECT_EQ(trace.updates, updates + 2);
  Session().SetFocusParticipant(2);
  EXPECT_EQ(Session().GetParticipant(0), harness->players[1].get());
  EXPECT_FALSE(harness->players[0]->car->InWorld());
  harness->Frame();
  EXPECT_EQ(trace.updates, updates + 3);
  Session().singleFocus = false;

  harness->TakeMessageIds();
  harness->Send(2002, 0);
  EXPECT_EQ(Session().raceTime, 0);
  EXPECT_TRUE(Session().ready);
  EXPECT_EQ(Count(3009), 0);
}

// Contact work before deformation, a local human first (not in split
// screen), two cars a frame; a full ring drops the entry at its other end.
TEST_F(RaceSessionTest, DeferredCarWork) {
  Make(4);
  harness->StartRace();
  auto& p = harness->players;
  for (int i = 0; i < 3; ++i) p[size_t(i)]->kind = Player::kAi;  // player 4 is the local human
  for (auto& q : p) {
    q->car->IncomingContacts().Clear();
    q->car->CollectedContacts().Clear();
  }
  for (int i = 1; i < 4; ++i) p[size_t(i)]->car->IncomingContacts().Append(CarContact{});
  p[0]->car->crashMoved = true;
  RaceSession& s = Session();
  s.ScheduleCarWork();
  EXPECT_TRUE(p[3]->car->damageTurn);
  EXPECT_TRUE(p[1]->car->damageTurn);
  EXPECT_FALSE(p[2]->car->damageTurn);
  EXPECT_EQ(s.ContactQueue(), (std::vector<Player*>{p[2].get()}));
  EXPECT_EQ(s.DeformQueue(), (std::vector<Player*>{p[0].get()}));
  for (auto& q : p) q->car->IncomingContacts().Clear();
  s.ScheduleCarWork();
  EXPECT_TRUE(p[2]->car->damageTurn);
  EXPECT_FALSE(p[0]->car->boxTurn);
  s.ScheduleCarWork();
  EXPECT_TRUE(p[0]->car->boxTurn);
  EXPECT_FALSE(p[0]->car->boxTurnQueued);

  // Split screen: every participant to the back.
  Player::race.gameMode = GM_SPLITSCREEN;
  s.QueueContactWork(*p[1]);
  s.QueueContactWork(*p[3]);
  EXPECT_EQ(s.ContactQueue(), (std::vector<Player*>{p[1].get(), p[3].get()}));
  Player::race.gameMode = 0;
  s.ScheduleCarWork();

  std::vector<std::unique_ptr<Player>> many;
  for (int i = 0; i < 9; ++i) {
    many.push_back(std::make_unique<Player>(10 + i));
    many.back()->kind = Player::kAi;
    s.QueueContactWork(*many.back());
  }
  std::vector<Player*> queued = s.ContactQueue();
  ASSERT_EQ(queued.size(), 8u);
  EXPECT_EQ(queued.front(), many[1].get());
  EXPECT_EQ(queued.back(), many[8].get());
  s.QueueContactWork(*p[3]);  // a local human at the front drops the back
  queued = s.ContactQueue();
  EXPECT_EQ(queued.front(), p[3].get());
  EXPECT_EQ(queued.back(), many[7].get());
}

// A track without start points would divide the placement by zero: the
// level is refused by name.
TEST_F(RaceSessionTest, ALevelWithoutStartPointsIsRefused) {
  class NoStartPoints : public test::StartPointsOnlyAi {
   public:
    void LoadTrackData(RaceTrack& track) override { track.startPointCount = 0; }
  };
  harness = std::make_unique<RaceHarness>(VELVANE_DEMO_ARCHIVE, 1);
  GameAiDrivers::Release();
  GameAiDrivers::Install<NoStartPoints>();
  GameAiDrivers::Acquire();
  EXPECT_FATAL(harness->Load(), "Level 1 (Demo Loop): the track has no start points");
}

// The level load binds the track to the session's world, makes every car
// and the start places them on their start points.
TEST_F(RaceSessionTest, TheLevelLoadMakesTheCarsAndTheStartPlacesThem) {
  Make(3);
  RaceTrack* track = Session().Track();
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->physicsWorld, &Session().World());
  EXPECT_EQ(Session().World().staticMesh, track->collisionMesh.get());
  EXPECT_TRUE(Session().Handicaps().loaded);
  EXPECT_EQ(Player::race.track, track);
  harness->StartRace();
  for (int i = 0; i < 11; ++i) harness->Frame();
  // The computer drivers hear of the race every frame.
  const GameAiDrivers::RaceState& told = test::StartPointsOnlyAi::last;
  EXPECT_EQ(told.clock, -2990);  // the eleventh frame starts 10 ms into the countdown
  EXPECT_TRUE(told.running && Player::race.running);
  EXPECT_EQ(told.reference, harness->players[0].get());
  EXPECT_EQ(told.first, harness->players[0].get());
  EXPECT_FLOAT_EQ(told.slideFrictionScale, 1.0f);
  for (int i = 0; i < 3; ++i) {
    Car* car = harness->players[size_t(i)]->car;
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(car->InWorld());
    const Vector3 at = car->Body().transform.Translation(), start = track->startPoints[i].position;
    EXPECT_NEAR(at.x, start.x, 0.01f) << i;
    EXPECT_NEAR(at.z, start.z, 0.01f) << i;
  }
}

// The player at this machine feels his car through his wheel every 20 ms of
// frames; a participant driven from elsewhere does not, even with a device.
TEST_F(RaceSessionTest, OnlyTheLocalPlayersWheelsGetForces) {
  Make(2);
  test::RecordingController wheel, other;
  harness->players[0]->input = &wheel;
  harness->players[1]->input = &other;
  harness->players[1]->kind = Player::kRemote;
  harness->StartRace();
  harness->players[0]->car->driver.inCar = true;  // the demo body has no driver of its own
  harness->Frame(10);
  EXPECT_TRUE(wheel.calls.empty());  // half a tick gathered
  harness->Frame(10);
  EXPECT_FALSE(wheel.Of("SetSpring").empty());
  const size_t afterTick = wheel.calls.size();
  for (int i = 0; i < 8; ++i) harness->Frame(10);
  EXPECT_GT(wheel.calls.size(), afterTick);
  EXPECT_TRUE(other.calls.empty());
}

// Eight cars on scripted input, run twice: the same bits every frame.
TEST_F(RaceSessionTest, EightScriptedCarsRaceTheSameTwice) {
  std::vector<uint64_t> runs[2];
  for (auto& run : runs) {
    Make(8);
    for (auto& p : harness->players) {
      const int32_t n = p->playerNumber;
      p->controller.Axis(1, 0, 100000, 1.0f);
      p->controller.Axis(0, 1000 + 100 * n, 1600 + 100 * n, (n % 2 ? 0.6f : -0.6f));
    }
    harness->StartRace(200);
    for (int i = 0; i < 400; ++i) harness->Frame();
    run = harness->hashes;
    const Vector3 moved = harness->players[0]->car->Body().transform.Translation() - Session().Track()->startPoints[0].position;
    EXPECT_GT(moved.LengthSquared(), 100.0f);
    harness.reset();
  }
  EXPECT_EQ(runs[0], runs[1]);
}

// What the race asks of the collision sounds, in order.
class CollisionSoundLog : public test::QuietGameSound {
 public:
  void LoadCollisionSounds(bool stuntEvent) override { calls.push_back(stuntEvent ? "load stunt" : "load"); }
  void ResetCollisionSounds() override { calls.push_back("reset"); }
  void FreeCollisionSounds() override { calls.push_back("free"); }
  void OnImpact(const ImpactEvent& impact) override { impacts.push_back(impact); }

  std::vector<std::string> calls;
  std::vector<ImpactEvent> impacts;
};

struct InstalledSound {
  explicit InstalledSound(GameSound& sound) { gameSound = &sound; }
  ~InstalledSound() { gameSound = nullptr; }
};

TEST_F(RaceSessionTest, TheLevelLoadStartAndUnloadReachTheCollisionSounds) {
  CollisionSoundLog sound;
  InstalledSound installed(sound);
  Make(2);
  EXPECT_EQ(sound.calls, (std::vector<std::string>{"load"}));
  harness->StartRace();
  harness->Frame();
  EXPECT_EQ(sound.calls, (std::vector<std::string>{"load", "reset"}));
  harness.reset();
  EXPECT_EQ(sound.calls, (std::vector<std::string>{"load", "reset", "free"}));
}

// Two bodies meeting in the session's world are heard from 3 m/s up, with
// their sound types; a softer touch is not.
TEST(RaceSessionSound, AHardImpactInTheRacesWorldReachesTheCollisionSounds) {
  const struct {
    float speed;
    size_t heard;
  } cases[] = {{5.0f, 1}, {2.0f, 0}};
  for (const auto& c : cases) {
    CollisionSoundLog sound;
    InstalledSound installed(sound);
    LocalRaceSession session;
    BodyShape shape;
    shape.box.halfExtents = {0.5f, 0.5f, 0.5f};
    shape.SetUnitInertia(BodyShape::BoxUnitInertia(shape.box.halfExtents));
    RigidBody bodies[2];
    for (int i = 0; i < 2; ++i) {
      RigidBody& body = bodies[i];
      body.shape = &shape;
      body.mass = body.inverseMass = 1.0f;
      body.SetPosition({i == 0 ? -1.2f : 0.0f, 0.0f, 0.0f});
      body.proxy.category = body.proxy.collideMask = 1;
      body.impactTag = i + 1;  // car, barrier
      session.World().AddBody(body);
      session.World().EnableBody(body);
    }
    bodies[0].flags |= kBodyNotifyPairImpacts;
    bodies[0].linearVelocity = {c.speed, 0.0f, 0.0f};
    for (int step = 0; step < 50; ++step) session.World().Step(0.01f);
    for (RigidBody& body : bodies) session.World().RemoveBody(body);
    ASSERT_EQ(sound.impacts.size(), c.heard) << c.speed;
    if (c.heard == 0) continue;
    EXPECT_NEAR(sound.impacts[0].strength, c.speed, 0.01f);
    EXPECT_EQ(std::min(sound.impacts[0].tag1, sound.impacts[0].tag2), 1);
    EXPECT_EQ(std::max(sound.impacts[0].tag1, sound.impacts[0].tag2), 2);
  }
}

}  // namespace
}  // namespace vv
