#pragma once

// A race on the demo loop for tests and benchmarks: a local race session
// with up to eight participants on scripted input devices (their cars get
// the demo body by hand), loaded through the session's own level load,
// started as the game object starts a race (2001, then the countdown 2010
// unlocking the controls), and run frame by frame. It records every
// message delivered and, per frame, a hash of every car's body transform
// and velocities (their bit patterns).
//
// It owns the program-wide pieces it sets up (the demo archive and
// database, the level table, the message queue, the computer drivers'
// stand-in that reads the stage's start and split points) and takes them
// down again.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CarStateHash.h"
#include "DemoCarBody.h"
#include "DemoLoopLevel.h"
#include "RaceRecorders.h"
#include "ScriptedInputController.h"
#include "car/Car.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "core/PropertyDbFile.h"
#include "core/QfsManager.h"
#include "game/GameAiDrivers.h"
#include "game/GameMessages.h"
#include "game/race/LocalRaceSession.h"
#include "game/race/Player.h"
#include "world/RaceTrack.h"

namespace vv::test {

// No computer drivers; the track's start and split points from the
// stage's files, and the last race state the session told.
class StartPointsOnlyAi : public GameAiDrivers {
 public:
  void SetRaceState(const RaceState& state) override { last = state; }
  static inline RaceState last;
  std::unique_ptr<Player> CreateAiPlayer(int32_t, int32_t, int32_t) override { return nullptr; }
  void LoadTrackData(RaceTrack& track) override {
    StartPoints::Load(-1, track);
    // The lap counting needs the split points (placed on no route here).
    SplitPoints::Load(-1, track);
  }
  void UnloadTrackData() override {}
  void RefreshCars(std::span<Player* const>) override {}
  void ClearSectorFlags() override {}
};

// A participant driven by its own scripted device.
class ScriptedPlayer : public Player {
 public:
  explicit ScriptedPlayer(int32_t number) : Player(number) {
    startSlot = number;
    input = &controller;
  }
  ScriptedInputController controller;

 protected:
  void LoadCarAssets(Car& car, LoadingProgress*) override { BuildDemoBody(car); }
};

// Puts back every program-wide service a race test installed, so the next
// test starts from nothing.
inline void ReleaseRaceServices() {
  MessageQueue::Release();
  GameAiDrivers::Release();
  GameAiDrivers::Install(nullptr);
  LevelTable::Release();
  LevelTable::Install(nullptr);
  FreePropertyDb();
  MountArchive(nullptr);
  Player::race = PlayerRaceContext{};
}

class RaceHarness {
 public:
  using MakePlayer = std::function<std::unique_ptr<ScriptedPlayer>(int32_t playerNumber)>;

  // `archive`: the packed demo archive of the game folder; `make` makes
  // each participant (a plain ScriptedPlayer by default).
  RaceHarness(const char* archive, int participants, const MakePlayer& make = {}) {
    MountArchive(archive);
    LoadBinaryDatabase(kPropertyDbPath);
    LevelTable::Install<DemoLoopLevel>();
    LevelTable::Acquire();
    GameAiDrivers::Install<StartPointsOnlyAi>();
    GameAiDrivers::Acquire();
    queue_ = MessageQueue::Acquire();
    queue_->AddListener(&RaceHarness::Record, 0xFFFFFFFFu, this);
    Player::race = PlayerRaceContext{};
    session = std::make_unique<LocalRaceSession>();
    for (int i = 0; i < participants; ++i) {
      players.push_back(make ? make(i + 1) : std::make_unique<ScriptedPlayer>(i + 1));
      session->AddParticipant(*players.back());
    }
    if (!players.empty()) session->AddViewParticipant(*players.front());
  }

  ~RaceHarness() {
    if (session) {
      session->Stop();
      session->UnloadLevel();
    }
    session.reset();
    players.clear();
    queue_->RemoveListener(&RaceHarness::Record);
    ReleaseRaceServices();
  }

  RaceHarness(const RaceHarness&) = delete;
  RaceHarness& operator=(const RaceHarness&) = delete;

  void Load() { session->LoadLevel(nullptr); }

  // What the game object does at a race start: 2001 starts the session,
  // the countdown 2010 makes it ready and unlocks the controls.
  void StartRace(int32_t countdownMs = 3000) {
    Send(msg::kRaceStart, 0);
    Send(msg::kCountdownStart, countdownMs);
    for (auto& p : players) p->controlsLocked = false;
  }

  // One frame: the devices see the race time, the session runs, the
  // frame's posted messages are delivered, and the cars are hashed.
  void Frame(int32_t frameMs = 10) {
    for (auto& p : players) p->controller.SetTime(session->raceTime);
    session->Update(frameMs);
    queue_->Process(frameMs);
    if (record) hashes.push_back(HashCars());
  }

  uint64_t HashCars() const {
    uint64_t h = kCarStateHashStart;
    for (const auto& p : players)
      if (p->car) MixCarState(h, *p->car);
    return h;
  }

  void Send(int32_t id, int32_t argument) {
    Message m;
    m.id = id;
    m.argument = argument;
    m.SetCategory();
    queue_->Send(m);
  }

  // The ids of the messages delivered since the last call.
  std::vector<int32_t> TakeMessageIds() {
    std::vector<int32_t> ids;
    for (const Message& m : messages) ids.push_back(m.id);
    messages.clear();
    return ids;
  }

  std::vector<std::unique_ptr<ScriptedPlayer>> players;
  std::unique_ptr<LocalRaceSession> session;
  std::vector<Message> messages;
  std::vector<uint64_t> hashes;
  // Off: neither hashes nor messages are kept (benchmarks).
  bool record = true;

 private:
  // Made before the cars, so that they record as the game's do.
  RaceRecorders recorders_;

 private:
  static void Record(const Message& m, void* user) {
    auto* self = static_cast<RaceHarness*>(user);
    if (self->record) self->messages.push_back(m);
  }
  MessageQueue* queue_ = nullptr;
};

}  // namespace vv::test
