#pragma once

// The rules of stunt events: the human participants take turns, one
// attempt each per round (up to three balls a frame in bowling), flung out
// of the car towards a target; simulated opponents draw their results
// after each round. The rules decide when a turn, a round and the event
// end and tell the race session, the HUD and the sound by messages; the
// records (rules/StuntPlayerRecord.h) judge and score the attempts.
//
// Simulation code: the round seeds come from an injected seed source, and
// everything else from the messages and the race time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "game/rules/GameRules.h"
#include "game/rules/StuntPlayerRecord.h"
#include "game/rules/StuntProps.h"
#include "game/rules/StuntTargets.h"
#include "physics/CarContact.h"

namespace vv {

class StuntAiScores;

enum StuntKind : int32_t {
  STUNT_NONE = 0,
  STUNT_CURLING = 1,
  STUNT_BULLSEYE = 2,
  STUNT_HIGHJUMP = 3,
  STUNT_STONESKIPPING = 4,
  STUNT_RINGOFFIRE = 5,
  STUNT_DARTS = 6,
  STUNT_BREAKDOWN = 7,
  STUNT_TOLLWICK = 8,
  STUNT_SKIJUMP = 9,
  STUNT_FIELDGOAL = 10,
  STUNT_BOWLING = 11,
  STUNT_BASKETBALL = 12,
  STUNT_BASEBALL = 13,
  STUNT_SOCCER = 14,
};

// The kind table: the arena (1 or 2) and the rounds per participant of a
// kind value (any value; those outside 1..14 play arena 2, three rounds).
int32_t StuntArena(int32_t kind);
int32_t StuntRoundsPerPlayer(int32_t kind);

// "Settings.Stunt", copied at the rules' construction. The settings without
// a default are expected in the table; 0 stands in for a missing one.
struct StuntSettings {
  int32_t RoundEndDelay = 4000;     // ms
  int32_t RoundEndSkipTime = 1500;  // ms
  int32_t RoundMaxTime = 30000;     // ms
  int32_t RoundDisplayTime = 15000; // ms
  int32_t CurlingMaxPoints = 100;
  int32_t StoneSkippingBonus[4] = {};
  int32_t StoneSkippingTime[3] = {};  // ms
  int32_t RingOfFireRingPoints = 0;
  int32_t RingOfFireBonusPoints = 0;
  int32_t RingOfFireCooldownBonus = 0;
  float ConveyerRestoreTime = 0.1f;  // s
  float ConveyerStrength = 20.0f;
  float ConveyerLiftStrength = 5.0f;
  int32_t BasketballDunkPts[3] = {};
  float BasketballDunkVel[3] = {};
  float BaseballBatStrengthMul = 2.0f;
  float BaseballBatExpConst = 0.0f;
  int32_t SoccerPoints[5] = {100, 100, 100, 100, 50};
  float SoccerExpConst[4] = {};
  float SoccerMinDist = 1.5f;
  float SoccerMaxDist = 15.0f;
  float GoalieAcceleration = 0.0f;
  float GoalieMaxSpeed = 0.0f;
  float GoalieReactDistance = 0.0f;
};

// "Data.Camera.GoalCameraDelay" (ms): how long the camera stays on the
// flying driver after the decisive moment before it shows the goal.
struct GoalCameraDelays {
  int32_t darts = 500, tollwick = 500, highJump = 500, basketBall = 5, soccer = 500, bowling = 500, fieldGoal = 500;
};

class DynamicObject;
class Ragdoll;
struct RigidBody;

class StuntRules : public GameRules {
 public:
  static constexpr int32_t kNone = 0xFFFFFF;
  // The one-byte network message of a turn's end.
  static constexpr uint8_t kTurnOverPeerMessage = 114;

  // Every event's SeedBase comes from the environment's stunt seed source
  // (the race seed in tests and replays); without one, from the network
  // session's generator online and a clock-based value otherwise.
  explicit StuntRules(const RulesEnvironment& environment);
  ~StuntRules() override;

  std::unique_ptr<PlayerRecord> MakePlayerRecord(int32_t index) override;
  void HandleMessage(const Message& message) override;
  void Begin(int32_t participantCount, int32_t laps) override;
  void MarkStarted() override;
  void UpdateRecords() override;
  void Update(int32_t time) override;
  void Finish(bool forceFinished) override;
  void Reset() override;
  // The props belong to the track.
  void TrackUnloaded() override;
  bool HasMoreRounds() const override { return Round < RoundsPerPlayer; }
  int32_t TimeLeft() const override;
  // The help line is offered except while a tutorial plays.
  int32_t GetStateWord() const { return tutorialPlayback ? 0 : 1; }

