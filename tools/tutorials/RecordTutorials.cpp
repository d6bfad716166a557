// velvane-tutorials <staging folder>: records the demo stunts' tutorial
// replays. Each stunt is played headless through the game's own flow on the
// files of the staging folder (no archive mounted), by a player who holds
// the throttle and launches at a fixed time; the race's recorders, the
// props' recorder and the event log record the first attempt, and the
// replay writer saves it as "data/Tutorials/<name>.rep" in the staging
// folder, ready to be packed. The race runs on the simulation alone, so the
// same program writes the same bytes.
//
// It sets up the game's services as the race tests do, from headers of
// theirs that need no test framework, so that every build of the demo data
// has its tutorials, with or without the tests.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "DemoGameServices.h"
#include "GameLevelNamed.h"
#include "LaunchingPlayer.h"
#include "RaceRecorders.h"
#include "ai/trackdata/AiTrackData.h"
#include "ai/trackdata/AiTrackSectors.h"
#include "core/MessageQueue.h"
#include "core/PropertyDbFile.h"
#include "core/QfsManager.h"
#include "game/GameHud.h"
#include "game/GameInGameFlow.h"
#include "game/GameMessages.h"
#include "game/GameObjectRecorder.h"
#include "game/GameRaceEventLog.h"
#include "game/GameReplay.h"
#include "game/LevelScriptTable.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"
#include "game/race/GameFlowRaceState.h"
#include "game/race/RaceSession.h"
#include "game/race/TrackSectors.h"
#include "replay/ObjectRecorder.h"
#include "replay/RaceEventLog.h"
#include "script/ScriptHost.h"
#include "world/RouteSectorSearch.h"

namespace vv::tutorials {
namespace {

constexpr int32_t kStartButton = 11;
constexpr int kMaxFrames = 4000;

// Nobody watches the recorded run: no in-race menus, overlays or HUDs.
class UnseenInGameFlow : public GameInGameFlow {
 public:
  void Load() override {}
  void Unload() override {}
  void Update(int32_t) override {}
  std::unique_ptr<GameHud> CreateHud(Player&) override { return nullptr; }
};

// The game's services over the staged files, from start-up to the end.
class TutorialRecorder {
 public:
  TutorialRecorder() {
    MountArchive(nullptr);
    LoadBinaryDatabase(kPropertyDbPath);
    host_ = ScriptHost::Acquire();
    host_->Restart();
    GameRaceEventLog::Install<RaceEventLog>();
    GameRaceEventLog::Acquire();
    GameObjectRecorder::Install<ObjectRecorder>();
    GameObjectRecorder::Acquire();
    LevelTable::Install<LevelScriptTable>();
    LevelTable::Acquire();
    GameAiDrivers::Install<test::DemoBodyAiDrivers>();
    GameAiDrivers::Acquire();
    Garage::Install<test::DemoGarage>();
    Garage::Acquire();
    GameProfile::Install<test::DemoProfile>();
    GameRaceState::Install<GameFlowRaceState>();
    GameRaceState::Acquire();
    GameInGameFlow::Install<UnseenInGameFlow>();
    ai_ = AiTrackData::Acquire();
    routeSectorSearch = ai_;
    sectors_ = std::make_unique<AiTrackSectors>(*ai_);
    trackSectors = sectors_.get();
    game_ = GameFlow::Acquire();
    game_->LoadSettingsFiles();
    game_->RegisterPropertyTables();
    game_->SetLocalPlayerMaker([](int32_t n) { return std::make_unique<test::LaunchingPlayer>(n); });
    queue_ = MessageQueue::Instance();
    queue_->AddListener(&TutorialRecorder::Hear, 0xFFFFFFFFu, this);
  }
  ~TutorialRecorder() {
    queue_->RemoveListener(&TutorialRecorder::Hear);
    if (game_->GetMode() != GameFlow::kModeNone) game_->TeardownMode();
    GameFlow::Release();
    trackSectors = nullptr;
    routeSectorSearch = nullptr;
    sectors_.reset();
    AiTrackData::Release();
    GameInGameFlow::Install(nullptr);
    GameRaceState::Release();
    GameRaceState::Install(nullptr);
    GameProfile::Install(nullptr);
    Garage::Release();
    Garage::Install(nullptr);
    GameAiDrivers::Release();
    GameAiDrivers::Install(nullptr);
    LevelTable::Release();
    LevelTable::Install(nullptr);
    GameObjectRecorder::Release();
    GameObjectRecorder::Install(nullptr);
    GameRaceEventLog::Release();
    GameRaceEventLog::Install(nullptr);
    ScriptHost::Release();
    FreePropertyDb();
  }
  TutorialRecorder(const TutorialRecorder&) = delete;
  TutorialRecorder& operator=(const TutorialRecorder&) = delete;

