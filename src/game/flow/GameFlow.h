#pragma once

// The game object: one program-wide instance with the game's mode, the
// race data the menus fill and read (game/flow/RaceData.h, mapped onto the
// "GameFlow.*" property tables and reachable from scripts), the main loop
// with its time step, and what is drawn over every frame: overlays, the
// music credit panel, the fade, the controller box; screenshots and
// captured video frames. The modes' contents (front end, race) come with
// their subsystems, which the game object reaches through the interfaces
// it declares.
//
// The main loop is split for determinism: AdvanceTime turns the frame time
// of an injected source (the frame timer by default) into whole game steps,
// and RunFrame(gameStepMs, realMs) runs one frame's steps alone, so a
// headless run drives the game with steps of its choosing.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/GameFlowState.h"
#include "core/Message.h"
#include "core/RefCounted.h"
#include "core/Timer.h"
#include "game/GameTimer.h"
#include "core/Vector3.h"
#include "app/InputManager.h"
#include "game/flow/AccountStore.h"
#include "game/flow/CreditPanel.h"
#include "game/flow/Fade.h"
#include "game/flow/FrameTimeLog.h"
#include "game/flow/OverlayList.h"
#include "game/flow/RaceData.h"
#include "game/flow/ScriptedClicks.h"
#include "game/flow/ScriptedKeys.h"
#include "game/flow/SettingsFiles.h"
#include "game/flow/PlayPace.h"
#include "game/flow/TimeStep.h"
#include "script/Lua.h"

namespace vv {

class Application;
class InputController;
class LocalRaceSession;
class MessageQueue;
class Player;
class RaceScreen;
class RaceSession;
class RenderDevice;
class ScriptEventInterface;
class StuntTutorial;
struct Participant;

class GameFlow : public GameFlowState, public RefCounted<GameFlow> {
 public:
  static constexpr const char* kGameIniPath = "data/settings/game.ini";
  static constexpr const char* kCarsConfigPath = "data/settings/cars.cfg";
  static constexpr const char* kLevelsScript = "data/scripts/levels.qed";
  static constexpr const char* kClassesScript = "data/scripts/classes.qed";
  static constexpr const char* kLoadingScreenList = "data/scripts/LoadingScreens/LoadingScreenList.qed";
  // A replay is restarted this long before its recordings run out.
  static constexpr int32_t kReplayRestartMarginMs = 200;
  static constexpr int32_t kFpsPriority = 5;

  // The phases of a race's flow (racePhase).
  enum RacePhase : int32_t {
    kPhaseLoaded = 0,
    kPhaseWaitingForStart = 2,
    kPhaseOnlineEnded = 5,
    kPhaseReady = 6,
    kPhaseCountdown = 7,
    kPhaseRacing = 8,
    kPhaseOver = 9,
    kPhaseOnlineResults = 11,
  };
  // A split screen binds each of the input manager's devices to a player.
  static constexpr int kSplitScreenControllers = InputManager::kMaxDevices;

  ~GameFlow() override;

  int32_t GetMode() const override { return mode_; }
  // The current race session's clock; 0 without one.
  int32_t GetRaceClock() const override;

