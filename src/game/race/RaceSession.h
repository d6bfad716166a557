#pragma once

// One race: its participants (not owned), the physics world, the race
// clock with its countdown, the track, the computer drivers' handicaps and
// the deferred car work, run frame by frame through Update. Abstract:
// LocalRaceSession is the session of races on this machine; the network
// race session derives from it too. `currentRaceSession` names the session
// for its whole life.
//
// A frame: every participant's Update; the catch-up of the computer
// drivers; the physics in sub-steps of at most 10 ms (StepPhysics), in
// which every participant gets UpdateState, UpdateLanes, StepDriving and
// StepControls (each over all before the next), then the cars' passes, the
// world step, the dynamic objects, the particles and the cameras; the cars'
// deferred contact and deformation work for at most two cars
// (ScheduleCarWork); every participant's UpdateAfterStep.
//
// Single focus (turn-based stunt events): while set, every participant
// loop sees only the participant whose player number is the focus (none
// when the focus is 0).
//
// The race clock stands at -3000 ms until the session is ready and 10
// frames have run; message 2012 (the start signal) is posted in the frame
// in which it passes 0, and the cars are released in the very sub-step
// whose end reaches 0.

#include <cstdint>
#include <memory>
#include <vector>

#include "car/CarRaceStep.h"
#include "core/Vector3.h"
#include "game/race/HandicapSettings.h"
#include "game/rules/RulesSession.h"
#include "physics/PhysicsWorld.h"

namespace vv {

class Car;
class CameraNode;
class Player;
class RaceLoadingScreen;
class RaceStepObserver;
class RaceTrack;
struct CarSoundInputs;
struct Message;

// The screen's division for the local human players.
struct ViewLayout {
  struct Viewport {
    int32_t left = 0, top = 0, width = 0, height = 0;
    Player* owner = nullptr;
    int32_t number = 0;
  };
  int32_t count = 1;
  Viewport viewports[4];
};

class RaceSession : public RulesSession {
 public:
  static constexpr int kMaxParticipants = 8;
  static constexpr int32_t kCountdownMs = -3000;
  static constexpr int32_t kStartDelayFrames = 10;
  static constexpr int32_t kSubStepMs = 10;
  // The world's step as the race sets it: 0.0100000007 s and 99.999992.
  static constexpr uint32_t kStepLengthBits = 0x3c23d70bu, kStepRateBits = 0x42c7ffffu;
  // The categories the session listens to: race, miscellaneous, network.
  static constexpr uint32_t kMessageMask = 74;
  static constexpr int kWorkRing = 8;
  static constexpr int kWorkPerFrame = 2;
  // Catch-up: none before this race time; the off-track test of a slow
  // first car only after the second time.
  static constexpr int32_t kCatchUpFromMs = 5000, kSlowCheckFromMs = 10000;
  static constexpr float kLapEndMargin = 300.0f;

  RaceSession();
  // The 19 operations, in the order of their table.
  virtual ~RaceSession();                                    // 1
  virtual int32_t Update(int32_t frameMs);                   // 2
  virtual void Reserved3() {}                                // 3
  virtual void Reserved4() {}                                // 4
  virtual void Start(int32_t replay);                        // 5
  virtual void Stop() = 0;                                   // 6
  virtual void Restart(int32_t keepClock) = 0;               // 7
  virtual void Reserved8(int32_t) {}                         // 8
  virtual int32_t ResetParticipant(Player& participant);     // 9
  virtual int32_t Reserved10() { return 1; }                 // 10
  virtual void SetFocusParticipant(int32_t playerNumber);    // 11
  // A machine of a network race starts the countdown only when allowed.
  virtual bool CanStart() { return true; }                   // 12
  // The network race draws its name tags here.
  virtual void DrawViewExtras() {}                           // 13
  virtual bool AllReady() { return true; }                   // 14
  // The race begins (message 2010): `ready` is the race-begun flag.
  virtual void MarkReady() { ready = true; }                 // 15
  virtual bool AllReadyToContinue() { return true; }         // 16
  virtual void AfterRestart(int32_t) {}                      // 17
  virtual void AfterStop() {}                                // 18
  virtual void HandleMessage(const Message& message);        // 19

