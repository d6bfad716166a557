#pragma once

// A race participant: the local human player, and the base of the computer
// driver and the remote participant, which keep its data and replace some
// of its operations. The race session drives every participant through the
// virtual operations below, in this order per frame: Update, then per
// physics sub-step UpdateState, UpdateLanes, StepDriving, StepControls and
// StepCar, then UpdateAfterStep. The participant owns its car, its network
// record, its HUD and its race objects.
//
// The car sees the participant through the `Participant` record (kind,
// player number, local, tuning, wreck and scoring modes ...), the rules
// through `RulesParticipant`.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "car/Participant.h"
#include "core/Message.h"
#include "core/Vector3.h"
#include "game/GameCarSounds.h"
#include "game/rules/RulesParticipant.h"

namespace vv {

class Car;
class Gearbox;
class GameHud;
class InputController;
class LoadingProgress;
class PlayerNetworkRecord;
class ReplicatedPlayer;
struct CarServices;
class PhysicsWorld;
class RaceTrack;
class ResetMap;

// What a participant owns for one race, deleted through this destructor.
class OwnedRaceObject {
 public:
  virtual ~OwnedRaceObject() = default;
};

// What the race tells every participant of itself: set by the race session
// and the game object, read by the participants' frame work.
struct PlayerRaceContext {
  int32_t gameMode = 0;        // GM_...
  int32_t rulesKind = 0;       // effective GR_...
  int32_t networkRole = 1;     // 1: a local race
  bool replayPlayback = false; // the game object's replay flag
  bool replayStart = false;    // the race session's replay start
  bool tutorial = false;       // a stunt tutorial plays
  bool soundOff = false;
  // The race session runs its clock (the manual reset needs it).
  bool running = false;
  // The race's track: its reset map, split points and start points.
  RaceTrack* track = nullptr;
  // The rules' record of the participant reports it finished.
  bool (*finished)(int32_t playerNumber) = nullptr;
};

class Player : public RulesParticipant, public Participant {
 public:
  // Participant types (PLAYERTYPE_...).
  static constexpr int32_t kLocal = 1, kRemote = 2, kAi = 4;
  // Control override bits: brake forced to 1.0, pre-start hold.
  static constexpr int32_t kOverrideBrake = 1, kOverrideHold = 2;
  // The car body's ghost bit and its overlap bit.
  static constexpr uint32_t kGhostBit = 0x80000, kOverlapBit = 0x100000;
  static constexpr int32_t kNoUpdateYet = -999999;

  static inline PlayerRaceContext race;
  // What every car is handed (sounds, replay keyframes).
  static CarServices& Services();

  explicit Player(int32_t playerNumber);
  ~Player() override;  // 1
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // The 22 operations of every participant, in the order of their table.
  virtual void ComputeControls(float stepSeconds);        // 2
  virtual void ResetAfterRespawn();                       // 3
  virtual void ResetForRace();                            // 4
  virtual void Update(int32_t raceTime, int32_t frameMs); // 5
  virtual void UpdateState(PhysicsWorld& world, bool parity);   // 6
  virtual void UpdateLanes(PhysicsWorld&, bool) {}        // 7
  virtual void StepDriving(PhysicsWorld&, bool) {}        // 8
  virtual void StepControls(PhysicsWorld&, bool) {}       // 9
  virtual void StepCar(PhysicsWorld& world);              // 10
  virtual void UpdateAfterStep();                         // 11
  virtual const void* GetCurrentSector() const;           // 12: the AI sector, none yet
  virtual void DrawHud();                                 // 13
  virtual void ResetToTrack(int32_t mode);                // 14
  virtual void ResetAiState(int32_t) {}                   // 15
  virtual void Reserved16() {}                            // 16
  virtual void ReceiveState(const void*) {}               // 17
  virtual void Reserved18(int32_t) {}                     // 18
  bool IsDisconnected() const override { return false; }  // 19
  virtual bool IsSynchronised() const { return true; }    // 20
  virtual void HandleMessage(const Message& message);     // 21
  virtual void Reserved22() {}                            // 22
  // A computer driver drives for the derby (set with its rules words).
  virtual void SetDerbyFlag(bool) {}