  // The mode switch (GameFlowMode.cpp): builds the front end (1) or a race
  // (2) from the pre-race choices; the teardown takes the current mode
  // down (a race's also gives the scripts a new state with every
  // registration again) and leaves mode 0.
  void SwitchMode(int32_t mode);
  void TeardownMode();
  int32_t PreviousMode() const { return previousMode_; }
  // The seed of the next race build: a test or a replay sets it, else the
  // build draws it from the program's generator. The build seeds the
  // program's generator with it before it chooses the event, so the
  // instant-action choices and the grid follow from it.
  void SetRaceSeed(uint32_t seed) {
    raceSeed_ = seed;
    raceSeedSet_ = true;
  }
  uint32_t RaceSeed() const { return raceSeed_; }
  // The race's session and participants (none outside a race).
  RaceSession* Session() const;
  const std::vector<std::unique_ptr<Player>>& RacePlayers() const { return racePlayers_; }
  // Makes the race's local players (tests give players whose cars skip
  // their files); null: plain players.
  void SetLocalPlayerMaker(std::function<std::unique_ptr<Player>(int32_t playerNumber)> make) {
    localPlayerMaker_ = std::move(make);
  }
  // The stunt tutorial of the race, null when none was loaded.
  StuntTutorial* Tutorial() const { return tutorial_.get(); }
  bool Racing() const { return racing_; }
  bool PreStart() const { return preStart_; }
  int32_t RacePhase() const { return racePhase_; }
  // The race's own end (2013) came: an online race's phase waits for the
  // session's results, but its menus already offer the way out of them.
  bool RaceEnded() const { return raceEnded_; }
  // The stunt tutorial of the race's stunt type (ShowTutorials on,
  // offline).
  void LoadStuntTutorial();
  // The game's state machine: the listener of the game flow, race, menu,
  // miscellaneous, sound, race-event and save-flow messages. Returns 1 for
  // every id it knows, 0 (changing nothing) otherwise.
  int HandleMessage(const Message& message);
  int32_t PendingMode() const { return pendingMode_; }
  bool QuitRequested() const { return quitRequested_; }
  bool Paused() const { return paused_; }
  bool TutorialPlaying() const { return tutorialPlaying_; }
  // Split screen: a controller joins as the participant at an index (the
  // focused one while the session shows one); outside split screen the
  // first participant (or the focused one) takes the controller of an index,
  // -1 the primary controller of the control settings.
  void BindSplitScreenController(int32_t controller, int32_t participant);
  bool IsControllerUnbound(int32_t controller) const;
  // The players who have joined a split screen's start (the start counter).
  int32_t ReadyCount() const { return startCounter_; }
  // How many players a split screen's start waits for: one per view.
  int32_t SplitScreenPlayers() const;
  void AssignPrimaryController(int32_t controller);
  // The next pause action is ignored once (a menu closed by the same press,
  // a stunt tutorial left by the player): the program-wide one-shot flag
  // of game/flow/StuntTutorial.h.
  void SkipNextPause();
  // For tests of the message flow: a mode entered without building it.
  void EnterModeUnbuilt(int32_t mode) { mode_ = mode; }

  // Reads game.ini and cars.cfg (rewriting a cars.cfg that lacks a value),
  // then registers the script table.
  void LoadSettingsFiles();
  // The level lists from the script table `Levels` of the host's state.
  void ScanLevels();

  // The main loop: runs until the application quits (window closed, quit
  // flag). A frame limit (SetFrameLimit, or VELVANE_FRAMES) ends the loop as
  // a quit would; VELVANE_ESCAPE_AT_FRAME=N presses Escape after frame N;
  // VELVANE_KEYS=ms:key,... presses keys at those game times (see
  // ScriptedKeys), VELVANE_CLICKS=ms:x,y,... clicks the mouse there (see
  // ScriptedClicks); VELVANE_MENU_SCREENSHOT=FILE saves the frame after the
  // menus' first fade-in; VELVANE_AUTOSTART presses Enter whenever
  // a race waits for its start; VELVANE_RACE_OVER_AT_FRAME=N ends a race
  // at its frame N as the rules end it; VELVANE_REPLAY=NAME plays the kept
  // replay "Replays/NAME.rep" on the race once it waits for its start and
  // ends the game at the replay's end.
  void RunMainLoop(Application& application);
  void SetFrameLimit(long frames) { frameLimit_ = frames; }
  long FramesRun() const { return framesRun_; }
  // The races built since the start.
  int32_t RacesLoaded() const { return racesLoaded_; }
  // The frames of them run in a race.
  long RaceFramesRun() const { return raceFramesRun_; }
  // The last race's participants and how many of them covered a few metres
  // of the route after its countdown, counted as it was torn down.
  int32_t LastRaceParticipants() const { return lastRaceParticipants_; }
  int32_t LastRaceMovers() const { return lastRaceMovers_; }
  // Replays started (2002) in the last race; of its cars, how many stood
  // within a metre of their places at the live race's first frame when the
  // replay's first frame ran, and how many went more than 5 m from there
  // while it played (counted as the race is torn down).
  int32_t ReplaysStarted() const { return replaysStarted_; }
  int32_t ReplayCarsOnGrid() const { return replayOnGrid_; }
  int32_t ReplayMovers() const { return replayMovers_; }
  // Stunt tutorials started (2004) in the last race.
  int32_t TutorialsStarted() const { return tutorialsStarted_; }

