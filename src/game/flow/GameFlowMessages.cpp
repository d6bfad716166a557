// The game object's message handler: the game's state machine. It moves
// between the front end and a race through the current mode's exit, runs
// the race flow from loading to results, pauses and resumes, fades,
// changes the time scale, starts captures, shows the music credit and
// starts the save flow.

#include <algorithm>

#include "app/InputManager.h"
#include "car/CarRecorders.h"
#include "app/SettingsStore.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/GameCareer.h"
#include "game/GameHighScores.h"
#include "game/GameInGameFlow.h"
#include "game/GameMessages.h"
#include "game/GameNetworkService.h"
#include "game/GameNetworkSession.h"
#include "game/GameProfile.h"
#include "game/GameReplay.h"
#include "game/GameSound.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceOverHook.h"
#include "game/flow/StuntTutorial.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "game/race/RagdollSettings.h"
#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"
#include "game/rules/StuntRules.h"

namespace vv {

namespace {

constexpr int32_t kStartButton = 11;
constexpr int32_t kCountdownMs = 3000;
constexpr float kDefaultFadeSeconds = 0.4f;
constexpr float kReplayFadeSeconds = 0.3f;
constexpr int32_t kCreditDelayMs = 2000;
constexpr int32_t kHeartbeatMs = 2250;

float FadeSeconds(const Message& m) {
  const float seconds = m.data.AsFloat();
  return seconds != 0.0f ? seconds : kDefaultFadeSeconds;
}

bool OnlineStartMode() {
  const GameInGameFlow* flow = GameInGameFlow::Instance();
  return flow && (flow->StartMode() == 1 || flow->StartMode() == 2);
}

}  // namespace

void GameFlow::OnGameFlowMessage(const Message& message, void* user) {
  static_cast<GameFlow*>(user)->HandleMessage(message);
}

int GameFlow::HandleMessage(const Message& m) {
  const int32_t gameMode = race_.preRace.Mode;
  const int32_t rules = race_.rulesKind;
  const bool online = gameMode == GM_ONLINE_MULTIPLAYER;
  // The first fade of the menus that ends is their fade-in.
  if (m.id == EVENT_MENU_TRIGGER && m.argument == 5 && mode_ == kModeFrontEnd && !menuScreenshot_.empty())
    menuScreenshotDue_ = true;
  switch (m.id) {
    case EVENT_RACE_BEGIN:
    case EVENT_MENU_BEGIN:
      pendingMode_ = m.id == EVENT_RACE_BEGIN ? kModeRace : kModeFrontEnd;
      LeaveMode();
      return 1;
    case msg::kRaceLoaded:
      preStart_ = true;
      racing_ = false;
      racePhase_ = kPhaseLoaded;
      tutorialShown_ = false;
      if (InputManager* input = InputManager::Instance()) input->Reset();
      Post(msg::kRaceStart);
      return 1;
    case EVENT_MENU_LOADED:
      return 1;
    case EVENT_QUIT:
      pendingMode_ = kModeNone;
      if (mode_ == kModeFrontEnd) {
        Post(msg::kLeaveFrontEnd);
        return 1;
      }
      if (mode_ == kModeRace) Post(msg::kLeaveRace);
      TeardownMode();
      quitRequested_ = true;
      return 1;
    case msg::kFadeInFromBlack:
    case msg::kFadeInFromWhite:
      StartFade(0, FadeSeconds(m), 1.0f, 0.0f, m.id == msg::kFadeInFromWhite ? 0xFFFFFFFFu : 0u);
      Send(msg::kFadeInStarted);
      return 1;
    case msg::kFadeOut:
      StartFade(1, FadeSeconds(m), 0.0f, 1.0f, 0u);
      Send(msg::kFadeOutStarted);
      return 1;
    case msg::kSlowMotion:
      SetTimeShifts(2, 0);
      return 1;
    case msg::kNormalSpeed:
      SetTimeShifts(0, 0);
      return 1;
    case msg::kFastForward:
      SetTimeShifts(0, 1);
      return 1;
    case msg::kFrontEndLeft:
    case msg::kRaceLeft: {
      TeardownMode();
      const int32_t next = pendingMode_;
      pendingMode_ = kModeNone;
      if (next != kModeNone) SwitchMode(next);
      else quitRequested_ = true;
      return 1;
    }
    case msg::kResetTimer:
      resetTimer_ = true;
      return 1;
    case EVENT_GAMEFLOW_RESET_TIMER_AFTER_ATTRACT:
      frameTimer_.Reset();
      return 1;
    case msg::kDriverOutReset:
      if (CarRecorders* recorders = CarRecorders::Instance())
        if (!participants_.empty() && participants_.front() && participants_.front()->car)
          recorders->SetDriverOutState(*participants_.front()->car, 1);
      return 1;
    case msg::kRaceStart:
      ResetStartState();
      raceEnded_ = false;
      tutorialReplay_ = false;
      tutorialPlaying_ = false;
      Player::race.tutorial = false;
      replayPlaying_ = false;
      Player::race.replayPlayback = false;
      paused_ = false;
      LockControls(true);
      Send(msg::kNormalSpeed);
      if (gameSound && !gameSound->InGameMusicOn() && !gameSound->MusicPlaying()) Send(EVENT_MUSIC_PLAY_INGAME);
      // A developer race counts down at once, from the same 3 s as every
      // other start: a clock started at 0 would never pass 0, and the
      // start signal that releases the cars would never come.
      if (gameMode == GM_DEVELOPER) Post(msg::kCountdownStart, kCountdownMs);
      return 1;
    case msg::kReplayStart:
      // The race asked to be watched again is kept first (crash-safe), so
      // that it can be watched after the game ends too; a replay that
      // starts again, or came from a file (argument 1), is not kept anew.
      if (m.argument == 0 && !replayPlaying_ && !tutorialPlaying_)
        if (GameReplay* replay = GameReplay::Instance(); replay && replay->SaveReplay(kLastReplay)) ++replaysSaved_;
      racing_ = false;
      preStart_ = true;
      SetReplayPlaying(true);
      // The participants, computer drivers and rules leave the cars to
      // their recordings and judge nothing again.
      Player::race.replayPlayback = true;
      ++replaysStarted_;
      Send(msg::kNormalSpeed);
      return 1;
    case msg::kReplayEndReached:
      preStart_ = true;
      racing_ = false;
      if (!replayRestartPending_) {
        Send(msg::kFadeOut, 0, MessageData::Float(kReplayFadeSeconds));
        replayRestartPending_ = true;
      }
      return 1;
    case msg::kTutorialStart:
      tutorialPlaying_ = true;
      ++tutorialsStarted_;
      Send(msg::kNormalSpeed);
      return 1;
    case msg::kWaitingForStart:
      racePhase_ = kPhaseWaitingForStart;
      return 1;
    case msg::kSplitScreenJoin:
      BindSplitScreenController(m.argument, startCounter_);
      ++startCounter_;
      // The players with a view join; the computer drivers beside them
      // never would.
      if (startCounter_ == SplitScreenPlayers()) {
        Post(msg::kCountdownStart, kCountdownMs);
        Post(msg::kCountdownGo);
      }
      return 1;
    case msg::kCountdownStart:
      if (!replayPlaying_) {
        AssignPrimaryController(-1);
        LockControls(false);
        racing_ = true;
        preStart_ = false;
      }
      if (gameSound) gameSound->ApplyPendingReverb();
      if (online && !OnlineStartMode()) paused_ = false;
      racePhase_ = kPhaseCountdown;
      startDistances_.clear();
      for (const auto& p : racePlayers_) startDistances_.push_back(p->raceDistance);
      return 1;
    case msg::kStartSignal:
      Post(msg::kGoSound);
      racePhase_ = kPhaseRacing;
      return 1;
    case msg::kRaceOver:
      OnRaceOver();
      return 1;
    case msg::kLeaveForResults:
      LeaveForResults();
      return 1;
    case msg::kLeaveOnline:
      if (GameNetworkSession* session = GameNetworkSession::Instance(); session && session->Active()) {
        session->SetLocalPlayerReady();
        if (session->IsHost()) session->Reset();
        session->MarkRaceLeft();
      }
      if (GameNetworkService* network = GameNetworkService::Instance()) network->SetShouldExitSession();
      Post(msg::kLeaveForResults);
      return 1;
    case msg::kResultsDone:
      if (racePhase_ == kPhaseOnlineResults) Post(EVENT_MENU_BEGIN);
      racePhase_ = kPhaseOver;
      return 1;
    case msg::kNextPlayerLeft:
      if (!online || !OnlineStartMode()) paused_ = false;
      replayPlaying_ = false;
      Player::race.replayPlayback = false;
      return 1;
    case msg::kSkipPrompt:
      preStart_ = true;
      racing_ = false;
      return 1;
    case msg::kResumeRequest:
      if (paused_ && !OnlineStartMode()) {
        Send(msg::kResume);
        paused_ = false;
      }
      return 1;
    case msg::kRaceRestarted:
      OnRestart();
      return 1;
    case msg::kResumed:
      Send(msg::kResume);
      paused_ = false;
      return 1;
    case msg::kOnlineEnd:
      if (online && racePhase_ != kPhaseOnlineResults) racePhase_ = kPhaseOnlineEnded;
      return 1;
    case EVENT_MUSIC_STOP:
      credit_.Hide();
      if (creditTimer_) queue_->RemoveTimer(creditTimer_);
      creditTimer_ = 0;
      return 1;
    case EVENT_MUSIC_TITLECHANGED:
      if (gameSound) gameSound->PlayNextSong();
      return 1;
    case EVENT_MUSIC_SHOWARTIST:
      if (creditTimer_) queue_->ResetTimer(creditTimer_);
      else creditTimer_ = queue_->AddTimer(&GameFlow::OnGameFlowMessage, kCreditDelayMs, this, true, false);
      return 1;
    case msg::kPauseAction:
      OnPauseAction(m.argument, m.data.AsInt());
      return 1;
    case EVENT_TOGGLE_FPS:
      ToggleFps();
      return 1;
    // A screenshot without overlays leaves the FPS counter out and brings
    // it back afterwards.
    case EVENT_SCREENSHOT:
      if (fpsShown_) overlays_.Remove(fpsKey_);
      return 1;
    case EVENT_SCREENSHOT_DONE:
      if (fpsShown_ && fpsKey_ == 0)
        fpsKey_ = overlays_.Add(&GameFlow::DrawFpsCounter, this, kFpsPriority, "FPS Counter");
      return 1;
    case EVENT_TIMER:
      if (creditTimer_ && m.argument == creditTimer_) {
        creditTimer_ = 0;
        credit_.Show();
      }
      return 1;
    case msg::kCaptureStart:
      StartCapture(m.data.AsInt(), m.argument == 1);
      return 1;
    case msg::kCaptureStop:
      StopCapture();
      return 1;
    case msg::kFadeOutEnd:
      if (replayRestartPending_) {
        replayRestartPending_ = false;
        // The race is saved first and played back from its file, which
        // posts the replay's start; without the file it plays from memory.
        GameReplay* replay = GameReplay::Instance();
        if (!replayPlaying_ && replay && replay->SaveReplay(kLastReplay) && replay->LoadReplay(kLastReplay, false))
          return 1;
        Send(msg::kReplayStart);
      }
      return 1;
    case msg::kLaunchBegins:
      Post(msg::kDriverLaunchedSound);
      Post(msg::kMusicFadeOut, kHeartbeatMs);
      if (RagdollLaunch().TimerSlowdown) Send(msg::kSlowMotion);
      return 1;
    case msg::kLaunchRequested:
    case msg::kParticipantEvent:
    case msg::kFlightOver:
      return 1;
    case msg::kLaunch:
      Send(msg::kNormalSpeed);
      if (tutorialPlaying_)
        if (GameReplay* replay = GameReplay::Instance()) replay->OnTutorialDriverLanded();
      return 1;
    case msg::kWhammo:
    case msg::kRagdollBonus:
      if (m.argument == 1 && CountsProfileMissions(gameMode) && (rules == GR_DEFAULT || rules == GR_RACE))
        if (GameProfile* profile = GameProfile::Instance()) {
          if (m.id == msg::kWhammo) profile->CountSlam();
          else profile->CountCrashOut();
        }
      return 1;
    case EVENT_SAVEFLOW_SAVEPLAYERPROFILE:
      if (GameCareer* career = GameCareer::Instance()) career->StartSaveProfile(m.argument);
      return 1;
    case EVENT_SAVEFLOW_LOADPLAYERPROFILE:
      if (GameCareer* career = GameCareer::Instance()) career->StartLoadProfile(m.argument);
      return 1;
    case EVENT_SAVEFLOW_DEVICECHANGED:
    case EVENT_SAVEFLOW_DEVICEREMOVED:
      if (GameCareer* career = GameCareer::Instance()) career->StartGetSaveInfo();
      return 1;
    case EVENT_SAVEFLOW_SAVEPLAYERPROFILE_END:
      if (mode_ == kModeRace) Send(EVENT_MENU_BEGIN);
      return 1;
    case EVENT_SAVEFLOW_LOADPLAYERPROFILE_END:
      // A load that ends once a race is built (a race begun before the
      // first visit's load of the saves ended) leaves that race's players
      // and its cup alone: the restore starts from empty race data.
      if (mode_ != kModeRace) RestoreCupFromProfile();
      return 1;
    default:
      return 0;
  }
}

bool GameFlow::CountsProfileMissions(int32_t gameMode) {
  return gameMode == GM_CAREER || gameMode == GM_SINGLE_RACE || gameMode == GM_INSTANT_ACTION;
}

void GameFlow::LeaveMode() {
  // A mode is left through its own exit, which answers with 1013 or 1014.
  if (mode_ == kModeFrontEnd) {
    Post(msg::kLeaveFrontEnd);
  } else if (mode_ == kModeRace) {
    Post(msg::kLeaveRace);
  } else {
    TeardownMode();
    const int32_t next = pendingMode_;
    pendingMode_ = kModeNone;
    SwitchMode(next);
  }
}

void GameFlow::ResetStartState() {
  replayRestartPending_ = false;
  startCounter_ = 0;
  std::fill(std::begin(splitScreenBound_), std::end(splitScreenBound_), false);
  preStart_ = true;
  racing_ = false;
}

void GameFlow::LockControls(bool locked) {
  RaceSession* session = currentRaceSession;
  for (Participant* p : participants_) {
    auto* player = static_cast<Player*>(p);
    if (!player) continue;
    // A turn-based event shows one participant: only that one.
    if (session && session->singleFocus && player->playerNumber != session->focusPlayer) continue;
    player->controlsLocked = locked;
  }
}

void GameFlow::OnRaceOver() {
  const int32_t gameMode = race_.preRace.Mode;
  raceEnded_ = true;
  if (tutorialPlaying_) StopTutorial();
  if (gameMode == GM_ONLINE_MULTIPLAYER) {
    Post(msg::kOnlineResultsSent);
  } else {
    racePhase_ = kPhaseOver;
  }
  if (CountsProfileMissions(gameMode))
    if (GameProfile* profile = GameProfile::Instance()) {
      const int32_t position = race_.postRace.PlayerPosition[0];
      if (race_.rulesKind == GR_DERBY && position == 1) profile->CountDerbyWin();
      if (race_.rulesKind == GR_STUNT && (position == 1 || position == 2) && race_.stuntType >= 1 &&
          race_.stuntType <= 32)
        profile->Career().stuntMedals |= 1u << (race_.stuntType - 1);
    }
  if (gameSound && gameSound->InGameMusicOn()) {
    if (!gameSound->MusicPlaying()) Send(msg::kMusicNotPlaying);
    Post(msg::kRaceOverSound);
    Send(msg::kHudOff, 4);
  }
}

// An event can end while its tutorial plays (a page waiting, the race held
// still under it): the tutorial goes. Left playing, its end would start the
// event over under its results, the player's presses would go to its pages
// rather than the results, and a waiting page would hold the race, and the
// results that follow its clock, for ever.
void GameFlow::StopTutorial() {
  const bool pageWaiting = tutorial_ && tutorial_->PageWaiting;
  if (tutorial_) tutorial_->Stop();
  tutorialPlaying_ = false;
  Player::race.tutorial = false;
  if (pageWaiting) Send(msg::kResume);
}

void GameFlow::LeaveForResults() {
  const int32_t gameMode = race_.preRace.Mode;
  // The cars still racing are placed where they stand; a race its rules
  // (or the test hook) already ended as finished stays so.
  const bool forced =
      (raceEnded_ && race_.postRace.Result == RESULT_FINISHED) ||
      (raceOverFrame_ > 0 && raceFramesRun_ - raceOverFramesAtBuild >= raceOverFrame_ && RaceOverCountsAsFinished());
  if (currentRules && !currentRules->AllRecordsDone()) currentRules->Finish(forced);
  GameCareer* career = GameCareer::Instance();
  const bool finished = race_.postRace.Result == RESULT_FINISHED;
  if (finished && career && career->IsRacePending()) career->AwardRacePoints(race_.postRace);
  if (gameMode == GM_CAREER) StoreCupProgress();
  UpdateCareerAfterRace();
  if (gameMode != GM_SPLITSCREEN) EnterHighScores();
  if (gameMode == GM_ONLINE_MULTIPLAYER) {
    racePhase_ = kPhaseOnlineResults;
    Post(msg::kOnlineResultsSent);
    Post(msg::kOnlineResults);
  } else if (gameMode == GM_DEVELOPER || gameMode == GM_TEST) {
    Send(EVENT_MENU_BEGIN);
  } else {
    Send(EVENT_SAVEFLOW_SAVEPLAYERPROFILE, career ? career->ProfileSlot() : 0);
  }
}

// The stunt and derby rules enter their results themselves when the event
// ends; a race's best laps are entered here, for each local human whose
// lap reached the table during the race.
void GameFlow::EnterHighScores() {
  GameHighScores* scores = GameHighScores::Instance();
  const int32_t rules = race_.rulesKind;
  if (!scores || !currentRules || (rules != GR_DEFAULT && rules != GR_RACE)) return;
  const int32_t level = RaceLevelIndex();
  if (level < 0) return;
  for (Participant* p : participants_) {
    auto* player = static_cast<Player*>(p);
    if (!player || player->kind != Player::kLocal || player->HighScoreEntry() < 0) continue;
    const int32_t slot = player->playerNumber - 1;
    if (slot < 0 || slot >= kMaxRacePlayers) continue;
    const int32_t best = race_.postRace.FastestLapTime[slot];
    if (best <= 0 || best == GameRules::kUnknownTime) continue;
    scores->InsertRaceTime(level, best, race_.playerInfo[slot].Car, player->WideName(), true);
  }
}

void GameFlow::OnRestart() {
  const int32_t gameMode = race_.preRace.Mode;
  ResetStartState();
  tutorialReplay_ = false;
  tutorialPlaying_ = false;
  Player::race.tutorial = false;
  const SettingsStore* settings = SettingsStore::Instance();
  // The tutorial plays only when its replay loads: without one nothing
  // would ever end it, and the stunt would wait for its start for ever.
  GameReplay* replay = GameReplay::Instance();
  if (race_.rulesKind == GR_STUNT && !tutorialShown_ && settings && settings->showTutorials &&
      gameMode != GM_ONLINE_MULTIPLAYER && replay && !TutorialFile(race_.stuntType).empty() &&
      ReplayNameAllowed(TutorialFile(race_.stuntType).c_str()) &&
      replay->LoadReplay(TutorialFile(race_.stuntType), true)) {
    replay->StartTutorialReplay();
    tutorialReplay_ = true;
    tutorialShown_ = true;
    return;
  }
  if (gameSound && gameSound->InGameMusicOn() && !gameSound->MusicPlaying()) Send(EVENT_MUSIC_PLAY_INGAME);
  racePhase_ = kPhaseReady;
}

void GameFlow::OnPauseAction(int32_t button, int32_t controller) {
  if (tutorialPlaying_) return;
  if (skipNextPause) {
    skipNextPause = false;
    return;
  }
  if (mode_ != kModeRace || button != kStartButton) return;
  const int32_t gameMode = race_.preRace.Mode;
  const bool online = gameMode == GM_ONLINE_MULTIPLAYER;
  switch (racePhase_) {
    case kPhaseWaitingForStart:
      if (gameSound) gameSound->PlayMenuSound(1);
      Send(msg::kRaceStart);
      return;
    case kPhaseOnlineEnded:
    case kPhaseOver:
      return;
    case kPhaseReady:
      if (gameMode == GM_SPLITSCREEN) {
        if (IsControllerUnbound(controller)) Post(msg::kSplitScreenJoin, controller);
      } else if (online && OnlineStartMode()) {
        Post(msg::kCloseInGameMenu);
      } else {
        Send(msg::kCountdownStart, kCountdownMs);
        Send(msg::kCountdownGo);
      }
      return;
    default:
      break;
  }
  if (race_.preRace.Rules == GR_STUNT && !online)
    if (const auto* stunt = dynamic_cast<const StuntRules*>(currentRules); stunt && stunt->IsAttemptOver()) return;
  const GameInGameFlow* flow = GameInGameFlow::Instance();
  if (paused_ || (flow && flow->IsInGameMenuShown())) {
    if (flow && flow->IsActivePageLocked()) return;
    if (gameSound) gameSound->PlayMenuSound(2);
    Send(msg::kResume);
    Send(msg::kCloseInGameMenu);
    paused_ = false;
  } else {
    if (gameSound) gameSound->PlayMenuSound(1);
    Send(msg::kPause);
    paused_ = true;
    Send(msg::kOpenInGameMenu);
  }
}

void GameFlow::SkipNextPause() { skipNextPause = true; }

void GameFlow::BindSplitScreenController(int32_t controller, int32_t participant) {
  if (race_.preRace.Mode != GM_SPLITSCREEN || controller < 0 || controller >= kSplitScreenControllers) return;
  splitScreenBound_[controller] = true;
  Player* player = nullptr;
  RaceSession* session = currentRaceSession;
  if (session && session->singleFocus) player = session->GetViewParticipant(0);
  // The players join in their views' order, whichever slots the computer
  // drivers took.
  else if (session && participant >= 0 && participant < session->GetViewParticipantCount())
    player = session->GetViewParticipant(participant);
  else if (participant >= 0 && participant < int32_t(participants_.size()))
    player = static_cast<Player*>(participants_[size_t(participant)]);
  InputManager* input = InputManager::Instance();
  if (player && input) player->input = input->Device(controller);
}

int32_t GameFlow::SplitScreenPlayers() const {
  const RaceSession* session = currentRaceSession;
  if (session && session->GetViewParticipantCount() > 0) return session->GetViewParticipantCount();
  return int32_t(std::count_if(participants_.begin(), participants_.end(), [](const Participant* p) {
    return p && static_cast<const Player*>(p)->kind == Player::kLocal;
  }));
}

bool GameFlow::IsControllerUnbound(int32_t controller) const {
  return race_.preRace.Mode == GM_SPLITSCREEN && controller >= 0 && controller < kSplitScreenControllers &&
         !splitScreenBound_[controller];
}

void GameFlow::AssignPrimaryController(int32_t controller) {
  if (race_.preRace.Mode == GM_SPLITSCREEN) return;
  if (controller < 0) {
    const SettingsStore* settings = SettingsStore::Instance();
    controller = settings && settings->control ? settings->control->controller : 0;
  }
  Player* player = nullptr;
  RaceSession* session = currentRaceSession;
  if (session && session->singleFocus) player = session->GetViewParticipant(0);
  else if (!participants_.empty()) player = static_cast<Player*>(participants_.front());
  InputManager* input = InputManager::Instance();
  if (player && input && player->kind == Player::kLocal) player->input = input->Device(controller);
}

}  // namespace vv