  // RulesParticipant.
  int32_t PlayerNumber() const override { return playerNumber; }
  int32_t PlayerType() const override { return kind; }
  int32_t StartSlot() const override { return startSlot; }
  bool LocallySimulated() const override { return local; }
  std::u16string_view WideName() const override { return wideName; }
  GameHud* Hud() override { return hud.get(); }
  Car* GetCar() override { return car; }
  float DareDevilValue() const override { return dareDevil; }
  int32_t HighScoreEntry() const override { return highScoreEntry; }
  void SetHighScoreEntry(int32_t entry) override { highScoreEntry = entry; }
  int32_t LapTimeLimit() const override { return lapTimeLimit; }
  void SetLapTimeLimit(int32_t ms) override { lapTimeLimit = ms; }
  int32_t BestDerbyScore() const override { return bestDerbyScore; }
  void SetBestDerbyScore(int32_t points) override { bestDerbyScore = points; }
  bool DriverOut() const override { return driverOut; }
  void LockAndHold() override { HoldCar(); }
  void SetFlightOver(bool over) override { goalView = over; }
  bool FlightOver() const override { return goalView; }
  bool Sinking() const override { return sunk; }
  void ReverseAftertouchSide() override { launchAxes[0] = launchAxes[0] * -1.0f; }
  int32_t CarIdentity() const override { return carIdentity; }
  StuntBest BestStuntResult() const override { return bestStunt; }
  void SetBestStuntResult(const StuntBest& best) override { bestStunt = best; }

  // Creates the car once (a second call changes nothing): flags 0x1 for a
  // local human, 0x40 unless a menu car, 0x10 from the car flag word.
  void CreateCar(LoadingProgress* loadingScreen, uint8_t menuCar);
  // The race session's end: car, owned objects, HUD and network record go.
  void ReleaseRaceObjects();
  // The car's sound set from the car's engine table, with full detail for
  // a local human's view; the car body's sound type.
  void CreateCarSound();
  const std::u16string& GetName() const { return wideName; }
  void AddOwnedObject(std::unique_ptr<OwnedRaceObject> object) { ownedObjects.push_back(std::move(object)); }

  // Controls (PlayerControls.cpp).
  void ClearControls();
  void UpdateRumble();
  // Writes the filtered controls into a participant's car (the remote
  // participant calls it too).
  static void ApplyControlsToCar(Player& player, float stepSeconds);
  // The automatic gearbox's choice, each way at most once in a while (the
  // shift blocks).
  void ShiftAutomatically(Gearbox& gearbox);

  // Network (PlayerNetworkRecord.cpp).
  static void SendStateToNetwork(Player& player);
  static ReplicatedPlayer* FindReplicatedPlayer(Player& player);

