// The level load of the race session, the participants' cars and the
// catch-up of the computer drivers.

#include <algorithm>
#include <cmath>

#include "car/Car.h"
#include "core/FatalError.h"
#include "game/GameAiDrivers.h"
#include "game/GameObjectRecorder.h"
#include "game/flow/GameFlow.h"
#include "game/race/CatchUpDriver.h"
#include "game/race/Player.h"
#include "game/race/RaceLoadingScreen.h"
#include "game/race/RaceSession.h"
#include "game/GameSound.h"
#include "game/rules/GameRules.h"
#include "world/LevelTable.h"
#include "world/ParticleSystem.h"
#include "world/RaceTrack.h"

namespace vv {

void RaceSession::LoadLevel(RaceLoadingScreen* screen) {
  // The computer drivers' handicaps for the game's level.
  loadingScreen = screen;
  const GameFlow* game = GameFlow::Instance();
  handicaps_ = HandicapSettings{};
  handicaps_.Load(HandicapSettings::kPath, game ? game->GetAiHandicapLevel() : 1);
  if (screen) screen->Advance(0.01f);
  SetTrack(Track::Load(trackLoadArgs[0], trackLoadArgs[1], trackLoadArgs[2], screen));
  // The computer drivers' data brings the start points.
  if (GameAiDrivers* ai = GameAiDrivers::Instance()) ai->LoadTrackData(*track_);
  if (screen) {
    screen->Advance(0.02f);
    screen->CompleteStage();
  }
  // Every car is placed at a start point modulo their count: none would
  // divide by zero.
  std::optional<std::string> name;
  if (LevelTable* levels = LevelTable::Instance()) name = levels->GetLevelName(trackLoadArgs[0]);
  if (track_->startPointCount <= 0)
    FatalError("Level %d (%s): the track has no start points", trackLoadArgs[0], name ? name->c_str() : "?");
  // Laps are counted at the split points: none would divide by zero.
  for (const Player* p : participants_)
    Player::RequireSplitPoints(trackLoadArgs[0], name ? name->c_str() : nullptr, p->progressMode, *track_);
  if (gameSound) gameSound->LoadCollisionSounds(Player::race.rulesKind == GR_STUNT);
  // The cars, then the track's objects join the world.
  CreateParticipantCars(*track_);
  track_->AddObjectsToWorld();
}

void RaceSession::UnloadLevel() {
  // No car may stay filed in the scene of a track that goes.
  for (Player* p : participants_)
    if (p->car) p->car->SetInWorld(false);
  if (track_) track_->RemoveObjectsFromWorld();
  if (GameAiDrivers* ai = GameAiDrivers::Instance()) ai->UnloadTrackData();
  DropTrack();
  if (gameSound) gameSound->FreeCollisionSounds();
}

void RaceSession::DropTrack() {
  // The track's props go with it: neither the rules nor the props'
  // recorder may keep them.
  if (currentRules) currentRules->TrackUnloaded();
  if (GameObjectRecorder* recorder = GameObjectRecorder::Instance()) {
    recorder->Free();
    recorder->Clear();
  }
  SetTrack(nullptr);
}

int RaceSession::CompareCarOrder(const Player& a, const Player& b) {
  return a.carIndex < b.carIndex ? -1 : a.carIndex > b.carIndex ? 1 : 0;
}

void RaceSession::CreateParticipantCars(RaceTrack& track) {
  // The cars are made in car order; a stable sort: equal cars keep the session's order on every run.
  std::vector<Player*> sorted(participants_.begin(),
                              participants_.begin() + std::min<ptrdiff_t>(ptrdiff_t(participants_.size()), kMaxParticipants));
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Player* a, const Player* b) { return CompareCarOrder(*a, *b) < 0; });
  // Each car takes the track's light as it is made.
  for (Player* p : sorted) {
    p->CreateCar(loadingScreen, 0);
    if (p->car) p->car->ApplyTrackLighting(track);
    if (loadingScreen) loadingScreen->CompleteStage();
  }
  // The particles take the track's ambient colour.
  if (ParticleSystem* particles = ParticleSystem::Instance()) {
    const auto& c = track.particleColour;
    particles->SetAmbientColor(c[0], c[1], c[2], c[3]);
  }
}