  // A record's attempt is over at `time`: the result shows until
  // RoundEndDelay after it, skippable from RoundEndSkipTime.
  void BeginRoundEnd(int32_t time);
  void SkipRoundEnd();
  bool IsSkipPromptShown() const { return tutorialPlayback ? false : SkipPromptShown != 0; }
  bool HasAnotherAttempt() const;
  bool IsRoundComplete() const;
  bool IsAttemptOver() const;
  int32_t GetNextPlayer() const;
  int32_t GetCurrentPlayer() const;
  bool PlaySimulatedRound();
  // The in-game screens leave the result display of an attempt.
  void EndTurn();
  // The darts target of rounds 1..5; 25 (the bull) from round 6 on.
  int32_t GetRoundValue(int32_t round) const;
  void RecordHighScores();
  void PostCrowdReaction();
  uint32_t SeedRound();
  void DrawDartsTargets();
  // The pins of the current frame and ball from each pin's first local
  // axis' vertical component (10 entries; a pin tipped below 0.707 is down).
  void JudgePins(const float pinUpright[10]);

  int32_t Kind() const;
  StuntPlayerRecord* StuntRecord(int32_t playerNumber) const;
  // The current participant's record (null before Begin).
  StuntPlayerRecord* CurrentRecord() const { return StuntRecord(CurrentPlayer); }
  const StuntSettings& Settings() const { return settings; }
  const GoalCameraDelays& CameraDelays() const { return goalCameraDelays; }
  bool ReplayPlayback() const;
  // The flying driver's contacts of the frame (at most 4; static contacts
  // in world axes, `surface` the touched material): the kinds that read
  // them hand it to the rag-doll's bodies at the race load.
  CarContactList& Contacts() { return contacts; }
  // The arena's targets, read at construction (none while the environment
  // does not ask for the arena's file).
  StuntTargets& Targets() { return targets; }
  const StuntTargets& Targets() const { return targets; }

  // Race loaded (1003): the rag-doll settings with the kind's launch table
  // and the contact set-up of every human participant's driver.
  void PrepareStuntFlight();
  // The contact callbacks (touched body, the rag-doll body as user data).
  static void DartHit(RigidBody* touched, void* ragdollBody);
  static void CardHit(RigidBody* touched, void* ragdollBody);
  static void BreakdownZoneHit(RigidBody* touched, void* ragdollBody);

  // The props (rules/StuntRulesProps.cpp). The geometry loader's hook:
  // stores a prop by its node name and gives its body the id 100 + index.
  void RegisterStuntProp(const std::string& name, DynamicObject& object);
  DynamicObject* Prop(int32_t index) const {
    return index >= 0 && index < kStuntPropCount ? props[index] : nullptr;
  }
  // Race loaded: the recorded props and the offsets of the moving ones.
  void SetupPropRecording();
  // Before each attempt: stones, cards, pins out of play, hoops.
  void PreparePropsForAttempt();
  void FlipCard(int32_t slot, float x);
  void AnimateCards(int32_t t);
  void TurnBasket(int32_t basket, float x);
  void AnimateBaskets(int32_t t);
  void MovePuppets(int32_t t);
  void MoveGoalkeeper(int32_t t, int32_t stepMs);
  // The pins of the current ball from their axes (out of play: standing).
  void JudgePinProps();
  // The frame's bat contact (Baseball) and conveyor push (Breakdown).
  void JudgeBatHit();
  void PushOnConveyor(int32_t t);
  // Curling: every moving stone scores for its owner; the flight is over
  // once the driver has all but stopped.
  void ScoreStones(RulesParticipant* participant);

  // The ground under a point (straight down, else up: the distance
  // negated), its normal (up without ground) and distance.
  static float GroundNormalAt(const Vector3& point, Vector3& normal);
  // Tilts an object onto ground of normal n, keeping its heading.
  static void AlignToGround(DynamicObject& object, const Vector3& n);
  StuntAiScores& AiScores() { return *aiScores; }