  // Progress and reset to track (PlayerProgress.cpp). The computer driver
  // calls the distance and position updates from its own sub-step.
  void UpdateDistance();
  void UpdateTrackPosition();
  void UpdateSplits();
  void UpdateGhostTimer();
  void PostDamageChange();
  // In an online race a local player's nitro gains since `before` are
  // reported (5015): the network race weighs what its cars burn against them.
  void ReportNitroGain(float before);
  // The manual reset of a local player (action 10).
  void CheckResetRequest();
  // Starts a reset: the message's text is the reason; `repair` repairs the
  // car once it is placed.
  void BeginResetToTrack(const Message& message, int32_t repair);
  // The split point of a split counter: counter mod count, counted from
  // the end when reversed; 0 without split points.
  static int32_t SplitIndex(int32_t counter, bool reversed, int32_t count);
  // The lap of a split counter; 0 without split points.
  static int32_t LapOfSplits(int32_t counter, int32_t count);
  // The race distance kept continuous: a jump of more than half a lap from
  // `previous` is undone by one lap when the value lies outside the window
  // [s0, s1] of the last and the next split.
  static float KeepRaceDistanceContinuous(float distance, float previous, float lapLength, float s0, float s1);
  // The level load's check: participants that count laps (progress
  // modes 1 and 2) need the track's split points; fatal, naming the level, when
  // it has none.
  static void RequireSplitPoints(int32_t level, const char* levelName, int32_t progressMode, const RaceTrack& track);
  // The fade overlay of a reset: 0 transparent .. 1 black.
  float ResetFadeLevel() const;
  // Bonuses, nitro and flight (PlayerBonuses.cpp).
  void CheckBonusesAndInput(int32_t frameMs);
  void AwardWreckBonus();
  void AwardRagdollBonus();
  void UpdateLaunchMeter(int32_t frameMs, bool replay);
  void UpdateFlight(int32_t frameMs);
  void LaunchInput(int32_t frameMs);
  void DriverThrownOut(const Message& message);
  void InitHeadings();
  void ClearBonusRecords();
  // The launch meter's period (ms): four times longer in a replay or
  // without "TimerSlowdown".
  static float LaunchMeterPeriod(bool replay);
  // The stunt launch at the meter's angle (message 6004), and a launch a
  // car state from another machine reported.
  void LaunchDriver();
  void MarkLaunched();
  // A nudge of the flying driver (6005) and a skim off the water (6006).
  void Nudge(float power);
  void Skim();
  // The frame's contacts of the car into the opponents' records (6040 at
  // the start of a contact episode in derbies, 6041 with the hardest);
  // true when the car touches the static world.
  bool TrackContacts();
  // The nitro's gain of the frame and the HUD's fraction.
  void UpdateNitro(int32_t frameMs);
  // The reset's viewport fade, an overlay of the game object: a black
  // rectangle over the participant's view at its ResetFadeLevel; `user` is
  // the participant.
  static void DrawResetFade(int32_t realMs, void* user);

  // The HUD (PlayerHud.cpp): the layout, the message box texture and, for
  // a local human (anyone in an online stunt event), its race HUD.
  void InitHud();
  // A crash-bonus message of the participant: its text (phrases 910-915,
  // or the phrase 6018's data names; none for a number the phrase table
  // does not hold) shown over its view for 1.4 s, shaking
  // at first and fading from 1.1 s; a second message while one shows
  // replaces the text and restarts its clock.
  void ShowCrashBonusText(const Message& message);
  // The overlay drawing it; `user` is the participant.
  static void DrawCrashBonusText(int32_t realMs, void* user);
  // The crash-bonus text's alpha and shake (0..1) at its clock (s).
  static float CrashBonusAlpha(float seconds);
  static float CrashBonusShake(float seconds);
  static constexpr float kCrashBonusSeconds = 1.4f, kCrashBonusFadeFrom = 1.1f;

