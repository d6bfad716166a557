// What the car step tells the game, the replays, the cameras and the
// network: through fakes of their services and the real message queue.

#include <gtest/gtest.h>

#include <vector>

#include "CarStepTestSupport.h"
#include "car/CarCameras.h"
#include "car/CarRecorders.h"
#include "car/GameRaceState.h"
#include "car/PeerSender.h"
#include "core/Message.h"
#include "core/MessageQueue.h"

namespace vv::test {
namespace {

struct FakeGame : GameRaceState {
  ResetTimes GetResetTimes() const override { return times; }
  int32_t PreRace() const override { return preRace; }
  bool Holding() const override { return holding; }
  int32_t GameKind() const override { return gameKind; }
  int32_t RulesKind() const override { return rulesKind; }
  void StepRules(Participant& p, TrackServices&, int32_t clockMs, int32_t stepMs) override {
    rulesSteps.push_back({p.playerNumber, clockMs, stepMs});
  }
  void StepObjectRecorder(int32_t clockMs) override { objectSteps.push_back(clockMs); }
  ResetTimes times;
  int32_t preRace = 0, gameKind = kGameOnlineMultiplayer, rulesKind = 0;
  bool holding = false;
  struct RulesStep {
    int player, clockMs, stepMs;
  };
  std::vector<RulesStep> rulesSteps;
  std::vector<int32_t> objectSteps;
};
struct FakeRecorders : CarRecorders {
  void StepCar(Car& car, bool recording) override { cars.push_back({car.clockMs, recording}); }
  void StepDriver(Car&, bool) override { ++drivers; }
  std::vector<std::pair<int32_t, bool>> cars;
  int drivers = 0;
};
struct FakeCameras : CarCameras {
  void ActivateFor(Car& car) override { activated.push_back(&car); }
  std::vector<Car*> activated;
};
struct FakePeers : PeerSender {
  void SendToAll(const uint8_t* bytes, size_t size) override { sent.emplace_back(bytes, bytes + size); }
  std::vector<std::vector<uint8_t>> sent;
};

// The messages of one id the queue delivers.
struct Delivered {
  static void OnMessage(const Message& m, void* user) {
    auto& self = *static_cast<Delivered*>(user);
    if (m.id == self.id) self.messages.push_back(m);
  }
  int32_t id = 0;
  std::vector<Message> messages;
};

class CarStepServices : public CarStep {
 protected:
  void SetUp() override {
    CarStep::SetUp();
    GameRaceState::Install<FakeGame>();
    CarRecorders::Install<FakeRecorders>();
    CarCameras::Install<FakeCameras>();
    PeerSender::Install<FakePeers>();
    game = static_cast<FakeGame*>(GameRaceState::Acquire());
    recorders = static_cast<FakeRecorders*>(CarRecorders::Acquire());
    cameras = static_cast<FakeCameras*>(CarCameras::Acquire());
    peers = static_cast<FakePeers*>(PeerSender::Acquire());
    queue = MessageQueue::Acquire();
  }
  void TearDown() override {
    CarStep::TearDown();
    // Every listener shares the callback; each removal takes one entry.
    for (size_t n = listening.size(); n > 0; --n) queue->RemoveListener(&Delivered::OnMessage);
    MessageQueue::Release();
    GameRaceState::Release();
    CarRecorders::Release();
    CarCameras::Release();
    PeerSender::Release();
    GameRaceState::Install(nullptr);
    CarRecorders::Install(nullptr);
    CarCameras::Install(nullptr);
    PeerSender::Install(nullptr);
  }
  void Listen(Delivered& d, int32_t id) {
    d.id = id;
    queue->AddListener(&Delivered::OnMessage, Message::CategoryOf(id), &d);
    listening.push_back(&d);
  }