  // Plays the level's first attempt until it is judged, then writes the
  // race's recordings as the tutorial `name`. False, said on standard
  // error, when the level or its run fails.
  bool Record(const char* level, const std::string& name) {
    const std::filesystem::path out = "data/Tutorials/" + name + ".rep";
    // An earlier build's tutorial must not play before the recorded run.
    std::filesystem::remove(out);
    if (!StartStuntLevel(level)) return false;
    judged_ = false;
    for (int frame = 0; frame < kMaxFrames && !judged_; ++frame) Frame();
    if (!judged_) return Fail(level, "the attempt was never judged");
    GameReplay* replay = GameReplay::Instance();
    // The writer puts replays under "Replays/"; the tutorial goes beside
    // the other tutorials and nothing else is left for the archive.
    if (!replay || !replay->SaveReplay(name)) return Fail(level, "the replay could not be written");
    game_->TeardownMode();
    std::error_code error;
    std::filesystem::create_directories(out.parent_path(), error);
    std::filesystem::rename("Replays/" + name + ".rep", out, error);
    std::filesystem::remove("Replays");
    if (error) return Fail(level, error.message().c_str());
    std::printf("velvane-tutorials: %s (%ju bytes)\n", std::filesystem::absolute(out).c_str(),
                uintmax_t(std::filesystem::file_size(out)));
    return true;
  }

 private:
  static bool Fail(const char* level, const char* why) {
    std::fprintf(stderr, "velvane-tutorials: %s: %s\n", level, why);
    return false;
  }

  static void Hear(const Message& m, void* user) {
    if (m.id == msg::kOpenInGameMenu) static_cast<TutorialRecorder*>(user)->judged_ = true;
  }

  // The stunt as a single event of one player, as the front end starts it.
  bool StartStuntLevel(const char* name) {
    const int32_t level = test::GameLevelNamed(host_->State(), name);
    if (level <= 0) return Fail(name, "no such level");
    game_->ResetRaceData();
    PreRace& pre = game_->Race().preRace;
    pre.Mode = GM_SINGLE_RACE;
    pre.Level = level;
    CarCounts counts;
    counts.numPlayers = 1;
    game_->SetCarCounts(counts);
    game_->SwitchMode(GameFlow::kModeRace);
    if (Player::race.rulesKind != GR_STUNT) return Fail(name, "not a stunt level");
    return true;
  }

  // One frame of 10 ms, the start button pressed while the event waits.
  void Frame() {
    const int32_t phase = game_->RacePhase();
    if (phase == GameFlow::kPhaseReady || phase == GameFlow::kPhaseWaitingForStart) {
      Message m;
      m.id = msg::kPauseAction;
      m.SetCategory();
      m.argument = kStartButton;
      queue_->Send(m);
    }
    static_cast<test::LaunchingPlayer&>(*game_->RacePlayers()[0]).controller.SetTime(game_->Session()->raceTime);
    game_->RunFrame(10, 10);
  }

  // Made first: the races' recorders and pools, as the game has them.
  test::RaceRecorders recorders_;
  ScriptHost* host_ = nullptr;
  AiTrackData* ai_ = nullptr;
  std::unique_ptr<AiTrackSectors> sectors_;
  GameFlow* game_ = nullptr;
  MessageQueue* queue_ = nullptr;
  bool judged_ = false;
};

}  // namespace
}  // namespace vv::tutorials

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velvane-tutorials <staging folder of the demo archive>\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::current_path(argv[1], error);
  if (error) {
    std::fprintf(stderr, "velvane-tutorials: %s: %s\n", argv[1], error.message().c_str());
    return 2;
  }
  vv::tutorials::TutorialRecorder recorder;
  // Bowling's tutorial replays the pins too (the props' recordings).
  const bool ok = recorder.Record("Stunt High Jump", "HighJump") && recorder.Record("Stunt Bowling", "Bowling");
  return ok ? 0 : 1;
}
