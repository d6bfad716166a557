#include "game/race/RaceSession.h"

#include <algorithm>
#include <bit>

#include "car/Car.h"
#include "car/CarRecorders.h"
#include "core/MessageQueue.h"
#include "game/GameAiDrivers.h"
#include "game/GameCameras.h"
#include "game/GameMessages.h"
#include "game/GameRaceEventLog.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"
#include "game/race/Player.h"
#include "game/GameSound.h"
#include "game/rules/GameRules.h"
#include "render/Renderer.h"
#include "world/EffectSounds.h"
#include "world/ParticleSystem.h"
#include "world/RaceTrack.h"
#include "world/RouteSectorSearch.h"

namespace vv {

namespace {

constexpr uint32_t kRaceEventMask = 0x20;
constexpr int32_t kOnlineStuntResetMs = 10000;
constexpr int32_t kRecordingTailMs = 1500;
// Before this screen time the cars may settle; afterwards a car not yet
// started is held at its start position.
constexpr int32_t kHoldStartAfterScreenMs = 8000;
constexpr int32_t kNetworkHost = 2, kNetworkClient = 3;

}  // namespace

RaceSession::RaceSession() {
  participants_.reserve(kMaxParticipants);
  viewParticipants_.reserve(kMaxParticipants);
  // One full-screen view of the device's size.
  viewLayout.count = 1;
  for (int i = 0; i < 4; ++i) viewLayout.viewports[i].number = i;
  if (Renderer* renderer = CurrentRenderer()) {
    ViewLayout::Viewport& v = viewLayout.viewports[0];
    int x = 0, y = 0;
    renderer->GetViewport(&x, &y, &v.width, &v.height);
  }
  if (MessageQueue* queue = MessageQueue::Instance()) queue->AddListener(&RaceSession::OnMessage, kMessageMask, this);
  currentRaceSession = this;
  world_.impactCallback = &RaceSession::ReportImpact;
  world_.impactThreshold = kContactSoundThreshold;
  currentRulesSession = this;
}

void RaceSession::ReportImpact(const ImpactEvent& impact) {
  if (gameSound) gameSound->OnImpact(impact);
}

RaceSession::~RaceSession() {
  if (MessageQueue* queue = MessageQueue::Instance()) {
    queue->RemoveListener(&RaceSession::OnMessage);
    if (eventLogActive && eventLogMode == 1) queue->RemoveListener(&RaceSession::OnRaceEvent);
  }
  // The cars leave the world before the world and the track go.
  for (Player* p : participants_) p->ReleaseRaceObjects();
  if (track_) DropTrack();
  if (currentRaceSession == this) currentRaceSession = nullptr;
  if (currentRulesSession == this) currentRulesSession = nullptr;
  ClearWorkQueues();
}

// ---- participants --------------------------------------------------------

void RaceSession::AddParticipant(Player& participant) { participants_.push_back(&participant); }

void RaceSession::AddViewParticipant(Player& participant) { viewParticipants_.push_back(&participant); }

int RaceSession::GetParticipantCount() const {
  if (singleFocus) return focusPlayer > 0 ? 1 : 0;
  return int(participants_.size());
}

Player* RaceSession::GetParticipant(int index) const {
  if (singleFocus) {
    if (focusPlayer <= 0) return nullptr;
    for (Player* p : participants_)
      if (p->playerNumber == focusPlayer) return p;
    return nullptr;
  }
  return index >= 0 && index < int(participants_.size()) ? participants_[size_t(index)] : nullptr;
}

Player* RaceSession::GetParticipantUnchecked(int index) const {
  if (singleFocus) index = focusPlayer - 1;
  return index >= 0 && index < int(participants_.size()) ? participants_[size_t(index)] : nullptr;
}

int RaceSession::GetViewParticipantCount() const {
  if (!singleFocus) return int(viewParticipants_.size());
  const Player* focus = GetParticipant(0);
  return focus && focus->LocallySimulated() ? 1 : 0;
}

Player* RaceSession::GetViewParticipant(int index) const {
  if (singleFocus) return index == 0 && GetViewParticipantCount() == 1 ? GetParticipant(0) : nullptr;
  return index >= 0 && index < int(viewParticipants_.size()) ? viewParticipants_[size_t(index)] : nullptr;
}

int RaceSession::CollectParticipants(Player* out[kMaxParticipants]) const {
  const int count = std::min(GetParticipantCount(), kMaxParticipants);
  int n = 0;
  for (int i = 0; i < count; ++i)
    if (Player* p = GetParticipant(i)) out[n++] = p;
  return n;
}

RulesParticipant* RaceSession::FindParticipant(int32_t playerNumber) {
  for (Player* p : participants_)
    if (p->playerNumber == playerNumber) return p;
  return nullptr;
}

int32_t RaceSession::CountActiveParticipants() const {
  int32_t n = 0;
  for (const Player* p : participants_)
    if (!p->IsDisconnected()) ++n;
  return n;
}

int32_t RaceSession::RaceLaps() const {
  if (currentRules) return currentRules->laps;
  const GameFlow* game = GameFlow::Instance();
  return game ? game->RaceDataOf().preRace.Laps : 0;
}

float RaceSession::LapLength() const { return routeSectorSearch ? routeSectorSearch->LapLength() : 0.0f; }

bool RaceSession::ReplayPlaying() const { return Player::race.replayPlayback; }

void RaceSession::SetTrack(std::unique_ptr<RaceTrack> track) {
  track_ = std::move(track);
  Player::race.track = track_.get();
  if (!track_) {
    world_.staticMesh = nullptr;
    world_.surfaceTable = {};
    return;
  }
  track_->physicsWorld = &world_;
  world_.staticMesh = track_->collisionMesh.get();
  world_.surfaceTable = track_->surfacePhysics;
}

// ---- the frame -------------------------------------------------------------

int32_t RaceSession::Update(int32_t frameMs) {
  if (paused) return running;
  // The race runs once the start delay has passed and the session is ready.
  ++frameCounter_;
  if (frameCounter_ >= startDelay && ready) running = true;
  Player::race.running = running;
  // Until the start, the cars stay where they stand (only their height
  // follows the ground).
  const int32_t role = Player::race.networkRole;
  if (!running && screenTime > kHoldStartAfterScreenMs && role != kNetworkHost && role != kNetworkClient) {
    for (int i = 0, n = std::min(GetParticipantCount(), kMaxParticipants); i < n; ++i) {
      Player* p = GetParticipant(i);
      if (!p || !p->car) continue;
      RigidBody& body = p->car->Body();
      Vector3 position = body.transform.Translation();
      if (!startPositionsTaken) {
        startPositions[i] = position;
        continue;
      }
      position.x = startPositions[i].x;
      position.z = startPositions[i].z;
      body.transform.SetTranslation(position);
      body.flags |= kBodyMoved;
    }
    startPositionsTaken = true;
  }
  // The frame's messages carry the time it starts at.
  const int32_t startTime = raceTime;
  MessageQueue* queue = MessageQueue::Instance();
  if (queue) queue->SetCurrentTime(startTime);
  raceTime += frameMs;
  if (raceTime >= 1000 || !running) firstSecond = false;
  // A stunt replay plays its recorded events back.
  if (Player::race.rulesKind == GR_STUNT && eventLogActive && eventLogMode == 2)
    if (GameRaceEventLog* log = GameRaceEventLog::Instance()) log->Play(startTime, frameMs);
  // The start signal goes out in the frame the clock passes zero.
  if (startTime <= 0 && raceTime > 0 && running && !finished && queue) {
    Message m;
    m.id = msg::kStartSignal;
    m.SetCategory();
    queue->Post(m);
  }
  // The cars are let go in this frame's sub-steps once the clock is past zero.
  const int32_t go = !goPassed && running && raceTime > 0 ? 1 : 0;
  // Every sub-step has the same fixed length.
  world_.stepMs = kSubStepMs;
  world_.stepLength = std::bit_cast<float>(kStepLengthBits);
  world_.stepRate = std::bit_cast<float>(kStepRateBits);
  // The computer drivers hear of the race first, then every participant
  // reads its controls.
  Player** listed = frameParticipants_;
  const int n = CollectParticipants(listed);
  GameAiDrivers* ai = GameAiDrivers::Instance();
  if (ai) {
    GameAiDrivers::RaceState state;
    state.clock = startTime;
    state.running = running;
    state.rulesTime = currentRules ? currentRules->raceTime : std::max(startTime, 0);
    state.reference = singleFocus ? GetParticipant(0) : GetViewParticipant(0);
    state.first = GetParticipant(0);
    state.slideFrictionScale = handicaps_.SlideFrictionScale;
    state.brakeFrictionScale = handicaps_.BrakeFrictionScale;
    state.laps = RaceLaps();
    ai->SetRaceState(state);
  }
  for (int i = 0; i < n; ++i) listed[i]->Update(startTime, frameMs);
  if (ai) ai->RefreshCars({listed, size_t(n)});
  if (raceTime > kCatchUpFromMs) CatchUp(frameMs);
  // The world's sub-steps, then the car work they queued.
  StepPhysics(startTime, frameMs, go);
  ScheduleCarWork();
  for (int i = 0; i < n; ++i) listed[i]->UpdateAfterStep();
  // Sparks and smoke from the contacts, except from wrecks.
  for (int i = 0; i < n; ++i)
    if (Car* car = listed[i]->car; car && !car->GetParticipant().wrecked) car->EmitContactEffects();
  // The wheels of the players at this machine feel their cars.
  for (int i = 0; i < n; ++i)
    if (Player& p = *listed[i]; p.car && p.input && p.kind == Player::kLocal)
      p.car->steeringFeedback.Update(*p.car, *p.input, frameMs);
  // The bodies' moves reach what hangs on them, then the scene.
  world_.RunBodyCallbacks();
  if (track_) track_->scene.UpdateDirty();
  // A clock that may not run yet stays where it was.
  if (!running) raceTime = startTime;
  return running;
}

// ---- start, focus, messages --------------------------------------------------

void RaceSession::Start(int32_t replay) {
  // The session's clock and queues start afresh.
  paused = finished = false;
  ClearWorkQueues();
  airborneTimerMs = 0;
  raceTime = kCountdownMs;
  firstSecond = false;
  startPositionsTaken = false;
  replayStart = replay != 0;
  subSteps_.Reset();
  if (gameSound) gameSound->ResetCollisionSounds();
  // A stunt event records its events, or plays them back in a replay.
  const bool stunt = Player::race.rulesKind == GR_STUNT;
  if (stunt) StartEventLog(!replay);
  if (!stunt)
    if (GameAiDrivers* ai = GameAiDrivers::Instance()) ai->ClearSectorFlags();
  if (track_) track_->ResetObjects();
  // Every car repaired on its start point, held with the brakes on until
  // the start.
  CarRecorders* recorders = CarRecorders::Instance();
  Player* listed[kMaxParticipants];
  const int n = CollectParticipants(listed);
  if (singleFocus && n > 0) {
    viewLayout.viewports[0].owner = listed[0];
    firstViewportOwner = listed[0]->playerNumber;
  }
  for (int i = 0; i < n; ++i) {
    Player& p = *listed[i];
    Car* car = p.car;
    if (car) {
      car->SetInWorld(true);
      car->replay = CarReplayFields{};
    }
    if (replay) {
      if (car && recorders) recorders->SetDriverOutState(*car, kReplayPlaying);
    } else {
      p.ResetAfterRespawn();
    }
    ready = false;
    if (!singleFocus) p.hudEnabled = true;
    p.ResetForRace();
    if (car) {
      car->Repair();
      if (track_ && track_->startPointCount > 0) {
        const int slot = ((p.StartSlot() - 1) % track_->startPointCount + track_->startPointCount) % track_->startPointCount;
        const StartPoint& start = track_->startPoints[slot];
        car->Teleport(start.position, start.orientation, 0.0f);
      }
    }
    p.overrideBits = Player::kOverrideBrake | Player::kOverrideHold;
    p.controlsLocked = true;
    goPassed = false;
  }
  if (ParticleSystem* particles = ParticleSystem::Instance()) particles->Reset();
  effectSounds.Reset();
  frameCounter_ = 0;
  running = false;
  Player::race.running = false;
  // The stunt tutorial's first camera joins here with the stunt events.
  ApplyPlayerViews();
}

int32_t RaceSession::ResetParticipant(Player& participant) {
  if (!participant.car) return 0;
  participant.ResetToTrack(0);
  return 1;
}

void RaceSession::SetFocusParticipant(int32_t n) {
  if (n == focusPlayer) return;
  if (n == 0) {
    focusPlayer = 0;
    return;
  }
  CarRecorders* recorders = CarRecorders::Instance();
  // The old focus's recorders start afresh.
  for (Player* p : participants_)
    if (p->playerNumber == focusPlayer && p->car && recorders) recorders->ResetForPlayer(*p->car);
  // Only the new focus's car is in the world.
  Player* focus = nullptr;
  for (Player* p : participants_)
    if (p->playerNumber == n) focus = p;
  if (focus) {
    focusPlayer = n;
    firstViewportOwner = n;
    viewLayout.viewports[0].owner = focus;
    for (Player* p : participants_)
      if (p->car) p->car->SetInWorld(p == focus);
    // A car that was not live is live again, its recorders afresh.
    if (Car* car = focus->car; car && car->replay.state != kReplayLive) {
      car->replay = CarReplayFields{};
      if (recorders) recorders->ResetForPlayer(*car);
    }
  }
  StopEventLog();
  ApplyPlayerViews();
}

void RaceSession::ApplyPlayerViews() {
  if (GameCameras* cameras = GameCameras::Instance()) cameras->ApplyPlayerViews();
}

void RaceSession::StartEventLog(bool recording) {
  if (eventLogActive) return;
  eventLogMode = recording ? 1 : 2;
  GameRaceEventLog* log = GameRaceEventLog::Instance();
  if (!recording && log) log->Rewind();
  if (recording) {
    if (log) log->StartRecording();
    if (MessageQueue* queue = MessageQueue::Instance()) queue->AddListener(&RaceSession::OnRaceEvent, kRaceEventMask, this);
  }
  eventLogActive = true;
}

void RaceSession::StopEventLogRecording() {
  if (!eventLogActive) return;
  if (eventLogMode == 1) {
    if (GameRaceEventLog* log = GameRaceEventLog::Instance()) log->StopRecording();
    if (MessageQueue* queue = MessageQueue::Instance()) queue->RemoveListener(&RaceSession::OnRaceEvent);
  }
  // Stopped for good, its entries kept: the next start records afresh, or
  // plays them (watching the stunt again); a played log must not go on
  // into the race that follows a tutorial.
  eventLogActive = false;
  eventLogMode = 0;
}

void RaceSession::StopEventLog() {
  if (!eventLogActive) return;
  StopEventLogRecording();
  eventLogActive = false;
  eventLogMode = 0;
  if (GameRaceEventLog* log = GameRaceEventLog::Instance()) log->Rewind();
}

void RaceSession::OnMessage(const Message& message, void* user) { static_cast<RaceSession*>(user)->HandleMessage(message); }

void RaceSession::OnRaceEvent(const Message& message, void*) {
  if (GameRaceEventLog* log = GameRaceEventLog::Instance()) log->Record(message);
}

void RaceSession::HandleMessage(const Message& message) {
  switch (message.id) {
    case msg::kSelectRememberedCamera:
      if (GameCameras* cameras = GameCameras::Instance()) cameras->SelectRememberedCamera();
      break;
    case msg::kRaceStart:
      StopEventLogRecording();
      if (singleFocus) SetFocusParticipant(1);
      Start(0);
      Restart(0);
      break;
    case msg::kReplayStart:
    case msg::kTutorialStart:
      Start(1);
      Restart(1);
      break;
    case msg::kTurnRestart:
      StopEventLog();
      Start(0);
      break;
    case msg::kSessionRestart:
      Restart(0);
      break;
    case msg::kCountdownStart:
      raceTime = -message.argument;
      MarkReady();
      break;
    case msg::kRaceOver: {
      finished = true;
      StopEventLogRecording();
      CarRecorders* recorders = CarRecorders::Instance();
      const bool onlineStunt = Player::race.gameMode == GM_ONLINE_MULTIPLAYER && Player::race.rulesKind == GR_STUNT;
      for (int i = 0, n = GetParticipantCount(); i < n; ++i) {
        Player* p = GetParticipant(i);
        if (!p || !p->car || !recorders) continue;
        if (onlineStunt) recorders->SetResetTime(*p->car, kOnlineStuntResetMs);
        else if (p->car->replay.state == kReplayRecording) recorders->ExtendRecording(*p->car, kRecordingTailMs);
      }
      break;
    }
    case msg::kNextPlayer:
      SetFocusParticipant(message.argument);
      break;
    default:
      break;
  }
}

}  // namespace vv