void RaceSession::CatchUp(int32_t frameMs) {
  // Without a human in the race nobody is caught up with.
  Player* reference = singleFocus ? GetParticipant(0) : GetViewParticipant(0);
  if (!reference) return;
  const float R = reference->raceDistance;
  // The handicap block follows the reference player: racing, thrown out
  // of the car (for a while after), or off the track or stalled.
  int mode = CatchUpDriver::kRacing;
  const HandicapBlock* block = &handicaps_.blocks[CatchUpDriver::kRacing];
  if (reference->driverOut) {
    airborneTimerMs = handicaps_.AirborneDelayMs;
    mode = CatchUpDriver::kAirborne;
  }
  airborneTimerMs -= frameMs;
  if (airborneTimerMs > 0) {
    block = &handicaps_.blocks[CatchUpDriver::kAirborne];
  } else {
    airborneTimerMs = 0;
    const Player* first = GetParticipant(0);
    const bool slow = raceTime > kSlowCheckFromMs && first && first->car &&
                      first->car->Body().linearVelocity.LengthSquared() < 3.0f;
    if (!reference->GetCurrentSector() || slow) {
      block = &handicaps_.blocks[CatchUpDriver::kOffTrack];
      mode = CatchUpDriver::kOffTrack;
    }
  }
  const float lap = LapLength();
  const float farBehind = lap - kLapEndMargin;
  const int32_t laps = RaceLaps();
  const bool allDone = currentRules && currentRules->AllLocalRecordsDone();
  // Every computer driver is pushed or held back by its distance to the
  // reference player.
  for (int i = 0, n = GetParticipantCount(); i < n; ++i) {
    Player* p = GetParticipant(i);
    if (!p || p->kind != Player::kAi) continue;
    auto* driver = dynamic_cast<CatchUpDriver*>(p);
    if (!driver) continue;
    // Without handicaps for the level the drivers race as they are.
    if (!handicaps_.loaded) {
      driver->SetThrottleLimit(1.0f);
      driver->SetTurbo(0.0f);
      driver->SetProfileBlock(CatchUpDriver::kProfileNormal);
      continue;
    }
    // The turbo by the distance along the race.
    const float d = p->raceDistance - R;
    float turbo = CatchUpTurbo(handicaps_, *block, d, driver->AheadFactor(mode), driver->BehindFactor(mode));
    // The throttle limit by the gap along the lap.
    const float gap = WrapLapGap(p->lapDistance - reference->lapDistance, lap);
    driver->SetThrottleLimit(CatchUpThrottleLimit(*block, gap, driver->RangeScale(), driver->OwnThrottleMax()));
    if (handicaps_.SpeedLimit > 0.0f) driver->SetSpeedLimit(handicaps_.SpeedLimit);
    // The push fades over the first half of the last lap.
    const float speed = p->horizontalSpeed;
    if (speed > 0.0f && driver->DrivingState() == CatchUpDriver::kDrivingRace) {
      if (p->lap >= laps - 1) {
        const float f = lap > 0.0f ? p->lapDistance / lap : 0.0f;
        turbo = f > 0.0f && f <= 0.5f ? turbo * (1.0f - 2.0f * f) : 0.0f;
      }
      if (d < -farBehind) turbo = 0.0f;
      driver->SetTurbo(turbo + driver->BaseTurbo());
    }
    // The driving profile: catching up far behind, handicapped far ahead.
    int32_t profile = CatchUpDriver::kProfileNormal;
    if (-d > handicaps_.CatchUpProfileRange * driver->CatchUpScale() && -d < farBehind)
      profile = CatchUpDriver::kProfileCatchUp;
    else if (d > handicaps_.HandicapProfileRange * driver->RangeScale() && d < farBehind && !allDone &&
             speed > handicaps_.HandicapProfileSpeedLimit)
      profile = CatchUpDriver::kProfileHandicap;
    driver->SetProfileBlock(profile);
  }
}

}  // namespace vv
