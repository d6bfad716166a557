// The mode switch: a race built from the pre-race choices and torn down
// again, and the front end's visits.

#include <algorithm>
#include <string>

#include "app/Application.h"
#include "app/InputManager.h"
#include "app/SettingsStore.h"
#include "car/Garage.h"
#include "core/MersenneTwister.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "core/PropertyDb.h"
#include "game/GameCameras.h"
#include "game/GameCareer.h"
#include "game/GameFrontEnd.h"
#include "game/GameInGameFlow.h"
#include "game/GameLoadingScreen.h"
#include "game/GameMessages.h"
#include "game/GameNetworkService.h"
#include "game/GameNetworkSession.h"
#include "game/race/RaceSession.h"
#include "game/GameProfile.h"
#include "game/GameSound.h"
#include "game/flow/CreditPanelPicture.h"
#include "game/flow/CareerAwards.h"
#include "game/flow/RaceOverHook.h"
#include "game/flow/EventChoice.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceScreen.h"
#include "game/flow/RaceSetup.h"
#include "game/race/Player.h"
#include "game/race/RaceLoadingScreen.h"
#include "game/race/RagdollSettings.h"
#include "game/rules/GameRules.h"
#include "game/flow/StuntTutorial.h"
#include "render/RenderDevice.h"
#include "script/ScriptEventInterface.h"
#include "script/ScriptHost.h"
#include "script/ScriptState.h"