  // The time step: true when a frame is to run.
  bool AdvanceTime();
  // Where AdvanceTime takes the frame time (ms) and how it sleeps; the frame
  // timer and the thread's sleep by default.
  void SetFrameTimeSource(std::function<int32_t()> source) { frameTime_ = std::move(source); }
  void SetSleep(std::function<void(int32_t ms)> sleep) { sleep_ = std::move(sleep); }
  // One frame: input, the mode's update, drawing, capture, then the
  // messages with realMs.
  void RunFrame(int32_t gameStepMs, int32_t realMs);
  // The device frames are drawn on (none: nothing is drawn).
  void SetRenderDevice(RenderDevice* device) { device_ = device; }
  // One pass of the minimise watch: true when no frame runs in this pass
  // (minimised, or just restored).
  bool WatchMinimise(bool visible);

  const TimeStep& Time() const { return time_; }
  uint32_t TotalGameMs() const { return totalGameMs_; }
  void SetTimeShifts(int32_t slow, int32_t fast) {
    time_.slowShift = slow;
    time_.fastShift = fast;
  }
  void RequestTimerReset() { resetTimer_ = true; }
  // Slowed or held play for testers (normally from the environment).
  void SetPlayPace(const PlayPace& pace) { pace_ = pace; }
  const PlayPace& Pace() const { return pace_; }
  void SetPaused(bool paused) { paused_ = paused; }
  // A replay plays in the race (set when it starts, cleared when it ends);
  // starting one allows the next restart.
  void SetReplayPlaying(bool playing) {
    replayPlaying_ = playing;
    if (playing) replayRestartPosted_ = false;
  }
  // Race frames: a playing replay whose recordings run out within this
  // step is restarted (2002) and the race told (2010), once.
  void CheckReplayRestart(int32_t gameStepMs);

  // Race data.
  RaceData& Race() { return race_; }
  const RaceData& RaceDataOf() const { return race_; }
  void ResetRaceData() { race_.Reset(); }
  int CountPlayersOfType(int type) const { return race_.CountPlayersOfType(type); }
  Participant* FindPlayer(int playerNumber) const;
  std::vector<Participant*>& Participants() { return participants_; }
  const std::vector<int32_t>& RaceLevels() const { return raceLevels_; }
  const std::vector<int32_t>& DerbyLevels() const { return derbyLevels_; }
  // The first level under the test rules (the developers' test drive), 0
  // when the levels have none.
  int32_t TestDriveLevel() const { return testDriveLevel_; }
  int RaceLevelIndex() const;
  int DerbyLevelIndex() const;
  int GetAiHandicapLevel() const;
  const ResetTimes& GetResetTimes() const { return resetTimes_; }
  const CarCounts& GetCarCounts() const { return carCounts_; }
  void SetCarCounts(const CarCounts& counts) { carCounts_ = counts; }
  const std::string& TutorialFile(int stuntKind) const;
  // A replay's name as scripts and the database give it becomes part of a
  // path: one that is empty or could leave its folder ("/", "\\", "..")
  // is refused, and said on standard error.
  static bool ReplayNameAllowed(const char* name);
  // The race the player watches again after it ("REPLAY") is kept in this
  // file, to be watched again after the game ends.
  static constexpr const char* kLastReplay = "last";
  // The replays kept (kLastReplay saved) and those of VELVANE_REPLAY played
  // to their end.
  int32_t ReplaysSaved() const { return replaysSaved_; }
  int32_t ReplaysPlayedToTheEnd() const { return replaysPlayedToTheEnd_; }
  bool IsGameStarted() const { return gameStarted_; }
  void MarkGameStarted() { gameStarted_ = true; }
  // A short text the menus keep across a race: their scripts start from a
  // new state at each visit, so a party's events and points so far come
  // back through it. Longer than kMaxKeptMenuText, it is cut there.
  static constexpr size_t kMaxKeptMenuText = 1024;
  void KeepMenuText(std::string text);
  const std::string& KeptMenuText() const { return keptMenuText_; }
  // The overlay palette of "data/global/overlay/palette.act" (256 words,
  // alpha in the top byte, then red, green, blue); the application's by
  // default.
  const uint32_t* Palette() const;
  void SetPalette(const uint32_t* palette) { palette_ = palette; }

