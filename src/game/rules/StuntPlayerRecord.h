#pragma once

// A stunt participant's record (and a simulated opponent's): the results of
// up to ten rounds, the words the flight judging keeps between car steps,
// and the event totals the rules, the HUD and the results screen read.

#include <cstdint>

#include "core/Vector3.h"
#include "game/rules/PlayerRecord.h"

namespace vv {

class StuntRules;

// One round's result: 69 words, the layout the replicated scores carry.
struct StuntRound {
  float FloatScore;        // the measured value (distance, height, quality)
  int32_t IntScore;        // the points
  float hitPosition[3];    // Curling, Bullseye
  float hitCoords[2];      // on the disk target, in radii along its axes
  int32_t skipCount;       // Stone skipping
  int32_t skipBonus;
  int32_t ringPassed[10];  // Ring of fire
  int32_t steamBonus;
  int32_t dartNumber;      // 1..20, 25 the bull
  int32_t dartMultiplier;  // 1 single, 2 double, 3 triple
  int32_t cardSuit;        // 1..4, 0 none
  int32_t cardValue;       // 2..14, 1 the joker, 0 none
  float cardSlot;          // the HUD's display slot
  float launchPosition[3];  // Field goal
  int32_t pinsDown[3][10];  // Bowling: the pins each ball knocked down
  int32_t ballThrown[3];
  int32_t currentBall;
  int32_t basket;          // 1..18, 0 none
  int32_t batBonus;        // Baseball
  int32_t homeRunBonus;
  float goalPosition[2];   // Soccer: across and down the goal mouth, 0..1
  int32_t RoundFinished;
  int32_t RoundVoid;       // time-out, wreck, disconnection
};
static_assert(sizeof(StuntRound) == 69 * 4, "the round record's words");

class StuntPlayerRecord : public PlayerRecord {
 public:
  static constexpr int kRounds = 10;

  StuntPlayerRecord(StuntRules& rules, int32_t index);

  void Reset() override;
  void HandleMessage(const Message& message) override;
  // The rules' per-round hook: the flight words start afresh.
  void UpdateRecord() override { ResetFlight(); }
  bool IsFinished() const override { return Finished != 0; }
  bool IsOut() const override { return false; }
  int32_t FinishTime() const override { return 0; }
  bool IsAhead(const PlayerRecord& other) const override;
  // After every physics step of the participant's car: the flight of its
  // driver judged against the arena's targets (rules/StuntFlight.cpp).
  void OnCarStep(Participant& participant, TrackServices& track, int32_t t, int32_t stepMs) override;
  // One step of the flight: the reference body's position and vertical
  // speed at car time t. The first step of a flight only sets where it
  // comes from; the attempt ends when decided, after 2000 ms at rest or
  // below height -20.
  void JudgeFlight(const Vector3& pos, float verticalSpeed, int32_t t, int32_t stepMs);

  void ResetFlight();
  // The same participant plays the round again (message 2022).
  void ClearRoundFlags();
  // The attempt of the current round is over at race time t: the result is
  // rounded, the crowd reacts and the result display starts.
  void EndAttempt(int32_t t);

  // Round 1..10; null outside.
  StuntRound* RoundAt(int32_t round);
  const StuntRound* RoundAt(int32_t round) const;
  // The rules' current round of this record (a zero round outside 1..10).
  StuntRound& Current();
  const StuntRound& Current() const;
  StuntRules& Stunt() const { return stunt_; }

  StuntRound rounds[kRounds];
  int32_t lastCardSuit = 0, lastCardValue = 0;
  int32_t TargetHit = 0;
  int32_t basketScored[18] = {};
  int32_t cornerScored[4] = {};
  Vector3 previousPosition;
  Vector3 lastMovingPosition;
  int32_t lastMovingTime = 0;
  int32_t steamTimeLeft = 0;
  Vector3 steamPosition;
  int32_t Finished = 0;
  int32_t spareFlightWord = 0;

 private:
  void Text(std::u16string_view text) const { ShowMessage(1.0f, text); }
  // The kind's judging of one flight segment; true when the attempt is
  // decided.
  bool JudgeSegment(const Vector3& prev, const Vector3& pos, float verticalSpeed, int32_t stepMs);
  bool JudgeRings(const Vector3& prev, const Vector3& pos, const Vector3& dir, float moved, int32_t stepMs);
  bool JudgeFieldGoal(const Vector3& pos, const Vector3& dir, float moved);
  void JudgeBaskets(const Vector3& prev, const Vector3& dir, float moved, float verticalSpeed);
  // The goal camera follows the participant's flying driver.
  void ArmGoalCamera(const Vector3& goal, int32_t soccerSpot) const;
  void JudgeBaseball(const Vector3& pos);
  void JudgeSoccer(const Vector3& prev, const Vector3& pos, const Vector3& dir, float moved);

  StuntRules& stunt_;
  StuntRound outside_{};
};

// Score modes.
enum StuntScoreMode : int32_t { kStuntScoreNone = 0, kStuntScoreSum = 1, kStuntScoreBest = 2, kStuntScoreLowest = 3 };

StuntScoreMode GetStuntScoreMode(int32_t kind);
// Over the ten rounds: the sum, the best, or the smallest non-zero.
int32_t TotalIntScore(const StuntPlayerRecord& record);
// The sum or the best; 0 in the other modes.
float TotalFloatScore(const StuntPlayerRecord& record);
int32_t CountRingsPassed(int32_t round, const StuntPlayerRecord& record);
// Rounds 1..Round, the current one only once it is finished.
int32_t DartsTotal(const StuntPlayerRecord& record);
// The event's result by kind.
float FinalStuntScore(const StuntPlayerRecord& record);

}  // namespace vv
