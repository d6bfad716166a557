#pragma once

// A race built by the game flow's mode switch on the demo loop of the demo
// archive: the local players pursue the racing line, the computer drivers
// and every car wear the demo car's body (or, after LoadCarFiles, every car
// is loaded from its files as the game loads it), the garage and profile
// are the demo's. The fixture records every message the queue sends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DemoBodyAi.h"
#include "DemoCarBody.h"
#include "DemoGameServices.h"
#include "GameLevelNamed.h"
#include "DemoLoopLevel.h"
#include "HeadlessWindow.h"
#include "HostTestUtil.h"
#include "LoadedCarServices.h"
#include "PursuitInputController.h"
#include "ai/AiDrivers.h"
#include "ai/driver/AiPlayer.h"
#include "ai/trackdata/AiTrackData.h"
#include "ai/trackdata/AiTrackSectors.h"
#include "car/Garage.h"
#include "core/MessageQueue.h"
#include "core/PropertyDbFile.h"
#include "core/QfsManager.h"
#include "game/GameProfile.h"
#include "game/LevelScriptTable.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"
#include "game/race/GameFlowRaceState.h"
#include "game/race/LocalRaceSession.h"
#include "game/race/Player.h"
#include "game/race/TrackSectors.h"
#include "render/RenderDevice.h"
#include "world/RouteSectorSearch.h"
#include "RaceRecorders.h"
#include "TestPaths.h"

namespace vv::test {

// A local player on a pursuit of the racing line, with the demo car's body
// or, with `loadFiles`, its car's own files.
class PursuitPlayer : public Player {
 public:
  explicit PursuitPlayer(int32_t number, bool loadFiles = false) : Player(number), loadFiles_(loadFiles) {
    input = &pursuit;
  }
  PursuitInputController pursuit{{}};
  void HandleMessage(const Message& message) override {
    heard.push_back(message.id);
    Player::HandleMessage(message);
  }
  std::vector<int32_t> heard;

 protected:
  void LoadCarAssets(Car& car, LoadingProgress* progress) override {
    if (loadFiles_)
      Player::LoadCarAssets(car, progress);
    else
      BuildDemoBody(car);
  }

 private:
  bool loadFiles_;
};

inline std::set<std::string> GlobalNames(lua_State* L) {
  std::set<std::string> names;
  lua_pushnil(L);
  while (lua_next(L, LUA_GLOBALSINDEX)) {
    if (lua_type(L, -2) == LUA_TSTRING) names.insert(lua_tostring(L, -2));
    lua_pop(L, 1);
  }
  return names;
}

// What one run of a race leaves to compare with another run of it: the
// cars' transforms frame by frame and the result blocks.
struct RaceOutcome {
  std::vector<uint64_t> hashes;
  PostRace post{};
  PlayerInfo info[kMaxRacePlayers]{};
};

// Another run of the same seed drove the same frames to the same results.
inline void ExpectSameRace(const RaceOutcome& again, const RaceOutcome& first) {
  ASSERT_EQ(again.hashes.size(), first.hashes.size());
  for (size_t f = 0; f < first.hashes.size(); ++f) ASSERT_EQ(again.hashes[f], first.hashes[f]) << "frame " << f;
  EXPECT_EQ(std::memcmp(&again.post, &first.post, sizeof(PostRace)), 0);
  EXPECT_EQ(std::memcmp(again.info, first.info, sizeof first.info), 0);
}

class FlowRaceTest : public HostTest {
 protected:
  void SetUp() override {
    MountArchive(archive);
    LoadBinaryDatabase(kPropertyDbPath);
    HostTest::SetUp();
    LevelTable::Install<DemoLoopLevel>();
    LevelTable::Acquire();
    GameAiDrivers::Install<DemoBodyAiDrivers>();
    GameAiDrivers::Acquire();
    Garage::Install<DemoGarage>();
    Garage::Acquire();
    GameProfile::Install<DemoProfile>();
    // What the cars ask of the game (its rules kind, the rules' car steps),
    // as the game installs it.
    GameRaceState::Install<GameFlowRaceState>();
    GameRaceState::Acquire();
    ai_ = AiTrackData::Acquire();
    routeSectorSearch = ai_;
    sectors_ = std::make_unique<AiTrackSectors>(*ai_);
    trackSectors = sectors_.get();
    game = GameFlow::Acquire();
    game->LoadSettingsFiles();  // the script table, the levels and classes
    game->RegisterPropertyTables();
    queue_ = MessageQueue::Instance();
    queue_->AddListener(&FlowRaceTest::Record, 0xFFFFFFFFu, this);
    game->SetLocalPlayerMaker([](int32_t n) { return std::make_unique<PursuitPlayer>(n); });
    startGlobals = GlobalNames(host_->State());
  }
  void TearDown() override {
    queue_->RemoveListener(&FlowRaceTest::Record);
    if (game->GetMode() != GameFlow::kModeNone) game->TeardownMode();
    GameFlow::Release();
    carServices_.reset();
    device_.reset();
    trackSectors = nullptr;
    routeSectorSearch = nullptr;
    sectors_.reset();
    AiTrackData::Release();
    Garage::Release();
    Garage::Install(nullptr);
    GameProfile::Install(nullptr);
    GameRaceState::Release();
    GameRaceState::Install(nullptr);
    GameAiDrivers::Release();
    GameAiDrivers::Install(nullptr);
    LevelTable::Release();
    LevelTable::Install(nullptr);
    HostTest::TearDown();
    FreePropertyDb();
    MountArchive(nullptr);
    AiPlayer::aiRace = AiRace{};
  }

