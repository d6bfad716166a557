/*
 * Fake services are put in the slots through which the car code finds its game, its peers and its
 * particles, and they record what the car asks of them. SetUp installs the fakes and mounts the
 * demo data, a test then calls Load, and TearDown destroys the car before it takes the services
 * away. Car messages pass through the real queue to a listener that stores them in `kept`, where
 * Delivered looks them up by id. The damage settings are shared by the whole program, so they are
 * saved before and put back after each test.
 */
#pragma once

// The loaded demo car on the flat track with fakes of what its damage and
// its thrown driver call: the game's race values, the peers, the sounds,
// the particles and the program's message queue (whose car messages are
// kept).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CarTestSupport.h"
#include "DemoArchives.h"
#include "RunningGearTestSupport.h"
#include "app/SettingsStore.h"
#include "car/Car.h"
#include "car/CarRaceStep.h"
#include "car/DamageSettings.h"
#include "car/GameRaceState.h"
#include "car/ParticleEmitter.h"
#include "car/Participant.h"
#include "car/PeerSender.h"
#include "core/Message.h"
#include "core/MessageQueue.h"
#include "core/MersenneTwister.h"
#include "render/TextureCache.h"
#include "../render/RenderFixture.h"
#include "../support/FakeArchives.h"
#include "TestPaths.h"

namespace vv::test {

// The answers are plain fields, so a test can change the rules or the eject mode between two
// passes without installing another game.
struct DamageGame : GameRaceState {
  ResetTimes GetResetTimes() const override { return {}; }
  int32_t PreRace() const override { return 0; }
  bool Holding() const override { return false; }
  int32_t GameKind() const override { return gameKind; }
  int32_t RulesKind() const override { return rulesKind; }
  void StepRules(Participant&, TrackServices&, int32_t, int32_t) override {}
  void StepObjectRecorder(int32_t) override {}
  int32_t CrashEjectMode() const override { return crashEjectMode; }
  int32_t SetUpKind() const override { return setUpKind; }
  float DamageMultiplier() const override { return damageMultiplier; }
  int32_t gameKind = 0, rulesKind = 0, crashEjectMode = 0, setUpKind = 0;
  float damageMultiplier = 1.0f;
};

struct RecordingPeers : PeerSender {
  // Copies the bytes, so a record stays valid after the sender reuses its buffer.
  void SendToAll(const uint8_t* bytes, size_t size) override { sent.emplace_back(bytes, bytes + size); }
  std::vector<std::vector<uint8_t>> sent;
};

// The event sounds the car asks for, by group.
class EventAudio : public RecordingAudio {
 public:
  void TriggerEvent(int group, const RigidBody&, float) override { events.push_back(group); }
  std::vector<int> events;
};

class BlastEmitter : public ParticleEmitter {
 public:
  void EmitGlass(const Matrix4&, const Vector3&, const Vector3&, const Vector3&, float, const Vector3&) override {
    ++glass;
  }
  void EmitBlast(const RigidBody&, float force, float size, int) override { blasts.push_back({force, size}); }
  int glass = 0;
  std::vector<std::pair<float, float>> blasts;
};

class LoadedCarTest : public PerspectiveTest {
 protected:
  void SetUp() override {
    PerspectiveTest::SetUp();
    LoadDemoDatabase();
    currentTrackServices = &track;
    // Asphalt, grass and concrete hold bodies as the demo surfaces do.
    for (int id = 0; id < 3; ++id) track.physics[id].Friction = 1.0f, track.physics[id].BodyFriction = 0.6f;
    currentParticleEmitter = &emitter;
    // Install comes before Acquire: the static_casts below hold only if the objects acquired are
    // of the fake types.
    GameRaceState::Install<DamageGame>();
    PeerSender::Install<RecordingPeers>();
    game = static_cast<DamageGame*>(GameRaceState::Acquire());
    peers = static_cast<RecordingPeers*>(PeerSender::Acquire());
    settings = SettingsStore::Acquire();
    queue = MessageQueue::Acquire();
    // The category is taken from 6009, but the tests read 6022 and 6028 from the same list, so
    // this one listener has to receive those too.
    queue->AddListener(&LoadedCarTest::Keep, Message::CategoryOf(6009), this);
    // Saved before any car exists, since building the first car on a database refills both
    // records.
    savedRace = DamageSettings::Race();
    savedDerby = DamageSettings::Derby();
    // A fixed seed makes the random draws the same in each test, whatever ran before it.
    MersenneTwister::Program().Seed(MersenneTwister::kDefaultSeed);
    std::string error;
    ASSERT_TRUE(demo::BuildDemoCarFolders(VELVANE_DEMO_SOURCE_DIR, nullptr, *MountFakeArchives<demo::DemoArchives>(),
                                          error))
        << error;
  }
  void TearDown() override {
    // The car goes first, while the audio, track and emitter it was given still stand.
    car.reset();
    DamageSettings::Race() = savedRace;
    DamageSettings::Derby() = savedDerby;
    // The listener carries a pointer to this fixture, so it is removed before the queue is let go.
    queue->RemoveListener(&LoadedCarTest::Keep);
    MessageQueue::Release();
    SettingsStore::Release();
    GameRaceState::Release();
    PeerSender::Release();
    GameRaceState::Install(nullptr);
    PeerSender::Install(nullptr);
    currentParticleEmitter = nullptr;
    currentTrackServices = nullptr;
    textures->ReleaseBucket(2);
    ShutdownFileSystem();
    FreePropertyDb();
    PerspectiveTest::TearDown();
  }

  // The loaded car in the world, standing at `position` facing +z at
  // `speed`.
  Car& Load(const Vector3& position = {0, 0, 0}, float speed = 0.0f, int flags = Car::kLocalHuman) {
    car = std::make_unique<Car>(participant, CarServices{&audio, nullptr}, flags, nullptr);
    participant.car = car.get();
    car->LoadAssets(nullptr);
    car->SetInWorld(true);
    car->Teleport(position, Matrix4::Identity(), speed);
    return *car;
  }

  // The frame's messages delivered; the kept ones of an id.
  std::vector<Message> Delivered(int32_t id) {
    // Nothing here empties `kept`, so a later call returns the earlier messages again. A test that
    // wants only the new ones clears `kept` first.
    queue->Process(10);
    std::vector<Message> out;
    for (const Message& m : kept)
      if (m.id == id) out.push_back(m);
    return out;
  }
  // Static, because the queue calls a plain function; the fixture given to AddListener comes back
  // as `self`.
  static void Keep(const Message& m, void* self) { static_cast<LoadedCarTest*>(self)->kept.push_back(m); }

  FlatTrackServices track;
  Participant participant;
  EventAudio audio;
  BlastEmitter emitter;
  Acquired<TextureCache> textures;
  DamageGame* game = nullptr;
  RecordingPeers* peers = nullptr;
  SettingsStore* settings = nullptr;
  MessageQueue* queue = nullptr;
  std::vector<Message> kept;
  DamageSettings savedRace, savedDerby;
  // Declared last, so it would be destroyed before the fakes above even without the reset in
  // TearDown.
  std::unique_ptr<Car> car;
};

}  // namespace vv::test