  // The career around a race: the rewards of the class's cup or event
  // ("Cups" or "Events") read at race load, the cup table handed to the cup
  // manager (false when the scripts lack it), the first player's slot for a
  // career race, the winnings and unlocks after it (into the awards block),
  // and the cup in progress kept in the profile and resumed from it.
  void ReadCupRewards(const char* className, const char* list, int32_t number);
  bool PrepareCupFromScript(const char* className, const char* list, int32_t number);
  void SetupCareerPlayer();
  void UpdateCareerAfterRace();
  void StoreCupProgress();
  void RestoreCupFromProfile();

  // The "GameFlow.*" property tables over the race data (the main loop's
  // start), and their removal.
  void RegisterPropertyTables();
  void UnregisterPropertyTables();
  // Globals, the `GameFlow` table and the constants in the host's state.
  void RegisterScriptTable(lua_State* L);

  // Overlays, fade, credit panel, FPS counter.
  OverlayList& Overlays() { return overlays_; }
  void StartFade(int32_t towardsOpaque, float seconds, float from, float to, uint32_t color);
  const Fade& GetFade() const { return fade_; }
  void ShowCreditPanel() { credit_.Show(); }
  void HideCreditPanel() { credit_.Hide(); }
  const CreditPanel& GetCreditPanel() const { return credit_; }
  void ToggleFps();
  bool FpsShown() const { return fpsShown_; }
  int32_t FpsRate() const { return fpsRate_; }

  // Screenshots and capture.
  void StartCapture(int32_t framesPerSecond, bool hideOverlays);
  void StopCapture();
  bool Capturing() const { return captureOn_; }
  int32_t CaptureRate() const { return captureRate_; }
  void RequestScreenshot(bool keepOverlays);
  // The files written by the last screenshot and video frame.
  const std::string& LastScreenshot() const { return lastScreenshot_; }
  const std::string& LastVideoFrame() const { return lastVideoFrame_; }
  // The local time the capture names take (the clock by default).
  void SetLocalTimeSource(std::function<std::tm()> source) { localTime_ = std::move(source); }

  // Controllers.
  bool ControllerLost() const { return controllerLost_; }
  bool WaitingForController() const { return waitingForController_; }

  // Set once the legal notice has been presented.
  int legalNoticeShown = 0;

  // The online accounts the presence connection keeps.
  AccountStore accountStore;

  MessageQueue* Queue() const { return queue_; }

