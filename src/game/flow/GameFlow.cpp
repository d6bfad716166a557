#include "game/flow/GameFlow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#include "app/Application.h"
#include "app/InputController.h"
#include "app/InputManager.h"
#include "app/KeyboardController.h"
#include "app/PhraseTable.h"
#include "app/PointerState.h"
#include "app/SettingsStore.h"
#include "core/File.h"
#include "core/HexId.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "core/PropertyDb.h"
#include "game/flow/RaceSetup.h"
#include "core/SaveFile.h"
#include "car/Participant.h"
#include "game/GameCareer.h"
#include "game/GameHighScores.h"
#include "game/GameEffectSounds.h"
#include "game/GameClockSync.h"
#include "game/GameFrontEnd.h"
#include "game/GameInGameFlow.h"
#include "game/GameLoadingScreen.h"
#include "game/GameMessages.h"
#include "game/GameNetworkService.h"
#include "game/GameProfile.h"
#include "game/GameRaceView.h"
#include "game/GameReplay.h"
#include "game/GameSound.h"
#include "game/flow/RaceOverHook.h"
#include "game/flow/MarkedHooks.h"
#include "game/flow/StartWaitHooks.h"
#include "game/flow/SavingMark.h"
#include "game/race/LocalRaceSession.h"
#include "game/race/Player.h"
#include "game/rules/GameRules.h"
#include "car/Car.h"
#include "game/flow/StuntTutorial.h"
#include "game/rules/StuntRules.h"
#include "game/flow/CaptureNames.h"
#include "game/flow/CreditPanelPicture.h"
#include "game/flow/PlayerControllerChoice.h"
#include "game/flow/RaceScreen.h"
#include "render/Font.h"
#include "render/FontRegistry.h"
#include "render/Material.h"
#include "render/RenderDevice.h"
#include "render/TextureCache.h"
#include "script/ScriptEventInterface.h"
#include "script/ScriptHost.h"
#include "script/ScriptState.h"
#include "world/RaceTrack.h"
#include "world/TrackGeometry.h"