  // ---- Data (the order of the record) ----
  std::vector<std::unique_ptr<OwnedRaceObject>> ownedObjects;
  std::string narrowName;
  std::unique_ptr<GameHud> hud;
  bool hudEnabled = true;
  // The car's sound set, made with the car (none without a sound system)
  // and deleted after it.
  std::unique_ptr<RaceCarSound> carSound;
  // The car's cameras, filled by the camera manager when the car is made.
  std::unique_ptr<OwnedRaceObject> carCameras;
  int32_t careerData[19] = {};
  InputController* input = nullptr;
  bool automaticGearbox = true;
  bool forceAutomatic = false;
  bool carFlag = false;
  int32_t carIdentity = -1;
  int32_t colour = 1;
  uint8_t carByte = 0;
  float nitroFraction = 0.0f, smoothedNitroFraction = 0.0f;
  int32_t startSlot = 1;
  int32_t gearShiftHoldMs = 0;
  bool controlsLocked = false;
  // The in-race screens' stage of the participant's finish (3: its banner
  // is up and its controls are locked).
  int32_t finishPhase = 0;
  bool outOfRace = false;
  int32_t timeOutOfRaceMs = 0;
  bool driverOut = false;
  int32_t driverOutMs = 0;
  bool wrongWay = false, offTrack = false;
  int32_t offTrackMs = 0;
  // Off track: the range of sector indices that ends it and the
  // racing-line point to return to.
  int32_t offTrackFrom = 0, offTrackTo = 0;
  Vector3 offTrackReturn;
  int32_t lapStartMs = 0;
  // Progress: the current, previous and last valid sector (handles of the
  // track sectors; null none).
  static constexpr int kCurrentSector = 0, kPreviousSector = 1, kLastValidSector = 2;
  const void* sectors[3] = {};
  // The height of the road the car was last on (by the reset map's road
  // heights; none while roadKnown is false), and the sector of that road
  // nearest the car once it fell below it, where the reset asked for puts
  // it back (null: the usual place).
  const void* roadSector = nullptr;
  float roadHeight = 0.0f;
  bool roadKnown = false;
  int32_t sectorTimer = 0;
  int32_t splitCounter = 0, lap = 0;
  bool nearSplit = false;
  float lastSplitDistance = 1.0e9f;
  int32_t lastProgressReportMs = kNoUpdateYet;
  int32_t hintSplitCounter = 0;
  bool reversed = false;
  // The track position in the current sector: fractions along and across
  // (the car's outermost points too), the signed distances from the
  // borders, the distance into the sector, the offset from the racing line
  // and the speeds along and across the racing direction.
  float alongFraction = 0.0f, lateralFraction = 0.0f;
  float leftCornerFraction = 0.0f, rightCornerFraction = 0.0f;
  float leftBorderDistance = 0.0f, rightBorderDistance = 0.0f;
  float sectorDistance = 0.0f;
  float lapDistance = 0.0f, raceDistance = 0.0f, routePosition = 0.0f;
  float racingLineOffset = 0.0f, speedAlong = 0.0f, speedAcross = 0.0f;
  // The heading frame, refreshed every sub-step: unit vectors in the
  // ground plane.
  Vector3 lastPosition, lastVelocity, accelerationEstimate;
  Vector3 forward, side, travelDirection, steeringDirection;
  float horizontalSpeed = 0.0f;
  float lastDamageLevel = 0.0f;
  int32_t lastRaceTime = kNoUpdateYet, clearedWord = 0, lastFrameMs = 0;
  bool lookBack = false, lookBackChanged = false;
  std::u16string wideName;
  // Reset to track.
  static constexpr int32_t kResetFadeMs = 500;
  bool resetting = false, resetRequested = false, resetRepair = false, resetAllowed = false;
  // Fade-out and fade-in left, and their totals.
  int32_t resetFadeMs[4] = {kResetFadeMs, kResetFadeMs, kResetFadeMs, kResetFadeMs};
  int32_t resetOverlayKey = 0;
  MessageData resetText;
  bool ghostActive = false;
  int32_t ghostMs = 0;
  // Rules words, from the participant set-up.
  int32_t progressMode = 1, resetMode = 1, launchMode = 1;
  bool nitroEnabled = true, nitroRegenerates = true, bonusesEnabled = true;
  // Stunt launch.
  int32_t stuntWord = 0, launchPhase = 0, meterMs = 0, nudgesLeft = 0, waterMs = 0;
  float waterSteepness = 0.0f;
  bool skimArmed = false, sunk = false;
  int32_t skimMs = 0;
  float meterValue = 0.0f, meterWord2 = 0.0f;
  Vector3 launchAxes[3], ejectionStart;
  bool stuntZoneFlags = false;
  // The view follows the thrown driver (the launch button outside stunt
  // events).
  bool driverCamera = false;
  // The stunt rules show the landing area (the goal camera).
  bool goalView = false;
  // The horizontal heading kept from the car's forward axis.
  Vector3 storedHeading{0.0f, 0.0f, 1.0f};
  // Crash bonuses: a record per opponent player number 1..8.
  static constexpr int kOpponents = 8;
  static constexpr int32_t kNoContact = -999999;
  struct OpponentContact {
    float impactByOwn = 0.0f;       // the frame's strongest, by this car's crash factor
    float impactByOpponent = 0.0f;  // by the opponent's crash factor
    int32_t lastContactMs = -10000;
    int32_t flipHitMs = -60000, ragdollHitMs = -60000, wreckHitMs = -60000;
    int32_t firstContactMs = kNoContact;  // of the current contact episode
  };
  OpponentContact opponents[kOpponents];
  int32_t noContactMs = 0, flipState = 1, flipIndex = -1, ragdollIndex = -1, wreckIndex = -1;
  int32_t objectHits = 0;
  // Raw controls, sampled each frame.
  bool digitalLeft = false, digitalRight = false, throttleButton = false, brakeButton = false;
  bool handbrakeButton = false, nitroButton = false;
  int32_t gearRequest = 0;
  bool digitalSteering = false, digitalThrottle = false, digitalBrake = false;
  float analogSteering = 0.0f, steeringTarget = 0.0f, steeringChange = 0.0f, previousTarget = 0.0f;
  // Filtered controls.
  float steering = 0.0f, throttle = 0.0f, brake = 0.0f, handbrake = 0.0f, nitro = 0.0f;
  float digitalPeak = 0.0f;
  int32_t overrideBits = 0;
  float upshiftBlock = 0.0f, downshiftBlock = 0.0f;
  bool reverse = false;
  int32_t launchDelayMs = 0;
  std::unique_ptr<PlayerNetworkRecord> networkRecord;
  float steeringRate = 0.0f;
  int32_t networkId = 0;
  float vibration = 0.0f;
  int32_t progressUpdates = 0;
  int32_t highScoreEntry = -1;
  int32_t lapTimeLimit = 99999999;
  int32_t bestDerbyScore = 0;
  StuntBest bestStunt;
  float dareDevil = 0.0f;
  // The HUD's two display words, and the crash-bonus text with its clock
  // (s) and overlay.
  int32_t displayWords[2] = {0, 0};
  std::u16string crashBonusText;
  float crashBonusClock = 0.0f;
  int32_t crashBonusOverlayKey = 0;
  bool crashBonusFading = false;