 private:
  friend class RefCounted<GameFlow>;
  GameFlow();
  static void OnGameFlowMessage(const Message& message, void* user);
  void LeaveMode();
  void ResetStartState();
  void LockControls(bool locked);
  void OnRaceOver();
  // Leaves a tutorial still playing when its event ends.
  void StopTutorial();
  void LeaveForResults();
  void EnterHighScores();
  void OnRestart();
  void OnPauseAction(int32_t button, int32_t controller);
  static bool CountsProfileMissions(int32_t gameMode);
  // The sound messages go to the sound system (game/GameSound.h).
  static void OnSoundMessage(const Message& message, void* user);
  static void DrawFpsCounter(int32_t realMs, void* user);
  static void RegisterTableOnState(lua_State* L, void* user);
  void DrawOverlays(int32_t realMs);
  void DrawCreditPanel(int32_t realMs);
  void DrawControllerBox();
  void CheckInputs();
  // The device becomes the player's, in the settings too.
  void ChoosePlayerController(int32_t index);
  // The devices of the race's local humans (in an online stunt event the
  // first participant's only), each once.
  std::vector<InputController*> RaceControllers() const;
  static std::vector<InputController*> AllControllers(const InputManager& input);
  void WatchControllers();
  void UpdateWaitForController();
  void SaveScreenshot();
  void SaveVideoFrame();
  void LoadTutorialFileNames();
  // The mode switch's pieces (GameFlowMode.cpp).
  void BuildRace();
  void BuildFrontEnd();
  void TeardownRace();
  void TeardownFrontEnd();
  void ChooseEvent(lua_State* L);
  void ChooseCareerEvent();
  void CreateRaceParticipants(int32_t locals);
  void ReapplyCarUpgrades();
  static void OnRaceEvent(const Message& message, void* user);
  void Send(int32_t id, int32_t argument = 0, MessageData data = {});
  void Post(int32_t id, int32_t argument = 0, MessageData data = {});

  int32_t mode_ = kModeNone;
  int32_t previousMode_ = kModeNone;
  int32_t pendingMode_ = kModeNone;
  uint32_t raceSeed_ = 0;
  bool raceSeedSet_ = false;
  std::unique_ptr<RaceSession> session_;
  std::unique_ptr<RaceScreen> raceScreen_;
  std::vector<std::unique_ptr<Player>> racePlayers_;
  std::unique_ptr<StuntTutorial> tutorial_;
  std::function<std::unique_ptr<Player>(int32_t)> localPlayerMaker_;
  bool camerasAcquired_ = false;
  bool racing_ = false;
  bool raceEnded_ = false;
  bool preStart_ = false;
  int32_t racePhase_ = kPhaseLoaded;
  MessageQueue* queue_ = nullptr;
  ScriptEventInterface* events_ = nullptr;
  RenderDevice* device_ = nullptr;

  RaceData race_{};
  std::vector<int32_t> raceLevels_, derbyLevels_;
  int32_t testDriveLevel_ = 0;
  std::vector<Participant*> participants_;
  bool tablesRegistered_ = false;
  const uint32_t* palette_ = nullptr;
  ResetTimes resetTimes_;
  CarCounts carCounts_;
  std::string tutorialFiles_[kNumStuntKinds];

  OverlayList overlays_;
  int32_t fpsKey_ = 0;
  int32_t fpsRate_ = 0;
  CreditPanel credit_;
  Fade fade_;

  // Flags.
  bool resetTimer_ = false;
  bool screenshotRequested_ = false;
  bool keepOverlays_ = false;
  bool clearScreen_ = true;
  // VELVANE_SCREENSHOT with VELVANE_TRACK: where the race's first frame
  // of its countdown is saved.
  std::string raceScreenshot_;
  // VELVANE_SCREENSHOT_EVERY=N as well: every Nth race frame after the
  // first is saved too, named by its race time in ms.
  std::string raceScreenshotSeries_;
  long raceScreenshotEvery_ = 0;
  long raceScreenshotFrames_ = 0;
  bool paused_ = false;
  bool replayPlaying_ = false;
  bool replayRestartPosted_ = false;
  bool captureOn_ = false;
  bool fpsShown_ = false;
  bool gameStarted_ = false;
  bool minimised_ = false;
  bool quitRequested_ = false;
  bool tutorialPlaying_ = false;
  bool replayRestartPending_ = false;
  // The race start: counted split-screen joins, the controllers bound.
  int32_t startCounter_ = 0;
  bool splitScreenBound_[kSplitScreenControllers] = {};
  // The stunt tutorial: shown once per race load, its replay playing.
  bool tutorialShown_ = false;
  bool tutorialReplay_ = false;
  int32_t creditTimer_ = 0;
  bool controllerLost_ = false;
  int32_t lostController_ = -1;
  bool waitingForController_ = false;