namespace vv {

namespace {

// The hooks timed from the race's start wait, of the program's one game
// flow (set up again by each flow made).
StartWaitHooks startWaitHooks;
// The hooks timed from the moments the scripts mark (KeyMark).
MarkedHooks markedHooks;

constexpr int kVkF10 = platform::kVkF1 + 9;
constexpr int kVkF11 = platform::kVkF1 + 10;
constexpr int kVkF12 = platform::kVkF1 + 11;
// The start button's control position, and the confirm action.
constexpr int kStartButtonPosition = 11;
constexpr int kConfirmAction = 8;
// The most real time one frame runs (see AdvanceTime).
constexpr int32_t kLongestFrameMs = 250;
constexpr int32_t kResultsEnterMs = 500;

// The 2-D drawing of the game object is laid out on a 640 x 480 screen.
constexpr float kVirtualWidth = 640.0f, kVirtualHeight = 480.0f;
// "SAVING... DO NOT SWITCH OFF.": the saving mark's text.
constexpr int32_t kSavingPhrase = 3340;
// The question of a save the disk has no room for: what happened, and the
// two answers (Enter tries again, Escape goes on without saving).
constexpr int32_t kNoSpacePhrase = 3342, kNoSpaceAnswersPhrase = 3343;

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

const Material& BlendMaterial() {
  static const Material material = [] {
    Material m;
    m.blendMode = 1;
    return m;
  }();
  return material;
}

// A dark box of the 640 x 480 layout, blended over what is drawn.
void DrawShade(RenderDevice& device, float x0, float y0, float x1, float y1, uint32_t color) {
  const float sx = float(device.BackBufferWidth()) / kVirtualWidth;
  const float sy = float(device.BackBufferHeight()) / kVirtualHeight;
  Rect2D rect;
  rect.x0 = x0 * sx;
  rect.y0 = y0 * sy;
  rect.x1 = x1 * sx;
  rect.y1 = y1 * sy;
  rect.color = color;
  device.Set2DMaterial(&BlendMaterial());
  device.AddRect(rect);
  device.Flush2D();
}

// The saving mark: its text on a dark box at the bottom right, above the
// help line and clear of the music credit. The box is as wide as the text
// at the screen's size (its right edge stays), so no size of the window
// lets the text run past it or wrap out of it.
void DrawSavingMark(RenderDevice& device) {
  FontRegistry* fonts = FontRegistry::Instance();
  Font* font = fonts ? fonts->Find("Small") : nullptr;
  if (!font) return;
  const float sx = float(device.BackBufferWidth()) / kVirtualWidth;
  const float sy = float(device.BackBufferHeight()) / kVirtualHeight;
  const PhraseTable* phrases = PhraseTable::Instance();
  const std::u16string text = phrases ? phrases->Get(kSavingPhrase) : PhraseTable::kNoText;
  TextStyle style;
  TextStyle::Save(font, &style, kTextCentered, sx, sy, 0xFFFFFFFFu);
  float width = 0, height = 0;
  font->MeasureText(text.c_str(), &width, &height, false, true);
  constexpr float kRight = 628, kTop = 404, kPadX = 8, kPadY = 3;
  const float boxWidth = std::max(width / sx + 2 * kPadX, 224.0f);
  const float boxHeight = std::max(height / sy + 2 * kPadY, 22.0f);
  DrawShade(device, kRight - boxWidth, kTop, kRight, kTop + boxHeight, 0xB0000000u);
  font->DrawTextWrapped(text.c_str(), (kRight - boxWidth / 2) * sx, (kTop + kPadY) * sy, width + 2 * sx);
  TextStyle::Restore(&style);
}

// The question a save waits on while the disk is full: a dark box across
// the middle of the screen with the two texts, over whatever is drawn. The
// box grows with the texts' wrapped lines, so no line runs over another.
void DrawNoSpacePrompt(RenderDevice& device) {
  FontRegistry* fonts = FontRegistry::Instance();
  Font* font = fonts ? fonts->Find("Small") : nullptr;
  const PhraseTable* phrases = PhraseTable::Instance();
  if (!font || !phrases) return;
  const float sx = float(device.BackBufferWidth()) / kVirtualWidth;
  const float sy = float(device.BackBufferHeight()) / kVirtualHeight;
  const std::u16string question = phrases->Get(kNoSpacePhrase), answers = phrases->Get(kNoSpaceAnswersPhrase);
  TextStyle style;
  TextStyle::Save(font, &style, kTextCentered, sx, sy, 0xFFFFFFFFu);
  constexpr float kWidth = 500, kPad = 8, kGap = 8;
  const float first = font->MeasureWrapped(question.c_str(), kWidth * sx) / sy;
  const float second = font->MeasureWrapped(answers.c_str(), kWidth * sx) / sy;
  const float top = 240 - (first + kGap + second) / 2 - kPad;
  DrawShade(device, 60, top, 580, top + first + kGap + second + 2 * kPad, 0xE0000000u);
  font->DrawTextWrapped(question.c_str(), 320 * sx, (top + kPad) * sy, kWidth * sx);
  font->DrawTextWrapped(answers.c_str(), 320 * sx, (top + kPad + first + kGap) * sy, kWidth * sx);
  TextStyle::Restore(&style);
}

}  // namespace

GameFlow::GameFlow() {
  // The embedded profile lives as long as the game object.
  if (GameProfile* profile = GameProfile::Acquire()) profile->ResetRecordTables();
  // So do the high scores: the rules enter the best results and the saves
  // keep them.
  GameHighScores::Acquire();
  race_.Reset();
  participants_.reserve(kMaxRacePlayers);
  queue_ = MessageQueue::Acquire();
  queue_->SetGameFlow(this);
  queue_->AddListener(&GameFlow::OnGameFlowMessage,
                      EVENTTYPE_GAMEFLOW | EVENTTYPE_RACE | EVENTTYPE_MENU | EVENTTYPE_MISC | EVENTTYPE_SOUND |
                          EVENTTYPE_RACE_EVENTS | EVENTTYPE_SAVEFLOW,
                      this);
  queue_->AddListener(&GameFlow::OnSoundMessage, EVENTTYPE_SOUND, this);
  LoadTutorialFileNames();
  if (GameLoadingScreen* screen = GameLoadingScreen::Acquire()) screen->LoadList(kLoadingScreenList);
  frameTime_ = [this] { return frameTimer_.Update(); };
  sleep_ = [](int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  localTime_ = &LocalNow;
  if (const char* env = std::getenv("VELVANE_FRAMES")) frameLimit_ = std::strtol(env, nullptr, 10);
  if (const char* env = std::getenv("VELVANE_ESCAPE_AT_FRAME")) escapeFrame_ = std::strtol(env, nullptr, 10);
  autoStart_ = std::getenv("VELVANE_AUTOSTART") != nullptr;
  holdThrottle_ = std::getenv("VELVANE_HOLD_THROTTLE") != nullptr;
  leaveResults_ = std::getenv("VELVANE_LEAVE_RESULTS") != nullptr;
  if (const char* env = std::getenv("VELVANE_RACE_OVER_AT_FRAME")) raceOverFrame_ = std::strtol(env, nullptr, 10);
  if (const char* env = std::getenv("VELVANE_SLOW_RACE_FRAME_MS"))
    slowRaceFrameMs_ = int32_t(std::clamp(std::strtol(env, nullptr, 10), 0L, 60000L));
  if (const char* env = std::getenv("VELVANE_FRAME_MS"))
    slowFrameMs_ = int32_t(std::clamp(std::strtol(env, nullptr, 10), 0L, 2000L));
  if (const char* env = std::getenv("VELVANE_REPLAY")) replayToWatch_ = env;
  startWaitHooks = StartWaitHooks{};
  markedHooks = MarkedHooks{};
  // Marked entries first: a mark's name may begin with an "s".
  if (const char* env = std::getenv("VELVANE_KEYS")) {
    std::string afterWait;
    keys_ = ScriptedKeys::Parse(StartWaitHooks::TakeEntries(markedHooks.TakeKeys(env), &afterWait));
    startWaitHooks.SetKeys(afterWait);
  }
  if (const char* env = std::getenv("VELVANE_CLICKS")) clicks_ = ScriptedClicks::Parse(env);
  if (const char* env = std::getenv("VELVANE_MENU_SCREENSHOT")) menuScreenshot_ = env;
  // MS:FILE entries, comma-separated, in time order.
  if (const char* env = std::getenv("VELVANE_SCREENSHOT_AT")) {
    std::string afterWait;
    timedScreenshots_ =
        StartWaitHooks::ParseScreenshots(StartWaitHooks::TakeEntries(markedHooks.TakeScreenshots(env), &afterWait));
    startWaitHooks.SetScreenshots(afterWait);
  }
  pace_ = PlayPace::FromEnvironment();
}

GameFlow::~GameFlow() {
  if (mode_ != kModeNone) TeardownMode();
  UnregisterPropertyTables();
  if (ScriptHost* host = ScriptHost::Instance()) host->RemoveRegistration(&GameFlow::RegisterTableOnState);
  delete events_;
  queue_->RemoveListener(&GameFlow::OnSoundMessage);
  queue_->RemoveListener(&GameFlow::OnGameFlowMessage);
  queue_->SetGameFlow(nullptr);
  MessageQueue::Release();
  GameLoadingScreen::Release();
  GameHighScores::Release();
  GameProfile::Release();
}

// --- settings and data --------------------------------------------------------

void MarkTestHooks(const std::string& name) { markedHooks.Mark(name); }

void GameFlow::LoadTutorialFileNames() { ReadTutorialFileNames(GetPropertyDb(), tutorialFiles_); }

bool GameFlow::ReplayNameAllowed(const char* name) {
  const std::string text = name ? name : "";
  if (!text.empty() && text.find_first_of("/\\") == std::string::npos && text.find("..") == std::string::npos)
    return true;
  std::fprintf(stderr, "Velvane 2: the replay name \"%s\" is refused\n", text.c_str());
  return false;
}

const std::string& GameFlow::TutorialFile(int stuntKind) const {
  static const std::string kNone;
  return stuntKind >= 1 && stuntKind <= kNumStuntKinds ? tutorialFiles_[stuntKind - 1] : kNone;
}

void GameFlow::LoadSettingsFiles() {
  resetTimes_ = ReadResetTimes(kGameIniPath);
  carCounts_ = CarCounts{};
  std::vector<uint8_t> bytes;
  if (FileExists(kCarsConfigPath, 0) && ReadWholeFile(kCarsConfigPath, 0, &bytes)) {
    const std::string text(bytes.begin(), bytes.end());
    if (ReadCarCounts(text, &carCounts_)) {
      std::fprintf(stderr, "%s: values missing or out of range are replaced by their defaults\n", kCarsConfigPath);
      const std::string rewritten = FormatCarCounts(carCounts_);
      SaveFile(kCarsConfigPath, rewritten.data(), rewritten.size(), "The car counts");
    }
  }
  if (GameProfile* profile = GameProfile::Instance()) profile->Reset();
  if (ScriptHost* host = ScriptHost::Instance()) host->AddRegistration(&GameFlow::RegisterTableOnState, this);
  frameTimer_.Reset();
  ScanLevels();
}

Participant* GameFlow::FindPlayer(int playerNumber) const {
  for (Participant* p : participants_)
    if (p && p->playerNumber == playerNumber) return p;
  return nullptr;
}

int GameFlow::RaceLevelIndex() const {
  for (size_t i = 0; i < raceLevels_.size(); ++i)
    if (raceLevels_[i] == race_.preRace.Level) return int(i);
  return -1;
}

int GameFlow::DerbyLevelIndex() const {
  for (size_t i = 0; i < derbyLevels_.size(); ++i)
    if (derbyLevels_[i] == race_.preRace.Level) return int(i);
  return -1;
}

const uint32_t* GameFlow::Palette() const {
  if (palette_) return palette_;
  const Application* app = Application::Instance();
  return app ? app->OverlayPalette() : nullptr;
}

// --- messages -------------------------------------------------------------------

namespace {

Message MakeMessage(int32_t id, int32_t argument, MessageData data) {
  Message m;
  m.id = id;
  m.argument = argument;
  m.data = data;
  m.SetCategory();
  return m;
}

}  // namespace

void GameFlow::Send(int32_t id, int32_t argument, MessageData data) { queue_->Send(MakeMessage(id, argument, data)); }

void GameFlow::Post(int32_t id, int32_t argument, MessageData data) { queue_->Post(MakeMessage(id, argument, data)); }

void GameFlow::OnSoundMessage(const Message& message, void*) {
  if (gameSound) gameSound->HandleMessage(message);
}

// --- main loop ------------------------------------------------------------------

bool GameFlow::AdvanceTime() {
  if (resetTimer_) {
    frameTime_();
    resetTimer_ = false;
  }
  // A stalled frame (a long load, a busy machine) runs at most a quarter
  // of a second of game: caught up at once it would run hundreds of steps
  // in one frame and post more messages than the queue holds.
  int32_t frameMs = pace_.Scale(std::min(frameTime_(), kLongestFrameMs));
  // A capture runs the game at its own rate whatever the time taken.
  if (captureOn_) frameMs = 1000 / captureRate_;
  // A held race runs one whole step per frame the step key asked for, and
  // nothing between them.
  if (mode_ == kModeRace && pace_.stepFrames > 0) {
    pace_.OnKeys(KeyboardController::TakePresses(kVkF10), KeyboardController::TakePresses(kVkF11));
    if (pace_.holding) {
      if (!pace_.TakeRaceFrame()) {
        sleep_(1);
        return false;
      }
      frameMs = int32_t(time_.StepMs() - time_.remainder);
    }
  }
  bool sleep = false;
  const bool run = time_.Advance(frameMs, &sleep);
  if (sleep) sleep_(1);
  return run;
}

bool GameFlow::WatchMinimise(bool visible) {
  if (!visible) {
    if (!minimised_) {
      if (gameSound) gameSound->MuteEffects(true);
      Send(EVENT_MUSIC_PAUSE);
      minimised_ = true;
    }
    return true;
  }
  if (!minimised_) return false;
  minimised_ = false;
  if (gameSound) gameSound->MuteEffects(false);
  Send(EVENT_MUSIC_UNPAUSE);
  return true;
}

void GameFlow::RunFrame(int32_t gameStepMs, int32_t realMs) {
  frameTimes_.BeginFrame();
  if (!paused_) totalGameMs_ += uint32_t(gameStepMs);
  InputManager* input = InputManager::Instance();
  if (input) input->Poll();
  WatchControllers();
  UpdateWaitForController();
  if (mode_ == kModeFrontEnd) {
    if (GameFrontEnd* frontEnd = GameFrontEnd::Instance()) frontEnd->Update(gameStepMs);
    if (ScriptHost* host = ScriptHost::Instance(); host && host->GetState()) host->GetState()->StepGarbageCollector();
  } else if (mode_ == kModeRace) {
    CheckReplayRestart(gameStepMs);
    if (currentRaceScreen) currentRaceScreen->Update(gameStepMs);
    if (GameInGameFlow* flow = GameInGameFlow::Instance()) flow->UpdateCrashParticles(GetRaceClock());
  }
  if (GameClockSync* clock = GameClockSync::Instance()) clock->UpdateFromMainLoop(gameTimer_);
  if (GameCareer* career = GameCareer::Instance()) {
    career->UpdateSaveFlow();
    SavingMark::Program().Update(career->IsSavingProfile(), realMs);
  }
  CheckInputs();
  const float seconds = float(totalGameMs_) * 0.001f;
  if (device_) {
    frameTimes_.BeginDraw();
    if (clearScreen_) device_->Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
    if (device_->BeginScene(seconds)) {
      if (mode_ == kModeRace && currentRaceScreen) {
        currentRaceScreen->Draw(gameStepMs);
        if (GameInGameFlow* flow = GameInGameFlow::Instance()) flow->RenderCrashParticles();
      } else if (GameFrontEnd* frontEnd = GameFrontEnd::Instance(); frontEnd && mode_ == kModeFrontEnd)
        frontEnd->Draw(gameStepMs);
      DrawOverlays(realMs);
      if (controllerLost_ || waitingForController_) DrawControllerBox();
      device_->EndScene();
    }
    device_->Present();
    frameTimes_.EndDraw(mode_ == kModeRace && racePhase_ == kPhaseRacing && !paused_, GetRaceClock());
    if (timedScreenshotNext_ < timedScreenshots_.size() &&
        timedClockMs_ >= timedScreenshots_[timedScreenshotNext_].first)
      device_->SaveScreenshot(timedScreenshots_[timedScreenshotNext_++].second.c_str());
    if (const std::string shot = startWaitHooks.DueScreenshot(); !shot.empty()) device_->SaveScreenshot(shot.c_str());
    if (const std::string shot = markedHooks.DueScreenshot(); !shot.empty()) device_->SaveScreenshot(shot.c_str());
    // The menus once their first fade-in has ended.
    if (menuScreenshotDue_) {
      menuScreenshotDue_ = false;
      device_->SaveScreenshot(menuScreenshot_.c_str());
      menuScreenshot_.clear();
    }
    // The race's first frame once it counts down or runs, and no fade
    // covers it; then every Nth frame when a series is asked for. Before
    // the countdown the start box may stand over the race, its dimming
    // fading in from opaque black: a stalled frame (a busy machine) could
    // draw it there, and the shot showed nothing of the race.
    const bool started = racePhase_ == kPhaseCountdown || racePhase_ == kPhaseRacing;
    if (mode_ == kModeRace && currentRaceScreen && started && !fade_.active) {
      if (!raceScreenshot_.empty()) {
        device_->SaveScreenshot(raceScreenshot_.c_str());
        raceScreenshotSeries_ = raceScreenshotEvery_ > 0 ? raceScreenshot_ : std::string();
        raceScreenshot_.clear();
      } else if (!raceScreenshotSeries_.empty() && ++raceScreenshotFrames_ % raceScreenshotEvery_ == 0) {
        device_->SaveScreenshot(NumberedFileName(raceScreenshotSeries_, GetRaceClock()).c_str());
      }
    }
  } else {
    DrawOverlays(realMs);
  }
  if (captureOn_) SaveVideoFrame();
  else if (screenshotRequested_) SaveScreenshot();
  queue_->Process(realMs);
  if (input) input->EndFrame();
}

void GameFlow::CheckReplayRestart(int32_t gameStepMs) {
  if (!replayPlaying_ || replayRestartPosted_) return;
  GameReplay* replay = GameReplay::Instance();
  if (!replay || !replay->RecordingEndsBefore(GetRaceClock() + gameStepMs + kReplayRestartMarginMs)) return;
  if (watchingReplay_) {
    // The replay asked for on the command line was watched: the game ends.
    watchingReplay_ = false;
    ++replaysPlayedToTheEnd_;
    quitRequested_ = true;
    return;
  }
  replayRestartPosted_ = true;
  Post(msg::kReplayStart);
  Post(msg::kCountdownStart);
}

void GameFlow::RunMainLoop(Application& application) {
  device_ = application.Device();
  RegisterPropertyTables();
  Post(EVENT_MENU_BEGIN);
  // The front end races on the level VELVANE_TRACK names; its first
  // frame is the screenshot.
  if (const char* level = std::getenv("VELVANE_TRACK"); level && *level)
    if (const char* shot = std::getenv("VELVANE_SCREENSHOT")) {
      raceScreenshot_ = shot;
      if (const char* every = std::getenv("VELVANE_SCREENSHOT_EVERY"))
        raceScreenshotEvery_ = std::max(0L, std::strtol(every, nullptr, 10));
    }
  frameTimer_.Reset();
  bool running = application.PumpMessages(false);
  while (running && !quitRequested_ && !application.QuitRequested()) {
    if (!WatchMinimise(application.Visible()) && AdvanceTime()) {
      if (mode_ == kModeRace) ++raceFramesRun_;
      RunFrame(time_.gameStepMs, time_.realMs);
      if (mode_ == kModeRace && slowRaceFrameMs_ > 0 && raceFramesRun_ == raceFramesAtBuild_ + 1)
        sleep_(slowRaceFrameMs_);
      if (slowFrameMs_ > 0) sleep_(slowFrameMs_);
      // A race frame ticks the network (the front end ticks it in its own
      // update).
      if (mode_ == kModeRace)
        if (GameNetworkService* network = GameNetworkService::Instance()) network->Tick();
      ++framesRun_;
      // For tests without a keyboard: the press arrives as the keyboard
      // hook delivers one.
      if (framesRun_ == escapeFrame_) KeyboardController::KeyboardHookProc(0, {platform::kVkEscape, 0, false});
      const GameFrontEnd* frontEnd = mode_ == kModeFrontEnd ? GameFrontEnd::Instance() : nullptr;
      const bool switching = frontEnd && frontEnd->SwitchingPages();
      // Scripted keys and clicks keep their order between them: after a
      // wait for a page both may be due, and a key pressed before the
      // click due ahead of it would act on the wrong page.
      const int64_t keyAt = keys_.NextTimeMs(), clickAt = clicks_.NextTimeMs();
      const bool bothTimed = keyAt != ScriptedKeys::kNoTime && clickAt != ScriptedClicks::kNoTime;
      keys_.Step(time_.gameStepMs, switching || (bothTimed && clickAt < keyAt));
      markedHooks.Step(time_.gameStepMs, switching);
      startWaitHooks.Step(mode_ == kModeRace && (racePhase_ == kPhaseWaitingForStart || racePhase_ == kPhaseReady),
                          time_.gameStepMs);
      timedClockMs_ += time_.gameStepMs;
      clicks_.Step(time_.gameStepMs, PointerState::Program(), device_ ? device_->BackBufferWidth() : 640,
                   device_ ? device_->BackBufferHeight() : 480, switching || (bothTimed && keyAt <= clickAt));
      // For tests without a player: Enter goes down and up again, frame by
      // frame, while the race waits for its start.
      if (autoStart_ && mode_ == kModeRace) {
        const bool waiting = racePhase_ == kPhaseWaitingForStart || racePhase_ == kPhaseReady;
        if (waiting || enterDown_) {
          KeyboardController::KeyboardHookProc(0, {platform::kVkReturn, enterDown_ ? platform::kKeyFlagKeyUp : 0u, false});
          enterDown_ = !enterDown_;
        }
      }
      // For tests without a player: the throttle key goes down once a race
      // runs and stays down; a new race gets a new press.
      if (holdThrottle_) {
        const bool racing = mode_ == kModeRace && racePhase_ == kPhaseRacing;
        if (racing && !throttleDown_) KeyboardController::KeyboardHookProc(0, {platform::kVkUp, 0, false});
        throttleDown_ = racing;
      }
      // For tests without a player whose race ends when it ends: once it is
      // over, Enter goes down and up again every half second of game time
      // until the results are left.
      if (leaveResults_) {
        const bool over = mode_ == kModeRace && raceEnded_;
        resultsEnterMs_ = over ? resultsEnterMs_ + time_.gameStepMs : 0;
        if (resultsEnterDown_ || resultsEnterMs_ >= kResultsEnterMs) {
          // The finished race's menu starts on AGAIN in most kinds: Enter
          // there would race again for ever, so each press is on its quit.
          if (!resultsEnterDown_)
            if (GameInGameFlow* flow = GameInGameFlow::Instance()) flow->SelectLastMenuItem();
          KeyboardController::KeyboardHookProc(
              0, {platform::kVkReturn, resultsEnterDown_ ? platform::kKeyFlagKeyUp : 0u, false});
          resultsEnterDown_ = !resultsEnterDown_;
          if (resultsEnterDown_) resultsEnterMs_ = 0;
        }
      }
      if (mode_ == kModeRace) WatchReplayHooks();
      if (!replayToWatch_.empty() && mode_ == kModeRace &&
          (racePhase_ == kPhaseReady || racePhase_ == kPhaseWaitingForStart))
        WatchKeptReplay();
      if (frameLimit_ > 0 && framesRun_ >= frameLimit_) quitRequested_ = true;
    }
    // Minimised, the game sleeps in the pump until the window comes back.
    running = application.PumpMessages(minimised_);
  }
  // The race's buffers go while the device lives.
  TeardownMode();
}

void GameFlow::WatchKeptReplay() {
  const std::string name = std::exchange(replayToWatch_, std::string());
  GameReplay* replay = GameReplay::Instance();
  // The load says on standard error why a file does not load; the race
  // then waits for its start as it would without.
  if (!ReplayNameAllowed(name.c_str()) || !replay || !replay->LoadReplay(name, false)) return;
  watchingReplay_ = true;
  Post(msg::kCountdownStart);
}

void GameFlow::WatchReplayHooks() {
  const auto places = [this](std::vector<Vector3>& out) {
    out.clear();
    for (const auto& p : racePlayers_) out.push_back(p->car ? p->car->Body().Position() : Vector3{});
  };
  if (raceFramesRun_ == 1) places(liveGrid_);
  // The replay's first frame shows where it starts the cars.
  if (replaysStarted_ > 0 && raceFramesAtReplay_ < 0) {
    raceFramesAtReplay_ = raceFramesRun_;
    places(replayGrid_);
    replayFarthest_.assign(replayGrid_.size(), 0.0f);
    replayOnGrid_ = 0;
    for (size_t i = 0; i < replayGrid_.size() && i < liveGrid_.size(); ++i)
      replayOnGrid_ += (replayGrid_[i] - liveGrid_[i]).Length() < 1.0f;
  }
  for (size_t i = 0; i < replayGrid_.size() && i < racePlayers_.size(); ++i)
    if (const Car* car = racePlayers_[i]->car)
      replayFarthest_[i] = std::max(replayFarthest_[i], (car->Body().Position() - replayGrid_[i]).Length());
  if (raceOverFrame_ > 0 && raceFramesRun_ - raceOverFramesAtBuild == raceOverFrame_ && racePhase_ != kPhaseOver &&
      currentRules)
    currentRules->Finish(RaceOverCountsAsFinished());
}

int32_t GameFlow::GetRaceClock() const { return currentRaceSession ? currentRaceSession->raceTime : 0; }

void GameFlow::KeepMenuText(std::string text) {
  if (text.size() > kMaxKeptMenuText) text.resize(kMaxKeptMenuText);
  keptMenuText_ = std::move(text);
}

// --- overlays, fade, credit panel -------------------------------------------------

void GameFlow::StartFade(int32_t towardsOpaque, float seconds, float from, float to, uint32_t color) {
  fade_.Start(towardsOpaque, seconds, from, to, color);
}

void GameFlow::ToggleFps() {
  fpsShown_ = !fpsShown_;
  if (fpsShown_) fpsKey_ = overlays_.Add(&GameFlow::DrawFpsCounter, this, kFpsPriority, "FPS Counter");
  else overlays_.Remove(fpsKey_);
}

void GameFlow::DrawOverlays(int32_t realMs) {
  const bool hidden = (screenshotRequested_ || captureOn_) && !keepOverlays_;
  if (device_) device_->Begin2D();
  if (!hidden) {
    overlays_.DrawAll(realMs);
    if (credit_.shown) DrawCreditPanel(realMs);
    const GameCareer* career = GameCareer::Instance();
    if (device_ && career && career->SavePromptStatus() == GameCareer::kSavePromptNoSpace) DrawNoSpacePrompt(*device_);
    else if (device_ && SavingMark::Program().Shown()) DrawSavingMark(*device_);
  }
  if (fade_.active) {
    int32_t end = 0;
    const uint32_t color = fade_.Step(realMs, &end);
    if (device_) {
      Rect2D rect;
      rect.x1 = float(device_->BackBufferWidth());
      rect.y1 = float(device_->BackBufferHeight());
      rect.color = color;
      device_->Set2DMaterial(&BlendMaterial());
      device_->AddRect(rect);
      device_->Flush2D();
    }
    if (end) Send(end);
  }
  if (device_) device_->End2D();
}

void GameFlow::DrawFpsCounter(int32_t, void* user) {
  auto* self = static_cast<GameFlow*>(user);
  TimeStep& time = self->time_;
  if (time.msCounted > 500) {
    self->fpsRate_ = time.framesCounted * 1000 / time.msCounted;
    time.framesCounted = 0;
    time.msCounted = 0;
  }
  FontRegistry* fonts = FontRegistry::Instance();
  Font* font = fonts ? fonts->Find("Medium") : nullptr;
  if (!font || !self->device_) return;
  const float width = float(self->device_->BackBufferWidth()), height = float(self->device_->BackBufferHeight());
  TextStyle style;
  TextStyle::Save(font, &style, kTextCentered, width / kVirtualWidth, height / kVirtualHeight, 0xFFFFFFFFu);
  font->Printf(width / 2, 0, u"%i FPS", int(self->fpsRate_));
  TextStyle::Restore(&style);
}

void GameFlow::DrawCreditPanel(int32_t realMs) {
  const int32_t phase = credit_.phase;
  const float t = credit_.Step(realMs);
  if (!device_ || !credit_.shown) return;
  std::u16string artist, title;
  if (!gameSound || !gameSound->CurrentSong(&artist, &title)) return;
  const float sx = float(device_->BackBufferWidth()) / kVirtualWidth;
  const float sy = float(device_->BackBufferHeight()) / kVirtualHeight;
  FontRegistry* fonts = FontRegistry::Instance();
  Font* font = fonts ? fonts->Find("Small") : nullptr;
  if (!font) return;
  // One line at the foot of the screen, where it covers no menu row and
  // no part of the race HUD (CreditPanel::PlaceLine).
  const std::u16string text = artist + u": " + title;
  const float textAlpha = CreditPanel::TextAlpha(phase, t);
  TextStyle style;
  TextStyle::Save(font, &style, 0, sx, sy, uint32_t(std::lround(textAlpha * 255.0f)) << 24 | 0xFFFFFFu);
  float width = 0, height = 0;
  font->MeasureText(text.c_str(), &width, &height, true, false);
  const CreditPanel::Place place = CreditPanel::PlaceLine(width / sx, height / sy);
  // The panel's picture behind the text keeps it readable over the race;
  // without the picture a dark box does.
  const Material* picture = CreditPanelPicture::Get();
  Rect2D box;
  box.x0 = place.x0 * sx;
  box.y0 = place.y0 * sy;
  box.x1 = place.x1 * sx;
  box.y1 = place.y1 * sy;
  box.color = uint32_t(std::lround(CreditPanel::BoxAlpha(phase, t) * (picture ? 255.0f : 160.0f))) << 24 |
              (picture ? 0xFFFFFFu : 0u);
  device_->Set2DMaterial(picture ? picture : &BlendMaterial());
  device_->AddRect(box);
  device_->Flush2D();
  if (textAlpha > 0)
    font->DrawText(place.textX * sx, place.textY * sy, kTextEllipsis, CreditPanel::kMaxLineWidth * sx, text.c_str());
  TextStyle::Restore(&style);
}

void GameFlow::DrawControllerBox() {
  const float sx = float(device_->BackBufferWidth()) / kVirtualWidth;
  const float sy = float(device_->BackBufferHeight()) / kVirtualHeight;
  device_->Begin2D();
  DrawShade(*device_, 0, 120, 640, 360, 0x7F000000u);
  FontRegistry* fonts = FontRegistry::Instance();
  if (Font* font = fonts ? fonts->Find("Medium") : nullptr) {
    const PhraseTable* phrases = PhraseTable::Instance();
    std::u16string text;
    if (lostController_ < 0) {
      text = phrases ? phrases->Get(1543) : PhraseTable::kNoText;
    } else {
      // The phrase holds one number: the controller, counted from 1.
      const std::u16string format = phrases ? phrases->Get(1540) : PhraseTable::kNoText;
      const std::u16string number = [&] {
        std::u16string n;
        for (char c : std::to_string(lostController_ + 1)) n += char16_t(c);
        return n;
      }();
      const size_t at = format.find(u"%i") != std::u16string::npos ? format.find(u"%i") : format.find(u"%d");
      text = at == std::u16string::npos ? format : format.substr(0, at) + number + format.substr(at + 2);
    }
    TextStyle style;
    TextStyle::Save(font, &style, kTextCentered, sx, sy, 0xFFFFFFFFu);
    font->DrawTextWrapped(text.c_str(), 320 * sx, 160 * sy, 404 * sx);
    TextStyle::Restore(&style);
  }
  device_->End2D();
}

// --- inputs and controllers ---------------------------------------------------------

void GameFlow::CheckInputs() {
  InputManager* input = InputManager::Instance();
  if (input && input->IsTextEntry()) return;
  if (KeyboardController::WasKeyPressed(kVkF12) && !screenshotRequested_ && !captureOn_) {
    if (KeyboardController::KeyState(platform::kVkShift) & KeyboardController::kKeyDown) {
      keepOverlays_ = false;
      Send(EVENT_SCREENSHOT);
    } else {
      keepOverlays_ = true;
    }
    screenshotRequested_ = true;
  }
  if (mode_ != kModeRace || !input) return;
  int32_t pressed = -1;
  // A split screen's start hears every device: each one that presses joins
  // as the next player.
  const bool splitJoin = race_.preRace.Mode == GM_SPLITSCREEN && racePhase_ == kPhaseReady;
  for (InputController* device : splitJoin ? AllControllers(*input) : RaceControllers())
    if (device->RawButtonPressed(kStartButtonPosition)) {
      pressed = input->IndexOf(device);
      if (splitJoin && IsControllerUnbound(pressed)) break;
    }
  if (race_.rulesKind == GR_STUNT && !tutorialPlaying_)
    if (auto* stunt = dynamic_cast<StuntRules*>(currentRules); stunt && stunt->IsSkipPromptShown()) {
      if (pressed >= 0 || input->WasActionPressed(kConfirmAction)) stunt->SkipRoundEnd();
      return;
    }
  const bool waiting = racePhase_ == kPhaseReady || racePhase_ == kPhaseWaitingForStart;
  // Any device's start button starts a race that waits, and that device
  // becomes the player's, as START on the front end's press-start screen
  // makes it: a race started without the menus has had no such screen.
  if (pressed < 0 && waiting && race_.preRace.Mode != GM_SPLITSCREEN)
    for (int i = 0; i < input->DeviceCount() && pressed < 0; ++i)
      if (InputController* device = input->Device(i); device && device->RawButtonPressed(kStartButtonPosition)) {
        pressed = i;
        ChoosePlayerController(i);
      }
  if (pressed < 0) return;
  input->SetLastActiveDevice(pressed);
  Post(msg::kPauseAction, kStartButtonPosition, MessageData::Int(pressed));
}

void GameFlow::ChoosePlayerController(int32_t index) { vv::ChoosePlayerController(*this, index); }

void ChoosePlayerController(GameFlow& game, int32_t index) {
  InputManager* input = InputManager::Instance();
  SettingsStore* settings = SettingsStore::Instance();
  InputController* device = input ? input->Device(index) : nullptr;
  if (!device || !settings || !settings->control) return;
  ControlSettings& control = *settings->control;
  control.controller = index;
  std::memcpy(control.guid, device->Guid(), sizeof control.guid);
  std::memcpy(control.guidText, BytesToHex(control.guid), sizeof control.guidText);
  game.AssignPrimaryController(index);
}

std::vector<InputController*> GameFlow::AllControllers(const InputManager& input) {
  std::vector<InputController*> devices;
  for (int i = 0; i < input.DeviceCount(); ++i)
    if (InputController* device = input.Device(i)) devices.push_back(device);
  return devices;
}

std::vector<InputController*> GameFlow::RaceControllers() const {
  // In an online stunt event only the first participant plays here.
  const bool firstOnly = race_.preRace.Mode == GM_ONLINE_MULTIPLAYER && race_.rulesKind == GR_STUNT;
  std::vector<InputController*> devices;
  for (Participant* p : participants_) {
    const auto* player = static_cast<const Player*>(p);
    if (player && player->kind == Player::kLocal && player->input &&
        std::find(devices.begin(), devices.end(), player->input) == devices.end())
      devices.push_back(player->input);
    if (firstOnly) break;
  }
  return devices;
}

void GameFlow::WatchControllers() {
  InputManager* input = InputManager::Instance();
  if (!input) return;
  GameFrontEnd* frontEnd = GameFrontEnd::Instance();
  if (mode_ == kModeFrontEnd) {
    const int32_t active = frontEnd ? frontEnd->ActiveController() : -1;
    if (active < 0) return;
    InputController* device = input->Device(active);
    const bool lost = device && !device->IsActive();
    if (lost && !controllerLost_) {
      Post(msg::kControllerLost, active);
      Post(msg::kPause);
    }
    controllerLost_ = lost;
    lostController_ = lost ? active : -1;
    return;
  }
  if (mode_ != kModeRace || !racing_ || preStart_ || !gameStarted_) return;
  int32_t lost = -1;
  for (InputController* device : RaceControllers())
    if (!device->IsActive()) {
      lost = input->IndexOf(device);
      break;
    }
  const bool online = race_.preRace.Mode == GM_ONLINE_MULTIPLAYER;
  const bool countingDown = racePhase_ == kPhaseCountdown || racePhase_ == kPhaseRacing;
  if (lost >= 0 && !controllerLost_) {
    Post(msg::kControllerLost, lost);
    Post(msg::kPause);
    if (!online && countingDown) {
      paused_ = true;
      Post(msg::kPause);
      Post(msg::kOpenInGameMenu);
    }
    if (race_.rulesKind == GR_STUNT && !tutorialPlaying_)
      if (auto* stunt = dynamic_cast<StuntRules*>(currentRules); stunt && stunt->IsSkipPromptShown()) {
        stunt->SkipRoundEnd();
        paused_ = false;
      }
  } else if (lost < 0 && controllerLost_ && !countingDown) {
    // Back in a running race the pause menu stays until the player leaves it.
    if (!online) paused_ = false;
    Post(msg::kResume);
  }
  controllerLost_ = lost >= 0;
  lostController_ = lost;
}

void GameFlow::UpdateWaitForController() {
  const InputManager* input = InputManager::Instance();
  waitingForController_ = preStart_ && !racing_ && gameStarted_ && mode_ == kModeRace && input &&
                          input->DeviceCount() == 0;
}

// --- screenshots and capture ---------------------------------------------------------

void GameFlow::RequestScreenshot(bool keepOverlays) {
  if (screenshotRequested_ || captureOn_) return;
  keepOverlays_ = keepOverlays;
  if (!keepOverlays) Send(EVENT_SCREENSHOT);
  screenshotRequested_ = true;
}

void GameFlow::StartCapture(int32_t framesPerSecond, bool hideOverlays) {
  if (captureOn_ || screenshotRequested_) return;
  keepOverlays_ = !hideOverlays;
  if (hideOverlays) Send(EVENT_SCREENSHOT);
  captureRate_ = framesPerSecond == 100 ? 100 : 25;
  captureStart_ = localTime_();
  captureFrame_ = 1;
  captureOn_ = true;
}

void GameFlow::StopCapture() {
  if (!captureOn_) return;
  if (!keepOverlays_) Post(EVENT_SCREENSHOT_DONE);
  captureOn_ = false;
  keepOverlays_ = false;
}

namespace {

bool DiskFileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

bool SaveRenderTarget(RenderDevice* device, const std::string& path, const char* what) {
  if (!device) return false;
  if (device->SaveScreenshot(path.c_str())) return true;
  std::fprintf(stderr, "Velvane 2: the %s %s was not saved\n", what, path.c_str());
  return false;
}

}  // namespace

void GameFlow::SaveScreenshot() {
  const std::string path = UniqueFileName(ScreenshotName(localTime_()), &DiskFileExists);
  if (SaveRenderTarget(device_, path, "screenshot")) lastScreenshot_ = path;
  if (!keepOverlays_) Post(EVENT_SCREENSHOT_DONE);
  screenshotRequested_ = false;
  keepOverlays_ = false;
}

void GameFlow::SaveVideoFrame() {
  const std::string path = VideoFrameName(captureStart_, captureFrame_++);
  if (SaveRenderTarget(device_, path, "video frame")) lastVideoFrame_ = path;
}

}  // namespace vv