namespace vv {

namespace {

constexpr int32_t kCollectorPause = 120, kCollectorStepMultiplier = 300;

lua_State* HostState() {
  ScriptHost* host = ScriptHost::Instance();
  return host ? host->State() : nullptr;
}

// The collector as it runs outside the front end.
void RestartCollector(lua_State* L) {
  if (!L) return;
  lua_gc(L, LUA_GCSETPAUSE, kCollectorPause);
  lua_gc(L, LUA_GCSETSTEPMUL, kCollectorStepMultiplier);
  lua_gc(L, LUA_GCRESTART, 0);
}

}  // namespace

RaceSession* GameFlow::Session() const { return session_.get(); }

namespace {

std::optional<float> CupAiLevel() {
  float level = 0.0f;
  const GameCareer* career = GameCareer::Instance();
  if (career && career->CupAiUpgradeLevel(&level)) return level;
  return std::nullopt;
}

}  // namespace

void GameFlow::SwitchMode(int32_t mode) {
  Send(EVENT_MUSIC_STOP);
  // The network update thread serves the network while the mode loads.
  GameNetworkService* network = GameNetworkService::Instance();
  if (network) network->StartUpdateThread();
  mode_ = mode;
  totalGameMs_ = 0;
  // The mouse serves the menus; races hide its cursor.
  if (Application* application = Application::Instance()) application->ShowCursorOverWindow(mode == kModeFrontEnd);
  overlays_.Clear();
  fpsKey_ = 0;
  if (mode == kModeRace) BuildRace();
  else if (mode == kModeFrontEnd) BuildFrontEnd();
  else clearScreen_ = true;
  if (fpsShown_) fpsKey_ = overlays_.Add(&GameFlow::DrawFpsCounter, this, kFpsPriority, "FPS Counter");
  frameTimer_.Reset();
  screenshotRequested_ = keepOverlays_ = paused_ = false;
  time_.realMs = time_.gameStepMs = 0;
  if (network) network->StopUpdateThread();
}

// --- race ---------------------------------------------------------------------------

void GameFlow::BuildRace() {
  ++racesLoaded_;
  raceFramesAtBuild_ = raceFramesRun_;
  CreditPanelPicture::Load(device_);
  lua_State* L = HostState();
  PreRace& pre = race_.preRace;
  // Nothing of the last race carries over.
  SetTimeShifts(0, 0);
  preStart_ = racing_ = false;
  race_.postRace = PostRace{};
  race_.awards = Awards{};
  clearScreen_ = false;
  // Everything drawn from here on follows from the race seed.
  if (!raceSeedSet_) raceSeed_ = MersenneTwister::Program().Next();
  raceSeedSet_ = false;
  MersenneTwister::Program().Seed(raceSeed_);
  ChooseEvent(L);
  // A cup race takes its level and laps from the cup.
  GameCareer* career = GameCareer::Instance();
  if (pre.Mode != GM_TEST && career && career->IsCupActive()) {
    int32_t level = 0, laps = 0;
    if (career->CurrentRaceSettings(&level, &laps)) {
      pre.Level = level;
      pre.Laps = laps;
    }
  }
  // The level's settings decide the rules, which are made next.
  if (L) ReadLevelSettings(L, pre.Level, race_);
  RulesEnvironment rulesEnvironment = RulesEnvironment::Program();
  // The simulation follows from the race seed alone: offline, the stunt
  // events' seeds come from it (no clock), so a replay draws them again;
  // online they are the session's shared ones.
  if (pre.Mode != GM_ONLINE_MULTIPLAYER) rulesEnvironment.stuntSeed = RulesEnvironment::SeedsOfRace(raceSeed_);
  CreateRules(0, rulesEnvironment);
  // The players: the profile's driver, with computer drivers where the mode
  // fills the grid.
  GameProfile* profile = GameProfile::Instance();
  const CareerProgress career0 = profile ? profile->Career() : CareerProgress{};
  const std::u16string name(career0.name, std::find(std::begin(career0.name), std::end(career0.name), u'\0'));
  switch (pre.Mode) {
    case GM_CAREER:
    case GM_SINGLE_RACE:
      SetupCareerPlayer();
      AddAiPlayers(race_, kMaxRacePlayers - 1);
      break;
    case GM_TIME_ATTACK:
    case GM_CRASHTEST_DUMMY:
    case GM_TEST:
      SetupSinglePlayer(race_, pre.Mode == GM_TEST ? career0.charType : 0, name);
      break;
    case GM_INSTANT_ACTION:
    case GM_DEVELOPER:
    case GM_TOURNAMENT:
      SetupSinglePlayer(race_, 0, name);
      AddAiPlayers(race_, carCounts_.numPlayers - 1);
      break;
    default:
      // Online, party and split-screen races: the scripts and the network
      // filled the slots.
      break;
  }
  // Counted once the slots are filled.
  const int32_t locals = race_.CountPlayersOfType(PLAYERTYPE_LOCAL);
  const int32_t simulated = race_.CountPlayersOfType(PLAYERTYPE_SIMULATED);
  const int32_t participants =
      locals + race_.CountPlayersOfType(PLAYERTYPE_AI) + race_.CountPlayersOfType(PLAYERTYPE_REMOTE);
  // Outside stunt events the class is the player's car's (its computer
  // drivers' class: a stunt or bonus car races in one of the three), and
  // the rag-doll settings follow the options.
  if (race_.rulesKind != GR_STUNT) {
    pre.Class = profile ? profile->GarageCarAiClass(race_.playerInfo[0].Car) : 0;
    BindRagdollSettings("Settings.Ragdoll.Launch", "Settings.Ragdoll.Nudge", "Settings.Ragdoll.Aftertouch");
  }
  // One view per local player on a split screen, else one.
  const int32_t views = pre.Mode == GM_SPLITSCREEN ? std::max(locals, 1) : 1;
  if (pre.Mode != GM_TEST && career && career->IsCupActive()) career->SetDriverCount(participants + simulated);
  // The loading screen comes with the front end's loading progress, online
  // races with the network session.
  session_ = GameNetworkSession::MakeRaceSession(pre.Mode, race_.rulesKind);
  if (device_) session_->SetViewLayout(views, device_->BackBufferWidth(), device_->BackBufferHeight());
  // The editor's car settings (8003) are of the editor category:
  // listening to race events and network messages alone would never hear
  // them.
  queue_->AddListener(&GameFlow::OnRaceEvent, EVENTTYPE_RACE_EVENTS | EVENTTYPE_NETWORK | EVENTTYPE_EDITOR, this);
  // What every player's logic asks of the race, known as the participants
  // are made: each one's HUD loads the pieces of this race's kind (a split
  // screen's nitro bars were left out when the previous race's kind still
  // stood here).
  Player::race.gameMode = pre.Mode;
  Player::race.rulesKind = race_.rulesKind;
  // The participants, then the views that follow them.
  CreateRaceParticipants(locals);
  if (GameCameras* cameras = GameCameras::Acquire()) cameras->CreatePlayerViews(pre.Mode == GM_PARTY ? 1 : locals);
  camerasAcquired_ = true;
  // The race screen hears the messages it draws from.
  raceScreen_ = std::make_unique<RaceScreen>();
  queue_->AddListener(&RaceScreen::OnMessage, RaceScreen::kMessageMask, raceScreen_.get());
  replaysStarted_ = replayOnGrid_ = replayMovers_ = 0;
  tutorialsStarted_ = 0;
  raceFramesAtReplay_ = -1;
  liveGrid_.clear();
  replayGrid_.clear();
  replayFarthest_.clear();
  // A network race's host and clients (2 and 3) keep their cars where the
  // race puts them; a local race is 1.
  {
    GameNetworkSession* network = GameNetworkSession::Instance();
    const bool networked = pre.Mode == GM_ONLINE_MULTIPLAYER && network && network->Active();
    Player::race.networkRole = networked ? (network->IsHost() ? 2 : 3) : 1;
  }
  // The rules know the field before the race screen loads.
  if (currentRules) {
    currentRules->Begin(participants, pre.Laps);
    currentRules->AfterBegin();
  }
  // Party players, and the machines of a network stunt, take their turns
  // at a stunt event one at a time: the session plays and shows only the
  // one whose turn it is. (A network stunt outside it left the first
  // turn's watchers recording their own event log, which refused the
  // performer's events, and their copy of its car driving itself.)
  if ((pre.Mode == GM_PARTY || pre.Mode == GM_ONLINE_MULTIPLAYER) && race_.rulesKind == GR_STUNT)
    session_->singleFocus = true;
  // A stunt event's tutorial, unless the options hide it or the race is
  // online.
  const SettingsStore* settings = SettingsStore::Instance();
  if (race_.rulesKind == GR_STUNT && (!settings || settings->showTutorials) && pre.Mode != GM_ONLINE_MULTIPLAYER)
    LoadStuntTutorial();
  raceScreen_->tutorial = tutorial_.get();
  // The levels count their weathers from 1, the track's tables from 0.
  RaceScreenSetup setup;
  setup.level = pre.Level;
  setup.weather = std::max(pre.Weather - 1, 0);
  setup.participants = participants;
  setup.stunt = race_.rulesKind == GR_STUNT;
  setup.loadKind = race_.rulesKind == GR_RACE    ? GameLoadingScreen::kLoadRace
                   : race_.rulesKind == GR_STUNT ? GameLoadingScreen::kLoadStunt
                   : race_.rulesKind == GR_DERBY ? GameLoadingScreen::kLoadDerby
                                                 : GameLoadingScreen::kLoadGeneric;
  raceScreen_->Load(*session_, setup);
  // The controls drive the race from now on, with nothing held over.
  if (InputManager* input = InputManager::Instance()) {
    input->SetInputMode(1);
    input->Reset();
    input->SetSplitPlay(pre.Mode == GM_SPLITSCREEN);
  }
  if (RaceOverCountsAsFinished()) raceOverFramesAtBuild = raceFramesRun_;
  Send(msg::kRaceLoaded);
}

void GameFlow::ChooseEvent(lua_State* L) {
  PreRace& pre = race_.preRace;
  GameCareer* career = GameCareer::Instance();
  switch (pre.Mode) {
    case GM_CAREER:
      ChooseCareerEvent();
      break;
    case GM_INSTANT_ACTION: {
      const GameProfile* profile = GameProfile::Instance();
      const std::vector<CarChoice> cars = profile ? ProfileCars(*profile) : std::vector<CarChoice>{};
      const int32_t firstLevel = raceLevels_.empty() ? 1 : raceLevels_.front();
      ChooseInstantAction(L, cars, firstLevel, race_, [] { return MersenneTwister::Program().Next(); });
      if (career) career->ClearCup();
      break;
    }
    case GM_ONLINE_MULTIPLAYER:
      break;
    case GM_PARTY:
    case GM_TOURNAMENT:
      if (career && career->CupSize() > 0 && career->IsCupActive()) career->AdvanceRace(pre.CupChoice);
      break;
    case GM_SPLITSCREEN:
      racing_ = true;
      break;
    default:
      if (career) career->ClearCup();
      break;
  }
}

void GameFlow::ChooseCareerEvent() {
  const PreRace& pre = race_.preRace;
  GameCareer* career = GameCareer::Instance();
  GameProfile* profile = GameProfile::Instance();
  CareerProgress* progress = profile ? &profile->Career() : nullptr;
  int32_t carClass = pre.Class, number = 0;
  bool cup = true;
  if (career && career->IsCupActive()) {
    // The cup under way goes on with the race the player chose next.
    career->AdvanceRace(pre.CupChoice);
    if (progress) carClass = progress->currentClass;
    const int32_t selection = progress ? progress->activeSelection : 0;
    cup = selection < kFirstEventSelection;
    number = cup ? selection : selection - (kFirstEventSelection - 1);
  } else {
    cup = pre.Cup != 0;
    number = cup ? pre.Cup : pre.Event;
    if (progress) progress->activeSelection = cup ? pre.Cup : pre.Event + kFirstEventSelection - 1;
    PrepareCupFromScript(CareerClassName(carClass), cup ? "Cups" : "Events", number);
  }
  ReadCupRewards(CareerClassName(carClass), cup ? "Cups" : "Events", number);
  if (progress) progress->currentClass = carClass;
}

void GameFlow::CreateRaceParticipants(int32_t locals) {
  (void)locals;
  const SettingsStore* settings = SettingsStore::Instance();
  const int32_t primary = settings ? settings->control->controller : 0;
  PlayerFactories make;
  make.controller = [primary](int) {
    InputManager* input = InputManager::Instance();
    return input ? input->Device(primary) : nullptr;
  };
  make.manualTransmission = settings && settings->manualTransmission == 1;
  make.aiProfiles = carCounts_.numAIProfiles;
  make.garage = Garage::Instance();
  PropertyDb* db = GetPropertyDb();
  make.upgradeLevels = db ? db->FindTable("Settings.UpgradeLevels", false) : nullptr;
  make.makeLocal = localPlayerMaker_;
  make.cupAiLevel = CupAiLevel();
  racePlayers_ = CreatePlayers(race_, *session_, make);
  participants_.clear();
  for (const auto& p : racePlayers_) participants_.push_back(p.get());
  if (race_.rulesKind == GR_STUNT) return;
  std::vector<Player*> grid;
  for (const auto& p : racePlayers_) grid.push_back(p.get());
  GameCareer* career = GameCareer::Instance();
  std::function<int32_t(int)> cupPlace;
  if (career && career->CupSize() > 0 && career->IsCupActive())
    cupPlace = [career, &grid](int index) {
      for (int place = 1; place <= kMaxRacePlayers; ++place)
        if (career->PlayerAtCupPosition(place) == grid[size_t(index)]->playerNumber) return place - 1;
      return -1;
    };
  GameNetworkSession* network = GameNetworkSession::Instance();
  const bool online = network && network->Active();
  AssignGridPositions(grid, cupPlace, [network, online] {
    // Online every peer draws the same grid from the session's generator.
    return online ? network->NextRandom() : MersenneTwister::Program().Next();
  });
}

void GameFlow::ReapplyCarUpgrades() {
  PropertyDb* db = GetPropertyDb();
  const PropertyDb* levels = db ? db->FindTable("Settings.UpgradeLevels", false) : nullptr;
  for (const auto& p : racePlayers_)
    ApplyCarUpgrades(*p, race_, p->playerNumber - 1, Garage::Instance(), levels, CupAiLevel());
}

void GameFlow::OnRaceEvent(const Message& message, void* user) {
  auto* self = static_cast<GameFlow*>(user);
  if (message.category == EVENTTYPE_RACE_EVENTS) {
    for (const auto& p : self->racePlayers_)
      if (p->playerNumber == message.argument) p->HandleMessage(message);
    return;
  }
  if (message.id == EVENT_EDITOR_UPDATECARSETTINGS) self->ReapplyCarUpgrades();
  for (const auto& p : self->racePlayers_) p->HandleMessage(message);
}

void GameFlow::LoadStuntTutorial() {
  const std::string& name = TutorialFile(race_.stuntType);
  if (name.empty()) return;
  tutorial_ = std::make_unique<StuntTutorial>(queue_);
  tutorial_->Load(name);
}

void GameFlow::TeardownRace() {
  // A car that covered a few metres of the route left the start line.
  constexpr float kMovedMetres = 5.0f;
  lastRaceParticipants_ = int32_t(racePlayers_.size());
  lastRaceMovers_ = 0;
  for (size_t i = 0; i < racePlayers_.size() && i < startDistances_.size(); ++i)
    lastRaceMovers_ += racePlayers_[i]->raceDistance - startDistances_[i] > kMovedMetres;
  startDistances_.clear();
  replayMovers_ = int32_t(std::count_if(replayFarthest_.begin(), replayFarthest_.end(),
                                       [](float metres) { return metres > kMovedMetres; }));
  SetTimeShifts(0, 0);
  // No frame ticks the network while the race is taken down: the update
  // thread serves it, as while a mode loads, so that a teardown longer
  // than a connection's time-out (a loaded machine, the sanitizers) does
  // not lose the other machines between the race and the lobby. The race
  // session, whose network race the thread's tick reaches, goes while the
  // thread is stopped.
  GameNetworkService* network = GameNetworkService::Instance();
  if (network) network->StartUpdateThread();
  if (InputManager* input = InputManager::Instance()) {
    input->SetInputMode(0);
    input->SetSplitPlay(false);
  }
  if (gameSound) gameSound->ResetReverbZones();
  if (session_) session_->Stop();
  queue_->RemoveListener(&GameFlow::OnRaceEvent);
  if (GameInGameFlow* flow = GameInGameFlow::Instance()) flow->ReleaseCrashParticles();
  if (raceScreen_) {
    queue_->RemoveListener(&RaceScreen::OnMessage);
    raceScreen_->Unload();
    raceScreen_.reset();
  }
  // The session lets go of the participants' cars, so it goes first.
  if (network) network->StopUpdateThread();
  session_.reset();
  if (network) network->StartUpdateThread();
  participants_.clear();
  racePlayers_.clear();
  if (camerasAcquired_) GameCameras::Release();
  camerasAcquired_ = false;
  DeleteRules();
  // The scripts start from a new state with every table and class
  // registered again.
  if (ScriptHost* host = ScriptHost::Instance(); host && host->IsInitialised()) {
    host->Restart();
    RestartCollector(host->State());
  }
  racePhase_ = 0;
  tutorial_.reset();
  Player::race = PlayerRaceContext{};
  if (network) network->StopUpdateThread();
}

// --- front end ------------------------------------------------------------------------

void GameFlow::BuildFrontEnd() {
  CreditPanelPicture::Load(device_);
  InputManager* input = InputManager::Instance();
  if (input) input->SetInputMode(0);
  preStart_ = true;
  racing_ = false;
  lua_State* L = HostState();
  if (L && !events_) events_ = new ScriptEventInterface(L, *queue_);
  clearScreen_ = true;
  // A loading screen of two stages, drawn once before the menus are made;
  // their preload ends its stages.
  GameLoadingScreen* loading = GameLoadingScreen::Instance();
  RaceLoadingScreen* progress = loading ? loading->AcquireProgress(2, GameLoadingScreen::kLoadFrontEnd, -1) : nullptr;
  if (progress) progress->Advance(0.0f);  // the first report of a screen always draws
  if (GameFrontEnd* frontEnd = GameFrontEnd::Instance()) frontEnd->Enter();
  // The front end steps the collector by hand, once a frame.
  if (L) lua_gc(L, LUA_GCSTOP, 0);
  Post(EVENT_MENU_LOADED);
  if (gameStarted_) Post(msg::kTitleMusic);
  else Send(msg::kFadeInFromBlack);
  if (progress) loading->ReleaseProgress();
}

void GameFlow::TeardownFrontEnd() {
  if (GameFrontEnd* frontEnd = GameFrontEnd::Instance()) frontEnd->Leave();
  RestartCollector(HostState());
  delete events_;
  events_ = nullptr;
}

void GameFlow::TeardownMode() {
  if (mode_ == kModeRace) TeardownRace();
  else if (mode_ == kModeFrontEnd) TeardownFrontEnd();
  overlays_.Clear();
  fpsKey_ = 0;
  credit_.Hide();
  CreditPanelPicture::Free();
  previousMode_ = mode_;
  mode_ = kModeNone;
}

}  // namespace vv