  // Capture.
  int32_t captureFrame_ = 1;
  int32_t captureRate_ = 25;
  std::tm captureStart_{};
  std::string lastScreenshot_, lastVideoFrame_;
  std::function<std::tm()> localTime_;

  // Time.
  GameTimer gameTimer_;
  FrameTimer frameTimer_{gameTimer_};
  TimeStep time_;
  PlayPace pace_;
  uint32_t totalGameMs_ = 0;
  std::function<int32_t()> frameTime_;
  std::function<void(int32_t)> sleep_;

  ScriptedKeys keys_;
  ScriptedClicks clicks_;  // VELVANE_CLICKS
  std::string menuScreenshot_;
  bool menuScreenshotDue_ = false;
  // VELVANE_SCREENSHOT_AT=MS:FILE,...: the first frame at or after each
  // game time, on the scripted keys' clock.
  std::vector<std::pair<int64_t, std::string>> timedScreenshots_;
  size_t timedScreenshotNext_ = 0;
  int64_t timedClockMs_ = 0;
  long frameLimit_ = 0;
  FrameTimeLog frameTimes_;
  long escapeFrame_ = 0;  // none
  bool autoStart_ = false, enterDown_ = false;
  long raceOverFrame_ = 0;
  int32_t replaysStarted_ = 0, replayOnGrid_ = 0, replayMovers_ = 0;
  int32_t tutorialsStarted_ = 0;
  int32_t replaysSaved_ = 0, replaysPlayedToTheEnd_ = 0;
  // VELVANE_REPLAY=NAME: "Replays/NAME.rep" is played on the race
  // VELVANE_TRACK starts, once it waits for its start, and the game ends
  // when it reaches its end.
  std::string replayToWatch_;
  bool watchingReplay_ = false;
  long raceFramesAtReplay_ = -1;
  std::vector<Vector3> liveGrid_, replayGrid_;
  std::vector<float> replayFarthest_;  // each car's greatest distance from its replay start
  // The hooks' look at the race after each frame.
  void WatchReplayHooks();
  // Loads VELVANE_REPLAY's file into the race waiting for its start.
  void WatchKeptReplay();
  bool holdThrottle_ = false, throttleDown_ = false;
  // VELVANE_LEAVE_RESULTS: Enter pressed every half second once a race is
  // over, on the menu's last item (its quit).
  bool leaveResults_ = false, resultsEnterDown_ = false;
  std::string keptMenuText_;
  int32_t resultsEnterMs_ = 0;
  long framesRun_ = 0;
  long raceFramesRun_ = 0;
  // VELVANE_SLOW_RACE_FRAME_MS: each race's first frame takes that much
  // longer, as a software renderer's on a loaded machine does (tests of
  // the network's links across it).
  int32_t slowRaceFrameMs_ = 0;
  // VELVANE_FRAME_MS: every frame takes that much longer, menus and races
  // alike (200 plays the game at 5 frames a second, to see that no press
  // between two frames is lost).
  int32_t slowFrameMs_ = 0;
  long raceFramesAtBuild_ = 0;
  int32_t racesLoaded_ = 0;
  int32_t lastRaceParticipants_ = 0, lastRaceMovers_ = 0;
  std::vector<float> startDistances_;  // the participants' at the countdown
};

}  // namespace vv