  // Every car of the races built from now on comes from its files as
  // RaceSession::LoadLevel loads it (model, crash meshes, shadow, driver,
  // wheels, effects), on a headless render device with the services the
  // game has started by then; the computer drivers are the game's own.
  void LoadCarFiles() {
    device_ = std::make_unique<RenderDevice>();
    ASSERT_TRUE(OpenHeadlessWindow(*device_, 64, 48));
    carServices_ = std::make_unique<LoadedCarServices>(device_.get());
    GameAiDrivers::Release();
    GameAiDrivers::Install<AiDrivers>();
    GameAiDrivers::Acquire();
    game->SetLocalPlayerMaker([](int32_t n) { return std::make_unique<PursuitPlayer>(n, true); });
  }

  // The game's own level list (levels.qed) in place of the demo loop.
  void UseGameLevels() {
    LevelTable::Release();
    LevelTable::Install<LevelScriptTable>();
    LevelTable::Acquire();
  }

  // The number of the demo game's level of that name, 0 when it has none.
  int32_t LevelNamed(const char* name) { return GameLevelNamed(L, name); }

  // Starts the demo's stunt level of that name as a single event of the
  // given number of players, as the front end's choice would (with the
  // game's levels in use).
  void StartStuntLevel(const char* name, int32_t players) {
    const int32_t level = LevelNamed(name);
    ASSERT_GT(level, 0) << name;
    game->ResetRaceData();
    PreRace& pre = game->Race().preRace;
    pre.Mode = GM_SINGLE_RACE;
    pre.Level = level;
    CarCounts counts;
    counts.numPlayers = players;
    game->SetCarCounts(counts);
    game->SwitchMode(GameFlow::kModeRace);
    ASSERT_EQ(Player::race.rulesKind, GR_STUNT);
  }

  // A developer race of `players` cars on the level (the demo loop unless
  // the test installs another level table); laps 0 keep the level's.
  // The player drives car row `car`; its class chooses the computer
  // drivers' cars. Another game mode (a test drive's) may be asked for.
  void BuildRace(int32_t players, int32_t rules = 0, int32_t level = 1, int32_t laps = 0, int32_t car = 0,
                 int32_t mode = GM_DEVELOPER) {
    game->ResetRaceData();
    PreRace& pre = game->Race().preRace;
    pre.Mode = mode;
    pre.Level = level;
    pre.Laps = laps;
    pre.Rules = rules;
    pre.Car = car;
    CarCounts counts;
    counts.numPlayers = players;
    game->SetCarCounts(counts);
    game->SwitchMode(GameFlow::kModeRace);
  }

  // The local players pursue the demo loop's racing line.
  void AimPursuits() {
    std::vector<Vector3> line;
    for (const AiSector& s : ai_->routes[0].sectors) line.push_back(s.racingLine);
    for (const auto& p : game->RacePlayers())
      if (auto* pursuit = dynamic_cast<PursuitPlayer*>(p.get())) {
        pursuit->pursuit.SetLine(line);
        pursuit->pursuit.car = pursuit->car;
      }
  }

  // What the message handler does at the start: 2001, then the countdown
  // (2010) that unlocks the controls.
  void StartRace() {
    AimPursuits();
    Send(2001, 0);
    Send(2010, 3000);
    for (const auto& p : game->RacePlayers()) p->controlsLocked = false;
  }

  // One frame; the pursuers drive with their own controllers even when
  // the game gave them the input manager's device.
  void Frame(int32_t ms = 20) {
    for (const auto& p : game->RacePlayers())
      if (auto* pursuit = dynamic_cast<PursuitPlayer*>(p.get())) {
        pursuit->input = &pursuit->pursuit;
        pursuit->pursuit.SetTime(game->Session()->raceTime);
      }
    game->RunFrame(ms, ms);
  }

  void Send(int32_t id, int32_t argument) {
    Message m;
    m.id = id;
    m.SetCategory();
    m.argument = argument;
    queue_->Send(m);
  }

  // The cars' transforms, byte by byte.
  uint64_t HashCars() const {
    uint64_t h = 1469598103934665603ull;
    for (const auto& p : game->RacePlayers()) {
      const Matrix4& m = p->car->Body().transform;
      for (const uint8_t* b = reinterpret_cast<const uint8_t*>(&m); b < reinterpret_cast<const uint8_t*>(&m + 1); ++b)
        h = (h ^ *b) * 1099511628211ull;
    }
    return h;
  }

  // The race's result blocks into the outcome, then the teardown.
  void EndRace(RaceOutcome& outcome) {
    outcome.post = game->Race().postRace;
    std::memcpy(outcome.info, game->Race().playerInfo, sizeof outcome.info);
    game->TeardownMode();
  }

  bool Seen(int32_t id) const {
    return std::any_of(messages.begin(), messages.end(), [id](const Message& m) { return m.id == id; });
  }

  static void Record(const Message& m, void* user) { static_cast<FlowRaceTest*>(user)->messages.push_back(m); }

  // The packed demo archive, or none: the files from the disk below the
  // working folder (a staging folder of the archive, say).
  const char* archive = VELVANE_DEMO_ARCHIVE;
  GameFlow* game = nullptr;
  std::vector<Message> messages;
  std::set<std::string> startGlobals;
  AiTrackData* ai_ = nullptr;
  std::unique_ptr<AiTrackSectors> sectors_;
  MessageQueue* queue_ = nullptr;
  std::unique_ptr<RenderDevice> device_;
  std::unique_ptr<LoadedCarServices> carServices_;
  // The game's recorders: the flow's races record, and a replay plays.
  RaceRecorders recorders_;
};

}  // namespace vv::test
