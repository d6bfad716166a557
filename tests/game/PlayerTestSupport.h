#pragma once

// A local player with the demo car on the flat track, driven through a
// scripted input device, with the program's message queue recording what
// the player posts and sends.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CarStepTestSupport.h"
#include "QuietGameSound.h"
#include "ScriptedInputController.h"
#include "car/Car.h"
#include "car/CarRaceStep.h"
#include "core/MessageQueue.h"
#include "game/GameHud.h"
#include "game/GameSound.h"
#include "game/race/Player.h"

namespace vv::test {

// The car gets the demo body by hand instead of its files.
class DemoPlayer : public Player {
 public:
  using Player::Player;
  using Player::SampleInput;
  int assetLoads = 0;

 protected:
  void LoadCarAssets(Car& car, LoadingProgress*) override {
    ++assetLoads;
    BuildDemoBody(car);
  }
};

// What the player shows on its HUD, as text.
class RecordingHud : public GameHud {
 public:
  void ShowCenterMessage(std::u16string_view, std::u16string_view, int32_t, float) override {}
  void ShowNoticeOnce() override {}
  void Mark() override {}
  void DrawSmallText(float, float, int32_t, std::u16string_view) override {}
  void QueueEvent(const Message& m) override { events.push_back(m.id); }
  void SetPriorityMessage(int32_t kind, int32_t lapTimeMs) override {
    priorities.push_back(kind);
    lapTimes.push_back(lapTimeMs);
  }
  void AddLine(int32_t kind, std::u16string_view text, int32_t) override { lines.push_back({kind, std::u16string(text)}); }
  void SetLaunchFlag(bool on) override { launchFlag = on; }
  void SetTarget(int32_t playerNumber, float strength) override { targets.push_back({playerNumber, strength}); }
  std::vector<std::pair<int32_t, float>> targets;
  std::vector<int32_t> events, priorities, lapTimes;
  std::vector<std::pair<int32_t, std::u16string>> lines;
  bool launchFlag = false;
};

// The participant's sounds: nitro gains and the flying driver's grunts.
class ParticipantSounds : public QuietGameSound {
 public:
  void PlayNitroGain(int32_t player, int32_t ms) override { gains.push_back({player, ms}); }
  void PlayDriverGrunt(bool female, const Vector3&) override { grunts += female ? 100 : 1; }
  std::vector<std::pair<int32_t, int32_t>> gains;
  int grunts = 0;
};

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadDemoDatabase();
    currentTrackServices = &track;
    Player::race = PlayerRaceContext{};
    queue = MessageQueue::Acquire();
    queue->AddListener(&PlayerTest::Record, 0xFFFFFFFFu, this);
    player = std::make_unique<DemoPlayer>(2);
    player->input = &input;
  }
  void TearDown() override {
    player.reset();
    MessageQueue::Release();
    Player::race = PlayerRaceContext{};
    currentTrackServices = nullptr;
    FreePropertyDb();
  }

  // The car made and put on the track at rest (or rolling forward).
  Car& PlaceCar(float speed = 0.0f, const Vector3& at = {0, 0, -100}) {
    player->CreateCar(nullptr, 0);
    Car& car = *player->car;
    car.SetInWorld(true);
    car.Teleport(at, Heading(0), speed);
    return car;
  }

  // One frame of `frameMs` at race time `t` (the player's device is a
  // scripted one): the input sampled, then 10 ms
  // sub-steps of controls and car, then the frame's end.
  void Frame(int32_t t, int32_t frameMs = 20) {
    if (player->input) static_cast<ScriptedInputController*>(player->input)->SetTime(t);
    player->Update(t, frameMs);
    PhysicsWorld& world = track.world;
    std::vector<Car*> cars{player->car};
    for (int i = 0; i < frameMs / 10; ++i) {
      player->UpdateState(world, false);
      StepCars(world, cars);
    }
    player->UpdateAfterStep();
  }

  // The messages delivered since the last call, posted ones included.
  std::vector<Message> TakeMessages() {
    queue->Process(0);
    std::vector<Message> out;
    out.swap(messages);
    return out;
  }

  static void Record(const Message& m, void* user) { static_cast<PlayerTest*>(user)->messages.push_back(m); }

  FlatTrackServices track;
  MessageQueue* queue = nullptr;
  ScriptedInputController input;
  std::unique_ptr<DemoPlayer> player;
  std::vector<Message> messages;
};

}  // namespace vv::test
