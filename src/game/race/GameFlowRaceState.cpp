/*
 * Answers the car step's questions about the race by asking the game object anew on each call,
 * with no state of its own. Without a game object the queries fall back to 0 or to default reset
 * times. The two Step functions pass the car's step on to the current rules' player record and to
 * the object recorder, and do nothing where these do not exist.
 */
#include "game/race/GameFlowRaceState.h"

#include "car/Participant.h"
#include "game/GameObjectRecorder.h"
#include "game/flow/GameFlow.h"
#include "game/race/Player.h"
#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"

namespace vv {

GameRaceState::ResetTimes GameFlowRaceState::GetResetTimes() const {
  ResetTimes times;
  const GameFlow* game = GameFlow::Instance();
  if (!game) return times;
  // game.ini counts milliseconds; the watchdog seconds.
  const auto take = [](float ms, float* seconds) {
    // 2500 ms becomes 2.5 s; zero or a negative time leaves the default already in the field.
    if (ms > 0) *seconds = ms * 0.001f;
  };
  const vv::ResetTimes& read = game->GetResetTimes();
  take(read.air, &times.air);
  take(read.jam, &times.jam);
  take(read.outOfTrack, &times.outOfTrack);
  take(read.illegal1, &times.illegal);
  return times;
}

int32_t GameFlowRaceState::PreRace() const {
  const GameFlow* game = GameFlow::Instance();
  if (!game) return 0;
  // Tested before the phase, so 1 wins over 2 if both would apply.
  if (game->PreStart()) return 1;
  return game->RacePhase() == GameFlow::kPhaseCountdown ? 2 : 0;
}

int32_t GameFlowRaceState::GameKind() const {
  const GameFlow* game = GameFlow::Instance();
  return game ? game->RaceDataOf().preRace.Mode : 0;
}

int32_t GameFlowRaceState::RulesKind() const {
  const GameFlow* game = GameFlow::Instance();
  return game ? game->RaceDataOf().rulesKind : 0;
}

int32_t GameFlowRaceState::StuntKind() const {
  const GameFlow* game = GameFlow::Instance();
  return game ? game->RaceDataOf().stuntType : 0;
}

void GameFlowRaceState::StepRules(Participant& participant, TrackServices& track, int32_t clockMs, int32_t stepMs) {
  if (!currentRules) return;
  if (PlayerRecord* record = currentRules->FindRecord(participant.playerNumber))
    record->OnCarStep(participant, track, clockMs, stepMs);
}

void GameFlowRaceState::StepObjectRecorder(int32_t clockMs) {
  // Both conditions are needed to skip recording: a tutorial of another stunt kind is still
  // recorded, and so is kind 8 outside a tutorial.
  if (Player::race.tutorial && StuntKind() == 8) return;
  if (GameObjectRecorder* recorder = GameObjectRecorder::Instance()) recorder->Step(clockMs);
}

}  // namespace vv
