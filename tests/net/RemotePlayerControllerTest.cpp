#include <gtest/gtest.h>

#include <vector>

#include "core/LittleEndian.h"
#include "core/MessageQueue.h"
#include "game/GameMessages.h"
#include "game/flow/RaceData.h"
#include "net/race/RemotePlayerController.h"
#include "net/race/RemotePlayerLink.h"

namespace vv {
namespace {

using PeerState = RemotePlayerLink::PeerState;
using Record = RemotePlayerController::Record;

class FakeLink : public RemotePlayerLink {
 public:
  PeerState state = PeerState::kLive;
  PeerState Lookup(int32_t) const override { return state; }
  int32_t StartGridSlots() const override { return 4; }
  bool StartGridSlot(int32_t, Vector3&, Matrix4&) const override { return true; }
  PhysicsWorld* World() const override { return nullptr; }
};

// The controller with its car work recorded instead of done.
class RecordingController : public RemotePlayerController {
 public:
  using RemotePlayerController::RemotePlayerController;
  int placed = 0, takenOut = 0;
  std::vector<int32_t> applied;  // time stamps of the states applied
  std::vector<float> slices;     // seconds of each re-simulated slice
  int32_t lastContact = kNoTime;
  bool canCorrect = true;

 protected:
  void PlaceAtStartSlot() override { ++placed; }
  void TakeCarOutOfWorld() override { ++takenOut; }
  int32_t CarLastContactTime() const override { return lastContact; }
  bool CanCorrect() const override { return canCorrect; }
  bool DriverThrown() const override { return false; }
  void ApplyCarControls(int32_t, int32_t) override {}
  void ApplyState(const Record& record) override { applied.push_back(RecordTime(record)); }
  void StepCarAlone(float seconds) override { slices.push_back(seconds); }
  void FinishResimulation() override {}
};

Record MakeRecord(int32_t time) {
  Record r{};
  r[0] = PlayerNetworkRecord::kMessageType;
  r[1] = PlayerNetworkRecord::kRestLength;
  StoreLE32(r.data() + RemotePlayerController::kTimeAt, uint32_t(time));
  r[RemotePlayerController::kSteeringRateAt] = 128;
  return r;
}

std::vector<int32_t> QueuedTimes(const RemotePlayerController& c) {
  std::vector<int32_t> times;
  for (int i = 0; i < c.QueuedCount(); ++i) times.push_back(RemotePlayerController::RecordTime(c.Queued(i)));
  return times;
}

class RemotePlayerControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { Player::race.rulesKind = GR_RACE; }
  FakeLink link;
  RecordingController controller{2, link};
};

TEST_F(RemotePlayerControllerTest, IsARemoteParticipantWithNothingPending) {
  EXPECT_EQ(controller.PlayerType(), Player::kRemote);
  EXPECT_FALSE(controller.LocallySimulated());
  EXPECT_FALSE(controller.HasPendingState());
  EXPECT_TRUE(controller.Snap());
  EXPECT_FALSE(controller.IsSynchronised());
}

TEST_F(RemotePlayerControllerTest, DropsRecordsMoreThanASecondAhead) {
  controller.SetOwnTime(10000);
  Record late = MakeRecord(11001), edge = MakeRecord(11000);
  controller.ReceiveState(late.data());
  EXPECT_EQ(controller.QueuedCount(), 0);
  controller.ReceiveState(edge.data());
  EXPECT_EQ(QueuedTimes(controller), (std::vector<int32_t>{11000}));
}

TEST_F(RemotePlayerControllerTest, HostileStampsNearTheIntegerLimitsDoNotWrap) {
  controller.SetOwnTime(-5000);
  Record huge = MakeRecord(INT32_MAX);
  controller.ReceiveState(huge.data());
  EXPECT_EQ(controller.QueuedCount(), 0);
  Record tiny = MakeRecord(INT32_MIN);
  controller.ReceiveState(tiny.data());
  controller.Update(0, 10);
  // Taken out as due, but older than "no time": it changes nothing.
  EXPECT_EQ(controller.QueuedCount(), 0);
  EXPECT_TRUE(controller.slices.empty());
}

TEST_F(RemotePlayerControllerTest, QueuesInTimeOrderAndHoldsAtMostThree) {
  controller.SetOwnTime(9000);
  for (int32_t t : {9950, 9900, 9980, 9910}) {
    Record r = MakeRecord(t);
    controller.ReceiveState(r.data());
  }
  EXPECT_EQ(QueuedTimes(controller), (std::vector<int32_t>{9900, 9950, 9980}));
}

TEST_F(RemotePlayerControllerTest, EqualStampsQueueAfterTheOnesAlreadyThere) {
  controller.SetOwnTime(9000);
  Record a = MakeRecord(9500), b = MakeRecord(9500);
  a[RemotePlayerController::kHandbrakeAt] = 1;
  b[RemotePlayerController::kHandbrakeAt] = 2;
  controller.ReceiveState(a.data());
  controller.ReceiveState(b.data());
  EXPECT_EQ(controller.Queued(0)[RemotePlayerController::kHandbrakeAt], 1);
  EXPECT_EQ(controller.Queued(1)[RemotePlayerController::kHandbrakeAt], 2);
}

TEST(RemotePlayerControllerDecode, ControlsFromTheRecordBytes) {
  Record r = MakeRecord(0);
  r[RemotePlayerController::kSteeringAt] = 0x81;
  r[RemotePlayerController::kSteeringRateAt] = 0;
  r[RemotePlayerController::kThrottleAt] = 255;
  r[RemotePlayerController::kBrakeAt] = 51;
  r[RemotePlayerController::kHandbrakeAt] = 102;
  RemotePlayerController::RecordControls c = RemotePlayerController::DecodeControls(r);
  EXPECT_FLOAT_EQ(c.steering, -1.0f);
  EXPECT_FLOAT_EQ(c.steeringRate, -3.0f);
  EXPECT_FLOAT_EQ(c.throttle, 1.0f);
  EXPECT_FLOAT_EQ(c.brake, 0.2f);
  EXPECT_FLOAT_EQ(c.handbrake, 0.4f);

  r[RemotePlayerController::kSteeringRateAt] = 255;
  r[RemotePlayerController::kSteeringAt] = 0x7f;
  r[RemotePlayerController::kFlagsAt] = RemotePlayerController::kSwapBit;
  c = RemotePlayerController::DecodeControls(r);
  EXPECT_FLOAT_EQ(c.steeringRate, 3.0f);
  EXPECT_FLOAT_EQ(c.steering, 1.0f);
  EXPECT_FLOAT_EQ(c.throttle, 0.2f);  // byte 8 drives with the swap bit
  EXPECT_FLOAT_EQ(c.brake, 1.0f);
}

TEST_F(RemotePlayerControllerTest, DueRecordsSetTheControlsAndOlderOnesChangeNothing) {
  controller.SetOwnTime(1000);
  Record first = MakeRecord(1100), older = MakeRecord(1050);
  first[RemotePlayerController::kThrottleAt] = 255;
  older[RemotePlayerController::kThrottleAt] = 0;
  controller.ReceiveState(first.data());
  controller.Update(1100, 10);
  EXPECT_FLOAT_EQ(controller.throttle, 1.0f);
  EXPECT_EQ(controller.newestAppliedTime, 1100);
  controller.ReceiveState(older.data());
  controller.Update(1110, 10);
  EXPECT_EQ(controller.QueuedCount(), 0);
  EXPECT_FLOAT_EQ(controller.throttle, 1.0f);
  EXPECT_EQ(controller.newestAppliedTime, 1100);
}

TEST_F(RemotePlayerControllerTest, RecordsWaitForTheirTime) {
  controller.SetOwnTime(1000);
  Record r = MakeRecord(1200);
  controller.ReceiveState(r.data());
  controller.Update(1100, 10);
  EXPECT_EQ(controller.QueuedCount(), 1);
  controller.Update(1200, 10);
  EXPECT_EQ(controller.QueuedCount(), 0);
}

// After a first correction (always a snap), the next one at own time
// 10,000 depends on the age of the state.
TEST_F(RemotePlayerControllerTest, CorrectionSnapsOrResimulatesBySliceByAge) {
  struct Case {
    int32_t stamp;
    bool snap;
    std::vector<float> slices;
  };
  const Case cases[] = {
      {9300, true, {}},
      {9600, false, std::vector<float>(40, 0.01f)},
      {9995, false, {0.005f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    RecordingController rc(2, link);
    rc.SetOwnTime(9000);
    Record prime = MakeRecord(9000);
    rc.ReceiveState(prime.data());
    rc.Update(9000, 10);
    ASSERT_EQ(rc.applied, (std::vector<int32_t>{9000}));
    ASSERT_TRUE(rc.slices.empty());

    Record r = MakeRecord(c.stamp);
    rc.ReceiveState(r.data());
    rc.Update(10000, 10);
    EXPECT_EQ(rc.applied, (std::vector<int32_t>{9000, c.stamp}));
    ASSERT_EQ(rc.slices.size(), c.slices.size());
    for (size_t i = 0; i < c.slices.size(); ++i) EXPECT_FLOAT_EQ(rc.slices[i], c.slices[i]);
    EXPECT_FALSE(rc.HasPendingState());
    EXPECT_EQ(rc.lastCorrectionTime, 10000);
  }
}

TEST_F(RemotePlayerControllerTest, CorrectionsAtMostEvery300MsWhileTheCarIsInContact) {
  // A contact later than every record: only the interval allows a correction.
  controller.lastContact = 100000;
  controller.SetOwnTime(1000);
  for (int32_t t : {1000, 1200, 1301}) {
    Record r = MakeRecord(t);
    controller.ReceiveState(r.data());
    controller.Update(t, 10);
  }
  // At 1,200 only 200 ms had passed since the correction at 1,000.
  EXPECT_EQ(controller.applied, (std::vector<int32_t>{1000, 1301}));

  // A car whose last contact is older than the record takes it at once.
  controller.lastContact = 1300;
  Record r = MakeRecord(1350);
  controller.ReceiveState(r.data());
  controller.Update(1350, 10);
  EXPECT_EQ(controller.applied.back(), 1350);
}

TEST_F(RemotePlayerControllerTest, PendingStateWaitsWhileTheCarCannotTakeIt) {
  controller.canCorrect = false;
  controller.SetOwnTime(500);
  Record r = MakeRecord(500);
  controller.ReceiveState(r.data());
  controller.Update(500, 10);
  EXPECT_TRUE(controller.HasPendingState());
  EXPECT_TRUE(controller.applied.empty());
  controller.canCorrect = true;
  controller.Update(510, 10);
  EXPECT_EQ(controller.applied, (std::vector<int32_t>{500}));
}

TEST_F(RemotePlayerControllerTest, StateThatWaitedPastTheSnapAgeIsNotResimulated) {
  controller.SetOwnTime(0);
  Record prime = MakeRecord(0);
  controller.ReceiveState(prime.data());
  controller.Update(0, 10);
  controller.canCorrect = false;  // say the driver is out of the car
  Record r = MakeRecord(1000);
  controller.ReceiveState(r.data());
  controller.Update(1000, 10);
  controller.Update(60000, 10);
  controller.canCorrect = true;
  controller.Update(60010, 10);
  EXPECT_EQ(controller.applied, (std::vector<int32_t>{0, 1000}));
  EXPECT_TRUE(controller.slices.empty());
}

TEST_F(RemotePlayerControllerTest, ConnectionPlacesOnceAndALossIsForGood) {
  link.state = PeerState::kNotReady;
  controller.Update(0, 10);
  EXPECT_EQ(controller.placed, 0);
  EXPECT_FALSE(controller.IsDisconnected());

  link.state = PeerState::kLive;
  controller.Update(10, 10);
  controller.Update(20, 10);
  EXPECT_EQ(controller.placed, 1);
  EXPECT_TRUE(controller.IsSynchronised());

  link.state = PeerState::kConnectionLost;
  controller.Update(30, 10);
  controller.Update(40, 10);
  EXPECT_EQ(controller.takenOut, 1);
  EXPECT_TRUE(controller.IsDisconnected());

  link.state = PeerState::kLive;
  controller.Update(50, 10);
  EXPECT_TRUE(controller.IsDisconnected());
  EXPECT_FALSE(controller.IsSynchronised());
  EXPECT_EQ(controller.placed, 1);
}

// A joiner who quits the race goes back to the session's lobby and its
// machine stays: once seen in the race, its lobby status takes its car out
// and drops it from this race's rules once, as its machine leaving would;
// a lobby status before it was seen racing (not yet changed) is no quit.
TEST_F(RemotePlayerControllerTest, APlayerBackInTheLobbyIsDroppedFromTheRaceOnce) {
  MessageQueue* queue = MessageQueue::Acquire();
  std::vector<Message> seen;
  queue->AddListener([](const Message& m, void* user) { static_cast<std::vector<Message>*>(user)->push_back(m); },
                     0xFFFFFFFFu, &seen);
  const auto drops = [&] {
    queue->Process(0);
    int n = 0;
    for (const Message& m : seen) n += m.id == msg::kDropped && m.argument == 2;
    return n;
  };
  link.state = PeerState::kInLobby;
  controller.Update(0, 10);
  EXPECT_FALSE(controller.IsDisconnected());
  EXPECT_EQ(drops(), 0);
  link.state = PeerState::kLive;
  controller.Update(10, 10);
  link.state = PeerState::kInLobby;
  controller.Update(20, 10);
  controller.Update(30, 10);
  EXPECT_TRUE(controller.IsDisconnected());
  EXPECT_EQ(controller.takenOut, 1);
  EXPECT_EQ(drops(), 1);
  MessageQueue::Release();
}

// A replicated player not there yet is still joining (normal in a loaded
// race's first frames): it neither leaves the race nor loses its car until
// it was there and went, or never came within the joining wait of this
// machine's own frames. A lost link leaves at once.
TEST_F(RemotePlayerControllerTest, AMissingPlayerIsJoiningUntilItWasSeenOrTheWaitIsOver) {
  constexpr int32_t kWait = RemotePlayerController::kJoiningWaitMs;
  struct Step {
    PeerState state;
    int32_t frameMs;
    bool gone;  // IsDisconnected after the step
  };
  struct Case {
    const char* name;
    int32_t rules;
    std::vector<Step> steps;
    int placed, takenOut;
  };
  const auto M = PeerState::kMissing, N = PeerState::kNotReady, L = PeerState::kLive;
  const Case cases[] = {
      {"missing for seconds, then replicated",
       GR_RACE,
       {{M, 250, false}, {M, 5000, false}, {N, 10, false}, {L, 10, false}, {L, 10, false}},
       1,
       0},
      {"seen, then missing: its machine left", GR_RACE, {{M, 10, false}, {N, 10, false}, {M, 10, true}}, 0, 1},
      {"seen racing, then missing", GR_RACE, {{L, 10, false}, {M, 10, true}, {L, 10, true}}, 1, 1},
      {"never there within the wait", GR_RACE, {{M, kWait, false}, {M, 10, true}, {L, 10, true}}, 0, 1},
      {"a stunt keeps the car of one that left", GR_STUNT, {{N, 10, false}, {M, 10, true}}, 0, 0},
      {"a lost link at once", GR_RACE, {{PeerState::kConnectionLost, 10, true}}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Player::race.rulesKind = c.rules;
    RecordingController player{2, link};
    int32_t time = -3000;
    for (const Step& step : c.steps) {
      link.state = step.state;
      player.Update(time, step.frameMs);
      time += step.frameMs;
      EXPECT_EQ(player.IsDisconnected(), step.gone) << "after " << time;
    }
    EXPECT_EQ(player.placed, c.placed);
    EXPECT_EQ(player.takenOut, c.takenOut);
  }
}

// Asked between frames, a player that was there is gone as soon as it is
// missing; one never seen is not.
TEST_F(RemotePlayerControllerTest, AMissingPlayerSeenBeforeIsGoneBeforeItsNextFrame) {
  link.state = PeerState::kMissing;
  EXPECT_FALSE(controller.IsDisconnected());
  link.state = PeerState::kNotReady;
  controller.Update(0, 10);
  link.state = PeerState::kMissing;
  EXPECT_TRUE(controller.IsDisconnected());
}

TEST_F(RemotePlayerControllerTest, SteeringStopsAtTheCentreAndItsRateIsClamped) {
  controller.steering = 0.02f;
  controller.steeringRate = -3.0f;
  controller.ComputeControls(0.01f);
  EXPECT_EQ(controller.steering, 0.0f);
  EXPECT_EQ(controller.steeringRate, 0.0f);

  controller.steering = 0.9f;
  controller.steeringRate = 3.0f;
  controller.ComputeControls(0.1f);
  EXPECT_FLOAT_EQ(controller.steeringRate, RemotePlayerController::kMaxSteeringRate);
  EXPECT_FLOAT_EQ(controller.steering, 1.0f);
}

TEST_F(RemotePlayerControllerTest, RespawnForgetsTimesQueueAndPendingState) {
  controller.SetOwnTime(1000);
  for (int32_t t : {1000, 1500}) {
    Record r = MakeRecord(t);
    controller.ReceiveState(r.data());
  }
  controller.canCorrect = false;
  controller.Update(1000, 16);
  ASSERT_TRUE(controller.HasPendingState());
  controller.ResetAfterRespawn();
  EXPECT_EQ(controller.QueuedCount(), 0);
  EXPECT_FALSE(controller.HasPendingState());
  EXPECT_TRUE(controller.Snap());
  EXPECT_EQ(controller.newestAppliedTime, RemotePlayerController::kNoTime);
  EXPECT_EQ(controller.lastCorrectionTime, RemotePlayerController::kNoTime);
  EXPECT_EQ(controller.step, 0);
}

TEST_F(RemotePlayerControllerTest, OwnTimeAdvancesByTheFrameAfterTheStep) {
  controller.Update(2000, 16);
  controller.UpdateAfterStep();
  EXPECT_EQ(controller.OwnTime(), 2016);
}

}  // namespace
}  // namespace vv

// ---- The car re-simulated for real: a demo car drives on the flat track
// and a remote copy of it catches up from a state 400 ms old.

#include "CarStepTestSupport.h"
#include "replay/CarStateRecord.h"

namespace vv {
namespace {

class WorldLink : public FakeLink {
 public:
  explicit WorldLink(PhysicsWorld& w) : world(w) {}
  PhysicsWorld* World() const override { return &world; }
  PhysicsWorld& world;
};

class RemoteCarResimulation : public test::CarStep {};

Record PackedState(Car& car, int32_t time) {
  Record r = MakeRecord(0);
  CarStateRecord::Pack(car, GameReplay::CarStateFlags{}, r.data() + RemotePlayerController::kTimeAt);
  StoreLE32(r.data() + RemotePlayerController::kTimeAt, uint32_t(time));
  return r;
}

TEST_F(RemoteCarResimulation, CorrectionLandsWhereTheDrivingCarIsNow) {
  Player::race = PlayerRaceContext{};
  test::DrivingScene& scene = Scene();
  Car& source = scene.Add({0, 1, 0}, 0.0f, 20.0f);
  const auto fullThrottle = [](int, int, CarControls& c) { c.throttle = 1.0f; };
  scene.Run(50, fullThrottle);

  WorldLink worldLink(track.world);
  RemotePlayerController remote(2, worldLink);
  remote.car = new Car(remote, CarServices{&scene.audio, nullptr}, 0, nullptr);
  test::BuildDemoBody(*remote.car);
  remote.car->SetInWorld(true);
  remote.car->Teleport({30, 1, 0}, test::Heading(0.0f), 0.0f);
  remote.car->lastContactTimeMs = 100000;  // only the interval allows corrections

  // The first correction places the car outright.
  Record prime = PackedState(source, 999);
  remote.SetOwnTime(999);
  remote.ReceiveState(prime.data());
  remote.Update(999, 10);
  ASSERT_LT((remote.car->Body().Position() - source.Body().Position()).Length(), 0.05f);

  Record old = PackedState(source, 1000);
  old[RemotePlayerController::kThrottleAt] = 255;
  const Vector3 then = source.Body().Position();
  scene.Run(40, fullThrottle);
  const Vector3 now = source.Body().Position();
  ASSERT_GT((now - then).Length(), 4.0f);

  remote.ReceiveState(old.data());
  remote.Update(1400, 10);
  EXPECT_EQ(remote.lastCorrectionTime, 1400);
  // Without the catch-up the copy would stand where the car was 400 ms ago;
  // the packed state's rounding and the car stepped without the world's
  // contact solver leave it within a tenth of the way travelled.
  const float travelled = (now - then).Length();
  EXPECT_LT((remote.car->Body().Position() - now).Length(), 0.1f * travelled) << "travelled " << travelled;
  EXPECT_EQ(track.world.stepMs, 10);
  remote.car->SetInWorld(false);
}

}  // namespace
}  // namespace vv