  int32_t Round = 0;
  int32_t Turn = 0;
  int32_t RoundsPerPlayer = 3;
  int32_t CurrentPlayer = 0;
  int32_t SimulatedCount = 0;
  int32_t RoundEndTime = kNone;
  int32_t SkipAllowedFrom = kNone;
  int32_t RoundEndArmed = 0;
  int32_t SkipPromptShown = 0;
  float roundEndFloat = 0.0f;
  int32_t PropsNeedReset = 0;
  int32_t AttemptActive = 0;
  int32_t NextPlayerWatch = 0;
  uint32_t SeedBase = 0;
  uint32_t RoundSeed = 0;
  int32_t conveyorTime = 0;
  int32_t dartsTargets[5] = {};
  int32_t GoalCameraPending = 0;
  int32_t goalCameraStart = 0;
  int32_t cardAnimation = 0, cardAnimationStart = 0;
  float lastSimulated[8][3] = {};
  uint8_t OnlineNoticeSent = 0;
  // A stunt tutorial plays (no skip prompt; the rules run before the start).
  bool tutorialPlayback = false;

  // Prop state: the registry, the card wall (each card's visible slot, each
  // slot's card, base transform and flip done), the hoops, the puppets'
  // and the goalkeeper's part offsets and the goalkeeper's motion.
  DynamicObject* props[kStuntPropCount] = {};
  int32_t cardSlot[53] = {};
  int32_t slotCard[26] = {};
  Matrix4 slotBase[26];
  int32_t slotDone[26] = {};
  Matrix4 basketBase[18];
  int32_t basketDone[18] = {};
  int32_t basketAnimation = 0, basketAnimationStart = 0;
  Vector3 puppetOffsets[16][5];
  Vector3 goalkeeperOffsets[21];
  float goalkeeperPosition = 0.5f, goalkeeperTarget = 0.5f, goalkeeperSpeed = 0.0f, goalkeeperPhase = 0.0f;

 private:
  uint32_t NewSeedBase();
  void PostCrowd(float value, float low, float high);

  StuntSettings settings;
  GoalCameraDelays goalCameraDelays;
  CarContactList contacts{4};
  StuntTargets targets;
  std::unique_ptr<StuntAiScores> aiScores;
};

// Darts, the card hand and bowling: how a hit is identified and scored.
// Dart field index 24..103: the number and the ring (1 single, 2
// double, 3 triple); the bull is 25 and is scored by its own contact.
struct DartField {
  int32_t number;
  int32_t multiplier;
};
DartField DartFromIndex(int32_t index);
void ScoreDart(int32_t multiplier, StuntPlayerRecord& record, int32_t number);

struct Card {
  int32_t suit;   // 1 hearts, 2 clubs, 3 diamonds, 4 spades; 0 the joker
  int32_t value;  // 2..14 (14 the ace), 1 the joker
};
Card CardFromIndex(int32_t index);
int32_t CardIndex(Card card);
bool IsCardInHand(int32_t index);
void TakeCard(int32_t suit, int32_t value, StuntPlayerRecord& record);
// The card's name phrase number; 0 for no text.
int32_t CardPhrase(int32_t value, int32_t suit);
void SortHand(StuntPlayerRecord& record);
bool IsStraight(const StuntPlayerRecord& record);
bool IsFlush(const StuntPlayerRecord& record);
int32_t HandScore(const StuntPlayerRecord& record);
// The hand's score in its three parts: the cards' values; the runs with the
// straight's bonus; the runs in one suit with the flush's bonus.
struct HandScoreParts {
  int32_t values, runs, suits;
};
HandScoreParts ScoreHand(const StuntPlayerRecord& record);
// The HUD's card display of the new card at position c (1..5) and what it
// adds to the hand.
void QueueHandDisplay(StuntPlayerRecord& record, int32_t position);
void MoveCardSlots(StuntPlayerRecord& record, int32_t stepMs);

int32_t PinsDown(int32_t frame, int32_t ball, const StuntPlayerRecord& record);
// The current frame and ball's standing pins (the flags, 10 entries) given
// each pin's height; returns the count.
int32_t PinsStanding(const StuntPlayerRecord& record, const float pinHeight[10], int32_t standing[10]);
int32_t PinsForNextBall(int32_t frame, int32_t flags[10], const StuntPlayerRecord& record, int32_t ball);
struct BowlingMarkSet {
  int32_t m[3];  // 0..9 pins, 10 strike, 11 spare, 12 a thrown miss
};
BowlingMarkSet BowlingMarks(const StuntPlayerRecord& record, int32_t frame);
int32_t FrameScore(int32_t frame, const StuntPlayerRecord& record);
int32_t BowlingTotal(const StuntPlayerRecord& record);

}  // namespace vv