  FakeGame* game = nullptr;
  FakeRecorders* recorders = nullptr;
  FakeCameras* cameras = nullptr;
  FakePeers* peers = nullptr;
  MessageQueue* queue = nullptr;
  std::vector<Delivered*> listening;
};

TEST_F(CarStepServices, ATeleportTellsThePeersAndActivatesTheCarsCamera) {
  // The local human's car in an online race: the peers hear its player
  // index; the computer's car sends nothing.
  Car& car = Scene().Add({0, 0, 0});
  Scene().ParticipantOf(0).playerNumber = 3;
  car.Teleport({0, 0, 10}, Matrix4::Identity(), 0.0f);
  ASSERT_EQ(peers->sent.size(), 2u);  // the scene's own teleport was player 1
  EXPECT_EQ(peers->sent[1], (std::vector<uint8_t>{PeerSender::kResetMessage, 1, 2}));
  EXPECT_EQ(cameras->activated.back(), &car);

  game->rulesKind = GameRaceState::kRulesStunt;
  car.Teleport({0, 0, 20}, Matrix4::Identity(), 0.0f);
  EXPECT_EQ(peers->sent.size(), 2u);
  game->rulesKind = 0;
  Scene().ParticipantOf(0).kind = kParticipantComputer;
  car.Teleport({0, 0, 30}, Matrix4::Identity(), 0.0f);
  EXPECT_EQ(peers->sent.size(), 2u);
  EXPECT_EQ(cameras->activated.size(), 3u + 1u);
}

TEST_F(CarStepServices, NitroBurnsAndTheUseIsReportedOnline) {
  Delivered used;
  Listen(used, 5016);
  Scene().Add({0, 0, -100}, 0.0f, 10.0f);
  Participant& p = Scene().ParticipantOf(0);
  p.nitroAmount = 0.015f;
  // Two sub-steps at full nitro: 0.01 s each, the second only finds 0.005.
  Scene().Run(3, [](int, int, CarControls& c) { c.nitro = 1.0f; });
  EXPECT_EQ(p.nitroAmount, 0.0f);
  queue->Process(10);
  ASSERT_EQ(used.messages.size(), 2u);
  EXPECT_FLOAT_EQ(used.messages[0].data.AsFloat(), 0.01f);
  EXPECT_FLOAT_EQ(used.messages[1].data.AsFloat(), 0.005f);
  // Holding, or offline, nothing is reported.
  p.nitroAmount = 1.0f;
  game->holding = true;
  Scene().Run(1, [](int, int, CarControls& c) { c.nitro = 1.0f; });
  game->holding = false;
  game->gameKind = 0;
  Scene().Run(1, [](int, int, CarControls& c) { c.nitro = 1.0f; });
  queue->Process(10);
  EXPECT_EQ(used.messages.size(), 2u);
  EXPECT_FLOAT_EQ(p.nitroAmount, 0.98f);
}

TEST_F(CarStepServices, EachSubStepStepsTheRecordersTheRulesAndTheObjectRecorder) {
  Car& car = Scene().Add({0, 0, 0});
  Car& other = Scene().Add({10, 0, 0});
  car.ApplyTrackLighting(track);
  other.ApplyTrackLighting(track);
  Scene().ParticipantOf(1).kind = kParticipantRemote;
  car.replay.state = kReplayRecording;
  game->rulesKind = GameRaceState::kRulesStunt;
  Scene().Run(3);
  // Recording at the car clock of each sub-step, the driver with it.
  ASSERT_EQ(recorders->cars.size(), 3u);
  EXPECT_EQ(recorders->cars[2], (std::pair<int32_t, bool>{20, true}));
  EXPECT_EQ(recorders->drivers, 3);
  // The rules hear of both cars after each world step with the new clock.
  ASSERT_EQ(game->rulesSteps.size(), 6u);
  EXPECT_EQ(game->rulesSteps[5].player, 2);
  EXPECT_EQ(game->rulesSteps[5].clockMs, 30);
  EXPECT_EQ(game->rulesSteps[5].stepMs, 10);
  EXPECT_EQ(game->objectSteps.size(), 6u);
  // A car stepped on its own tells the rules of a remote participant
  // nothing.
  const size_t before = game->rulesSteps.size();
  other.AfterWorldStep(track.world, false);
  EXPECT_EQ(game->rulesSteps.size(), before);
  car.AfterWorldStep(track.world, false);
  EXPECT_EQ(game->rulesSteps.size(), before + 1);
}

TEST_F(CarStepServices, PlaybackTakesTheRecordedWheelOffWhenItsTimeComes) {
  Car& car = Scene().Add({0, 0, 0});
  car.replay.state = kReplayPlaying;
  car.replay.lostWheel = 2;
  car.replay.lostWheelTimeMs = 30;
  Scene().Run(3);
  EXPECT_FALSE(car.Wheel(2).Detached());
  EXPECT_FALSE(recorders->cars.back().second);
  Scene().Run(1);
  EXPECT_TRUE(car.Wheel(2).Detached());
  EXPECT_TRUE(car.replay.lostWheelApplied);
}

TEST_F(CarStepServices, AWheelOnResetGroundAsksAtOnceAndOnlyOnce) {
  Delivered requests;
  Listen(requests, 6033);
  Scene().Add({0, 0, 0});
  Participant& p = Scene().ParticipantOf(0);
  track.surfaces[0].reset = 2;
  Scene().Run(1);
  Scene().Run(5);
  queue->Process(10);
  ASSERT_EQ(requests.messages.size(), 1u);
  // Addressed to its participant (the argument), not to whoever is current.
  EXPECT_EQ(requests.messages[0].argument, p.playerNumber);
  EXPECT_EQ(requests.messages[0].data.AsInt(), p.playerNumber);
  EXPECT_TRUE(p.resetRequested);
  // Once the participant has dealt with it, the ground asks again.
  p.resetRequested = false;
  Scene().Run(1);
  queue->Process(10);
  EXPECT_EQ(requests.messages.size(), 2u);
  // Airborne before the start: no request however long.
  track.surfaces[0].reset = 0;
  p.resetRequested = false;
  game->preRace = 1;
  Scene()[0].Body().SetPosition({0, 300, 0});
  track.world.UpdateBody(Scene()[0].Body());
  Scene().Run(600);
  queue->Process(10);
  EXPECT_EQ(requests.messages.size(), 2u);
  EXPECT_EQ(Scene()[0].resetReason, 1);
}

TEST_F(CarStepServices, AStuckCarIsMarkedAfterEightSecondsInStuckDetection) {
  Car& car = Scene().Add({0, 0, 0});
  Participant& p = Scene().ParticipantOf(0);
  p.watchdogMode = 2;
  // The race has run 15 s; the car sits still with the throttle held (the
  // brakes held on, as against a wall).
  Scene().clock.Reset(15000);
  Scene().Run(790, [](int, int, CarControls& c) {
    c.throttle = 1.0f;
    c.brake = 1.0f;
  });
  EXPECT_EQ(car.resetReason, 5);
  EXPECT_FALSE(p.stuck);
  Scene().Run(120, [](int, int, CarControls& c) {
    c.throttle = 1.0f;
    c.brake = 1.0f;
  });
  EXPECT_TRUE(p.stuck);
  EXPECT_FALSE(p.resetRequested);
}

}  // namespace
}  // namespace vv::test
