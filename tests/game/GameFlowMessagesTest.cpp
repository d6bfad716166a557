// The game object's message handler: fades, speeds, capture, the music
// credit, quitting, the race phases, the start button's pause and resume,
// split-screen joins and the controller watch of a running race.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "FakePad.h"
#include "PropertyDbTestUtil.h"
#include "app/InputController.h"
#include "app/InputManager.h"
#include "app/SettingsStore.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/GameHud.h"
#include "game/GameInGameFlow.h"
#include "game/GameReplay.h"
#include "game/flow/GameFlow.h"
#include "game/flow/StuntTutorial.h"
#include "game/race/Player.h"

namespace vv {
namespace {

using Pad = test::FakePad;

class InGameScreens : public GameInGameFlow {
 public:
  void Load() override {}
  void Unload() override {}
  void Update(int32_t) override {}
  std::unique_ptr<GameHud> CreateHud(Player&) override { return nullptr; }
  bool IsInGameMenuShown() const override { return menuShown; }
  bool IsActivePageLocked() const override { return locked; }
  static inline bool menuShown = false, locked = false;
};

struct Seen {
  int32_t id, argument;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> seen;
void Record(const Message& m, void*) { seen.push_back({m.id, m.argument}); }

class GameFlowMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    input_ = InputManager::Acquire();
    for (Pad*& pad : pads) {
      auto owned = std::make_unique<Pad>();
      pad = owned.get();
      input_->AddDevice(std::move(owned));
    }
    game = GameFlow::Acquire();
    game->Queue()->AddListener(&Record, 0x3FF, nullptr);
    seen.clear();
  }
  void TearDown() override {
    game->Participants().clear();
    game->Queue()->RemoveListener(&Record);
    GameFlow::Release();
    InputManager::Release();
  }

  int Send(int32_t id, int32_t argument = 0, MessageData data = {}) {
    Message m;
    m.id = id;
    m.argument = argument;
    m.data = data;
    m.SetCategory();
    return game->HandleMessage(m);
  }
  // Delivers what was posted; returns the ids that arrived.
  std::vector<int32_t> Process() {
    seen.clear();
    game->Queue()->Process(0);
    std::vector<int32_t> ids;
    for (const Seen& s : seen) ids.push_back(s.id);
    return ids;
  }
  bool Arrived(int32_t id) const {
    return std::any_of(seen.begin(), seen.end(), [&](const Seen& s) { return s.id == id; });
  }
  // A race of the mode with players on pads 0 and 1.
  void EnterRace(int32_t gameMode, int players = 1) {
    game->EnterModeUnbuilt(GameFlow::kModeRace);
    game->Race().preRace.Mode = gameMode;
    game->Race().rulesKind = GR_RACE;
    for (int i = 0; i < players; ++i) {
      owned_.push_back(std::make_unique<Player>(i + 1));
      owned_.back()->input = pads[i];
      game->Participants().push_back(owned_.back().get());
    }
  }
  void Countdown() {
    Send(2010, 3000);
    Send(2012);
    Process();
  }