 protected:
  // The car's files and sound set; the tests give a car built by hand.
  virtual void LoadCarAssets(Car& car, LoadingProgress* loadingScreen);
  // A race-event message about this participant, posted or sent.
  Message MakeEvent(int32_t id, MessageData data = {}) const;
  void PostEvent(int32_t id, MessageData data = {}) const;
  // Posted with the sub-step's race time as the player word (the rules
  // read the progress messages' times there).
  void PostTimedEvent(int32_t id, MessageData data = {}) const;
  void SendEvent(int32_t id, MessageData data = {}) const;
  // The input sampling of Update.
  void SampleInput(int32_t raceTime, int32_t frameMs);
  void EndGhost();
  // Off track: begins on the roadside (reset map bit 2) off every sector,
  // ends back within the range or off the roadside.
  void UpdateOffTrack(int resetCell);
  // The road the car is on, and a car fallen from it onto ground or a road
  // well below it (off a bridge): true when that asks for a reset, with
  // roadSector the place on the road above.
  bool UpdateRoad(const ResetMap& map, const Vector3& position);
  void RemoveResetFade();
  void AwardBonus(int32_t& index, int32_t OpponentContact::*hit, int32_t contactMs, int32_t piggybackMs, int32_t id);
  // The car's state and inputs as at the start, and the controls cleared.
  void ResetCarAndControls();
  void HoldCar();
};

}  // namespace vv