  RaceSession(const RaceSession&) = delete;
  RaceSession& operator=(const RaceSession&) = delete;

  // Participants, in creation order (the game object fills both lists).
  void AddParticipant(Player& participant);
  void AddViewParticipant(Player& participant);
  // The single-focus rule applies to these three.
  int GetParticipantCount() const;
  Player* GetParticipant(int index) const;
  int GetViewParticipantCount() const;
  // Without the focus check: in single-focus mode the entry at focus - 1.
  Player* GetParticipantUnchecked(int index) const;
  Player* GetViewParticipant(int index) const;
  const std::vector<Player*>& AllParticipants() const { return participants_; }
  const std::vector<Player*>& AllViewParticipants() const { return viewParticipants_; }

  // RulesSession.
  RulesParticipant* FindParticipant(int32_t playerNumber) override;
  // Participants not disconnected (single focus not applied).
  int32_t CountActiveParticipants() const override;
  float LapLength() const override;
  bool ReplayPlaying() const override;

  // The level (RaceSessionLevel.cpp): handicaps, track with its world, the
  // computer drivers' track data, the participants' cars. A track without
  // start points is refused with a fatal error naming the level.
  void LoadLevel(RaceLoadingScreen* loadingScreen);
  void UnloadLevel();
  void CreateParticipantCars(RaceTrack& track);
  // -1, 0 or 1 by the car table's order of the participants' cars.
  static int CompareCarOrder(const Player& a, const Player& b);

  // The physics sub-steps and deferred car work (RaceSessionPhysics.cpp).
  void StepPhysics(int32_t startTime, int32_t frameMs, int32_t go);
  void ScheduleCarWork();
  void QueueContactWork(Player& participant);
  void QueueDeformWork(Player& participant);
  // The catch-up of the computer drivers for one frame (RaceSessionLevel.cpp).
  void CatchUp(int32_t frameMs);

  // Views and name tags (RaceViews.cpp). One, two (one above the other) or
  // four viewports over a screen of width x height; any other count is one
  // full screen. The current count changes nothing, not even the owners.
  void SetViewLayout(int32_t count, int32_t width, int32_t height);
  // The other participants whose tags the viewer sees from the camera
  // (depth beyond the near plane, below `far`), nearest along the lap
  // first, at most `maximum`.
  int PlanNameTags(const CameraNode& camera, const Player& viewer, int maximum, float far,
                   Player* out[kMaxParticipants]) const;
  // A tag's alpha at view depth y: 96 up to `near`, fading to 0 at `far`.
  static int32_t NameTagAlpha(float y, float far, float near);
  // Draws the planned tags, the last first, above the cars' roofs in the
  // current viewport with the font "FontLarge".
  void DrawNameTags(const CameraNode& camera, const Player& viewer, int maximum, float far, float near);

  // The cars' sounds (RaceSounds.cpp): started with the race (the
  // collision sounds' requests cleared, the drivers' bodies given their
  // voices), stopped at its end (the arena's crowd too), and each frame:
  // the effect sounds, the listener (one view: the first view's car while
  // its car cameras show it with the driver inside, else the first
  // camera; several: the cameras' positions), the traffic factor of the
  // other cars near the listener, every car's sound set, then the sound
  // system's own update.
  void StartCarSounds();
  void StopCarSounds();
  void UpdateSounds(int count, CameraNode* const* cameras, int32_t frameMs);
  // What the car's sound set hears of the participant's car this frame.
  static void FillCarSoundInputs(const Player& participant, CarSoundInputs& inputs);