  InputManager* input_ = nullptr;
  Pad* pads[2] = {};
  GameFlow* game = nullptr;
  std::vector<std::unique_ptr<Player>> owned_;
};

TEST_F(GameFlowMessages, FadesSpeedsAndCapture) {
  struct FadeCase {
    int32_t id;
    float data;
    int32_t direction;
    float seconds, from;
    uint32_t colour;
    int32_t told;
  } fades[] = {{1007, 0.0f, 0, 0.4f, 1.0f, 0u, 5013},
               {1008, 1.5f, 1, 1.5f, 0.0f, 0u, 5011},
               {1009, 0.0f, 0, 0.4f, 1.0f, 0xFFFFFFFFu, 5013}};
  for (const FadeCase& c : fades) {
    seen.clear();
    EXPECT_EQ(Send(c.id, 0, c.data ? MessageData::Float(c.data) : MessageData{}), 1);
    const Fade& fade = game->GetFade();
    EXPECT_TRUE(fade.active);
    EXPECT_EQ(fade.direction, c.direction) << c.id;
    EXPECT_FLOAT_EQ(fade.duration, c.seconds) << c.id;
    EXPECT_FLOAT_EQ(fade.startAlpha, c.from) << c.id;
    EXPECT_EQ(fade.color, c.colour) << c.id;
    EXPECT_TRUE(Arrived(c.told)) << c.id;
  }
  const int32_t speeds[][3] = {{1010, 2, 0}, {1012, 0, 1}, {1011, 0, 0}};
  for (const auto& s : speeds) {
    Send(s[0]);
    EXPECT_EQ(game->Time().slowShift, s[1]) << s[0];
    EXPECT_EQ(game->Time().fastShift, s[2]) << s[0];
  }
  // 30 frames a second is no capture rate: 25; a second start is ignored.
  Send(5006, 0, MessageData::Int(30));
  EXPECT_TRUE(game->Capturing());
  EXPECT_EQ(game->CaptureRate(), 25);
  Send(5006, 0, MessageData::Int(100));
  EXPECT_EQ(game->CaptureRate(), 25);
  Send(5007);
  EXPECT_FALSE(game->Capturing());
  Send(5006, 1, MessageData::Int(100));
  EXPECT_EQ(game->CaptureRate(), 100);
  EXPECT_EQ(Send(4321), 0);
}

TEST_F(GameFlowMessages, TwoShowArtistsWithinTwoSecondsShowTheCreditOnce) {
  Send(EVENT_MUSIC_SHOWARTIST);
  game->Queue()->Process(1500);
  Send(EVENT_MUSIC_SHOWARTIST);
  game->Queue()->Process(1990);
  EXPECT_FALSE(game->GetCreditPanel().shown);
  game->Queue()->Process(10);
  EXPECT_TRUE(game->GetCreditPanel().shown);
  // The timer was one-shot: the panel does not come again.
  game->HideCreditPanel();
  game->Queue()->Process(5000);
  EXPECT_FALSE(game->GetCreditPanel().shown);
  // The music's stop takes a waiting credit away.
  Send(EVENT_MUSIC_SHOWARTIST);
  Send(EVENT_MUSIC_STOP);
  game->Queue()->Process(5000);
  EXPECT_FALSE(game->GetCreditPanel().shown);
}

TEST_F(GameFlowMessages, QuitInARaceEndsAtOnceAndInTheFrontEndAfterItsExit) {
  EnterRace(GM_SINGLE_RACE);
  seen.clear();
  Send(EVENT_QUIT);
  EXPECT_TRUE(game->QuitRequested());
  EXPECT_EQ(game->GetMode(), GameFlow::kModeNone);
  EXPECT_EQ(Process(), std::vector<int32_t>{2026});
  game->Participants().clear();

  TearDown();
  SetUp();
  Send(EVENT_MENU_BEGIN);
  ASSERT_EQ(game->GetMode(), GameFlow::kModeFrontEnd);
  Process();
  Send(EVENT_QUIT);
  EXPECT_FALSE(game->QuitRequested());
  EXPECT_EQ(Process(), std::vector<int32_t>{3045});
  // The front end's exit transition ends.
  Send(1013);
  EXPECT_TRUE(game->QuitRequested());
  EXPECT_EQ(game->GetMode(), GameFlow::kModeNone);
  EXPECT_EQ(game->PreviousMode(), GameFlow::kModeFrontEnd);
}

TEST_F(GameFlowMessages, ModesChangeThroughTheCurrentModesExit) {
  Send(EVENT_MENU_BEGIN);
  Process();
  Send(EVENT_RACE_BEGIN);
  EXPECT_EQ(Process(), std::vector<int32_t>{3045});
  EXPECT_EQ(game->GetMode(), GameFlow::kModeFrontEnd);
  EXPECT_EQ(game->PendingMode(), GameFlow::kModeRace);
  game->TeardownMode();
  game->EnterModeUnbuilt(GameFlow::kModeRace);
  Send(EVENT_MENU_BEGIN);
  EXPECT_EQ(Process(), std::vector<int32_t>{2026});
  Send(1014);
  EXPECT_EQ(game->GetMode(), GameFlow::kModeFrontEnd);
  EXPECT_FALSE(game->QuitRequested());
}

TEST_F(GameFlowMessages, ADeveloperRaceRunsFromLoadToTheFrontEnd) {
  EnterRace(GM_DEVELOPER);
  Send(1003);
  EXPECT_EQ(game->RacePhase(), GameFlow::kPhaseLoaded);
  Process();
  // The race starts at normal speed, and a developer race counts down at
  // once.
  EXPECT_TRUE(Arrived(2001));
  EXPECT_TRUE(Arrived(1011));
  if (!Arrived(2010)) Process();
  EXPECT_TRUE(Arrived(2010));
  EXPECT_EQ(game->RacePhase(), GameFlow::kPhaseCountdown);
  EXPECT_TRUE(game->Racing());
  EXPECT_FALSE(owned_[0]->controlsLocked);
  EXPECT_EQ(owned_[0]->input, input_->Device(0));  // the primary controller
  Send(2012);
  EXPECT_EQ(game->RacePhase(), GameFlow::kPhaseRacing);
  Send(2013);
  EXPECT_EQ(game->RacePhase(), GameFlow::kPhaseOver);
  seen.clear();
  Send(2016);
  // A developer race goes straight back to the menus: the race's exit.
  EXPECT_TRUE(Arrived(EVENT_MENU_BEGIN));
  EXPECT_EQ(Process(), (std::vector<int32_t>{4012, 2026}));
  Send(1014);
  EXPECT_EQ(game->GetMode(), GameFlow::kModeFrontEnd);
}

TEST_F(GameFlowMessages, ACareerRaceSavesTheProfileAndTheSavedProfileLeavesTheRace) {
  EnterRace(GM_CAREER);
  Send(2016);
  EXPECT_TRUE(Arrived(EVENT_SAVEFLOW_SAVEPLAYERPROFILE));
  seen.clear();
  Send(EVENT_SAVEFLOW_SAVEPLAYERPROFILE_END);
  EXPECT_TRUE(Arrived(EVENT_MENU_BEGIN));
  EXPECT_EQ(game->PendingMode(), GameFlow::kModeFrontEnd);
}

TEST_F(GameFlowMessages, TheStartButtonPausesTheCountdownAndResumesUnlessThePageIsLocked) {
  GameInGameFlow::Install<InGameScreens>();
  Acquired<GameInGameFlow> flow;
  GameInGameFlow::Install(nullptr);
  auto& screens = *static_cast<InGameScreens*>(flow.get());
  EnterRace(GM_SINGLE_RACE);
  Send(2001);
  EXPECT_TRUE(owned_[0]->controlsLocked);
  Send(2010, 3000);
  EXPECT_FALSE(owned_[0]->controlsLocked);
  ASSERT_EQ(game->RacePhase(), GameFlow::kPhaseCountdown);
  seen.clear();
  Send(5001, 11, MessageData::Int(0));
  EXPECT_TRUE(game->Paused());
  EXPECT_TRUE(Arrived(2014));
  EXPECT_TRUE(Arrived(3010));
  screens.menuShown = true;
  screens.locked = true;
  Send(5001, 11, MessageData::Int(0));
  EXPECT_TRUE(game->Paused());
  screens.locked = false;
  seen.clear();
  Send(5001, 11, MessageData::Int(0));
  EXPECT_FALSE(game->Paused());
  EXPECT_TRUE(Arrived(2015));
  EXPECT_TRUE(Arrived(3011));
  // Another button, or a race already over, does nothing.
  screens.menuShown = false;
  Send(5001, 3, MessageData::Int(0));
  EXPECT_FALSE(game->Paused());
  Send(2013);
  Send(5001, 11, MessageData::Int(0));
  EXPECT_FALSE(game->Paused());
}

// The press that leaves a stunt tutorial (or closes a menu) is also a pause
// action: that one is swallowed, the next one pauses.
TEST_F(GameFlowMessages, ThePressThatLeavesTheTutorialDoesNotPauseTheRace) {
  EnterRace(GM_SINGLE_RACE);
  Send(2001);
  Send(2010, 3000);
  StuntTutorial tutorial;
  tutorial.End(true);
  Send(5001, 11, MessageData::Int(0));
  EXPECT_FALSE(game->Paused());
  Send(5001, 11, MessageData::Int(0));
  EXPECT_TRUE(game->Paused());
  game->SkipNextPause();
  Send(5001, 11, MessageData::Int(0));
  EXPECT_TRUE(game->Paused());
  Send(5001, 11, MessageData::Int(0));
  EXPECT_FALSE(game->Paused());
}

// A stunt shows its tutorial first only when the tutorial's replay loads;
// a missing one must not leave the stunt waiting with no way to start. The
// database's tutorial name reaches the replays only when it is a plain
// name.
TEST_F(GameFlowMessages, AStuntWithoutItsTutorialReplayIsReadyToStart) {
  struct TutorialReplay : GameReplay {
    bool LoadReplay(const std::string& name, bool tutorial) override {
      names.push_back(name);
      return loads && tutorial;
    }
    bool SaveReplay(const std::string&) override { return false; }
    bool LoadCarRecording(int, const std::string&) override { return false; }
    bool SaveCarRecording(int, const std::string&) override { return false; }
    void StartTutorialReplay() override { ++started; }
    bool loads = false;
    int started = 0;
    std::vector<std::string> names;
  };
  // Stunt kind 1's tutorial, read when the game object is made.
  const auto withTutorial = [this](const char* name) {
    GameFlow::Release();
    test::LoadDbSource((std::string("Data = { Stunt = { Stunt = tableref{\"Data.Stunt.Stunt00\"}, Stunt00 = { "
                                    "TutorialFile = string(\"") +
                        name + "\") } } }\n")
                           .c_str());
    game = GameFlow::Acquire();
    game->Queue()->AddListener(&Record, 0x3FF, nullptr);
  };
  withTutorial("HighJump");
  SettingsStore* settings = SettingsStore::Acquire();
  settings->showTutorials = 1;
  for (const bool withReplay : {false, true}) {
    for (const bool loads : {false, true}) {
      if (!withReplay && loads) continue;
      TutorialReplay* replay = nullptr;
      if (withReplay) {
        GameReplay::Install<TutorialReplay>();
        replay = static_cast<TutorialReplay*>(GameReplay::Acquire());
        replay->loads = loads;
      }
      EnterRace(GM_SINGLE_RACE);
      game->Race().rulesKind = GR_STUNT;
      game->Race().stuntType = 1;
      Send(1003);  // loaded: no tutorial shown yet
      Send(3009);
      EXPECT_EQ(game->RacePhase(), loads ? GameFlow::kPhaseLoaded : GameFlow::kPhaseReady) << withReplay << loads;
      if (replay) {
        EXPECT_EQ(replay->started, loads ? 1 : 0);
        EXPECT_EQ(replay->names, std::vector<std::string>{"HighJump"});
      }
      // Once shown, the next restart goes straight to the start.
      Send(3009);
      EXPECT_EQ(game->RacePhase(), GameFlow::kPhaseReady) << withReplay << loads;
      game->Participants().clear();
      if (withReplay) {
        GameReplay::Release();
        GameReplay::Install(nullptr);
      }
    }
  }
  // A name that could leave the tutorials' folder is never asked for.
  withTutorial("../Replays/last");
  GameReplay::Install<TutorialReplay>();
  auto* replay = static_cast<TutorialReplay*>(GameReplay::Acquire());
  replay->loads = true;
  EnterRace(GM_SINGLE_RACE);
  game->Race().rulesKind = GR_STUNT;
  game->Race().stuntType = 1;
  Send(1003);
  Send(3009);
  EXPECT_EQ(game->RacePhase(), GameFlow::kPhaseReady);
  EXPECT_TRUE(replay->names.empty());
  game->Participants().clear();
  GameReplay::Release();
  GameReplay::Install(nullptr);
  FreePropertyDb();
  SettingsStore::Release();
}

// The post-race REPLAY (2002 from the in-race menus) keeps the race as
// "last" before it plays; the replay starting again at its end, and a
// replay loaded from a file (argument 1), keep nothing anew.
TEST_F(GameFlowMessages, TheRaceWatchedAgainIsKeptAsTheLastReplay) {
  struct KeepingReplay : GameReplay {
    bool LoadReplay(const std::string&, bool) override { return false; }
    bool SaveReplay(const std::string& name) override {
      saved.push_back(name);
      return true;
    }
    bool LoadCarRecording(int, const std::string&) override { return false; }
    bool SaveCarRecording(int, const std::string&) override { return false; }
    std::vector<std::string> saved;
  };
  GameReplay::Install<KeepingReplay>();
  auto* replay = static_cast<KeepingReplay*>(GameReplay::Acquire());
  EnterRace(GM_SINGLE_RACE);
  Send(msg::kReplayStart, 1);  // from a file
  EXPECT_TRUE(replay->saved.empty());
  game->SetReplayPlaying(false);
  Send(msg::kReplayStart);
  EXPECT_EQ(replay->saved, std::vector<std::string>{"last"});
  EXPECT_EQ(game->ReplaysSaved(), 1);
  Send(msg::kReplayStart);  // the replay again from its start
  EXPECT_EQ(replay->saved.size(), 1u);
  game->Participants().clear();
  GameReplay::Release();
  GameReplay::Install(nullptr);
}

TEST_F(GameFlowMessages, SplitScreenPlayersJoinAndTheLastJoinStartsTheCountdown) {
  EnterRace(GM_SPLITSCREEN, 2);
  for (auto& player : owned_) player->input = nullptr;
  Send(3009);
  ASSERT_EQ(game->RacePhase(), GameFlow::kPhaseReady);
  Process();
  Send(5001, 11, MessageData::Int(1));
  EXPECT_EQ(Process(), std::vector<int32_t>{2008});
  ASSERT_EQ(seen[0].argument, 1);
  EXPECT_EQ(owned_[0]->input, pads[1]);
  EXPECT_FALSE(game->IsControllerUnbound(1));
  EXPECT_TRUE(game->IsControllerUnbound(0));
  // A bound controller joins no one.
  Send(5001, 11, MessageData::Int(1));
  EXPECT_TRUE(Process().empty());
  Send(5001, 11, MessageData::Int(0));
  EXPECT_EQ(Process(), (std::vector<int32_t>{2008, 2010, 2011}));
  EXPECT_EQ(seen[1].argument, 3000);
  EXPECT_EQ(owned_[1]->input, pads[0]);
  // Split screen keeps the joined controllers at the countdown.
  EXPECT_EQ(owned_[0]->input, pads[1]);
}

// Computer drivers race beside the players of a split screen: the start
// waits for the players alone, and the flow's prompt follows the game's
// count of those who joined, also after a restart.
TEST_F(GameFlowMessages, ASplitScreenWithComputerDriversStartsOnceItsPlayersJoined) {
  EnterRace(GM_SPLITSCREEN, 2);
  auto ai = std::make_unique<Player>(3);
  ai->kind = Player::kAi;
  game->Participants().push_back(ai.get());
  Send(3009);
  ASSERT_EQ(game->RacePhase(), GameFlow::kPhaseReady);
  Process();
  EXPECT_EQ(game->SplitScreenPlayers(), 2);
  Send(5001, 11, MessageData::Int(0));
  EXPECT_EQ(Process(), std::vector<int32_t>{2008});
  EXPECT_EQ(game->ReadyCount(), 1);
  Send(5001, 11, MessageData::Int(1));
  EXPECT_EQ(Process(), (std::vector<int32_t>{2008, 2010, 2011}));
  EXPECT_EQ(game->ReadyCount(), 2);
  game->Participants().pop_back();
}

TEST_F(GameFlowMessages, AStartPressIsThePauseActionAndALostControllerPausesARunningRace) {
  EnterRace(GM_SINGLE_RACE);
  game->MarkGameStarted();
  Countdown();
  game->RunFrame(10, 10);
  EXPECT_FALSE(Arrived(5001));
  pads[0]->startPressed = true;
  seen.clear();
  game->RunFrame(10, 10);
  pads[0]->startPressed = false;
  ASSERT_TRUE(Arrived(5001));
  EXPECT_EQ(std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.id == 5001; })->argument, 11);
  EXPECT_TRUE(game->Paused());
  Send(3012);
  EXPECT_FALSE(game->Paused());

  pads[0]->SetConnected(false);
  seen.clear();
  game->RunFrame(10, 10);
  EXPECT_TRUE(game->ControllerLost());
  EXPECT_TRUE(game->Paused());
  EXPECT_TRUE(Arrived(3006));
  EXPECT_TRUE(Arrived(3010));
  seen.clear();
  game->RunFrame(10, 10);
  EXPECT_FALSE(Arrived(3006));  // once
  pads[0]->SetConnected(true);
  game->RunFrame(10, 10);
  EXPECT_FALSE(game->ControllerLost());
  // The race runs on: the pause menu stays until the player leaves it.
  EXPECT_TRUE(game->Paused());
}

}  // namespace
}  // namespace vv