  PhysicsWorld& World() { return world_; }
  // The world's impacts from this speed up are heard (game/GameSound.h).
  static constexpr float kContactSoundThreshold = 3.0f;
  static void ReportImpact(const ImpactEvent& impact);
  RaceTrack* Track() const { return track_.get(); }
  // The race screen hands its own track (tests, the track viewer).
  void SetTrack(std::unique_ptr<RaceTrack> track);
  int32_t FrameCounter() const { return frameCounter_; }
  const HandicapSettings& Handicaps() const { return handicaps_; }
  HandicapSettings& Handicaps() { return handicaps_; }
  // The deferred-work rings, front first.
  std::vector<Player*> ContactQueue() const { return contactQueue_.Entries(); }
  std::vector<Player*> DeformQueue() const { return deformQueue_.Entries(); }

  // ---- Data ----
  RaceLoadingScreen* loadingScreen = nullptr;  // of the current level load
  bool paused = false;
  ViewLayout viewLayout;
  int32_t startDelay = kStartDelayFrames;
  Vector3 startPositions[kMaxParticipants];
  bool startPositionsTaken = false;
  // Level index, stage number, weather index for the track load.
  int32_t trackLoadArgs[3] = {1, 1, 0};
  int32_t raceTime = kCountdownMs;
  int32_t screenTime = 0;  // advanced by the race screen
  bool running = false;
  bool finished = false;
  bool ready = false;
  bool replayStart = false;
  bool firstSecond = true;
  bool goPassed = false;
  int32_t focusPlayer = 0;
  bool singleFocus = false;
  int32_t eventLogMode = 0;     // 0 off, 1 recording, 2 playing
  bool eventLogActive = false;
  int32_t airborneTimerMs = 0;
  int32_t firstViewportOwner = 0;  // the focus participant's player number
  // The event log stops, recording or playing, its play positions back at
  // its start; a loaded replay's log then starts afresh with the replay.
  void StopEventLog();
  // Told of each sub-step's cars and world steps when set (benchmarks).
  RaceStepObserver* stepObserver = nullptr;

 protected:
  // The participants of the frame's loops, at most 8, single focus applied.
  int CollectParticipants(Player* out[kMaxParticipants]) const;
  // The race's lap count: the rules', else the race data's.
  int32_t RaceLaps() const;
  // Every player view's directors seat their cameras afresh.
  void ApplyPlayerViews();
  // The event log records the race events from now on, or plays its
  // entries back from their start; nothing when it is active already.
  void StartEventLog(bool recording);
  int32_t frameCounter_ = 0;

 private:
  // Lets go of the track and of what others keep of its objects.
  void DropTrack();
  // A ring of participants: a full ring drops the entry at the other end.
  class WorkRing {
   public:
    bool Empty() const { return count_ == 0; }
    int Count() const { return count_; }
    // Returns the entry dropped to make room, or null.
    Player* PushBack(Player* p);
    Player* PushFront(Player* p);
    Player* PopFront();
    void Clear() { count_ = first_ = 0; }
    std::vector<Player*> Entries() const;

   private:
    Player* entries_[kWorkRing] = {};
    int first_ = 0, count_ = 0;
  };

  static void OnMessage(const Message& message, void* user);
  static void OnRaceEvent(const Message& message, void* user);
  // What runs between the world step and the cars' passes after it.
  static void AfterWorldStep(void* user);
  void ClearWorkQueues();
  void StopEventLogRecording();

  std::vector<Player*> participants_;
  std::vector<Player*> viewParticipants_;
  PhysicsWorld world_;
  std::unique_ptr<RaceTrack> track_;
  HandicapSettings handicaps_;
  WorkRing contactQueue_, deformQueue_;
  // Whole 10 ms sub-steps; the rest of a frame carries to the next.
  SubStepClock subSteps_;
  int32_t subStepMs_ = kSubStepMs;
  // The frame's participants as the computer drivers see them until the
  // next frame.
  Player* frameParticipants_[kMaxParticipants] = {};
};

// The race being run; null outside a race.
inline RaceSession* currentRaceSession = nullptr;

}  // namespace vv
