#include "game/race/Player.h"

#include "car/Car.h"
#include "car/CarParameters.h"
#include "car/LoadingProgress.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "physics/PhysicsWorld.h"
#include "game/GameCameras.h"
#include "game/GameHud.h"
#include "game/flow/GameFlow.h"
#include "game/GameNetworkSession.h"
#include "game/GameSound.h"
#include "game/flow/RaceData.h"
#include "game/race/BonusSettings.h"
#include "game/GameMessages.h"
#include "game/race/PlayerNetworkRecord.h"
#include "game/race/RagdollSettings.h"
#include "game/race/RaceSession.h"
#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"

namespace vv {

namespace {


constexpr float kWreckEjectionStrength = 10.0f;

bool ReplayPlayback() { return Player::race.replayPlayback; }

}  // namespace

CarServices& Player::Services() {
  static CarServices services;
  return services;
}

Player::Player(int32_t number) {
  BindNitroSettings();
  BindBonusSettings();
  kind = kLocal;
  playerNumber = number;
  local = true;
  ClearControls();
  ClearBonusRecords();
}

Player::~Player() { ReleaseRaceObjects(); }

void Player::CreateCar(LoadingProgress* loadingScreen, uint8_t menuCar) {
  if (car) return;
  int flags = 0;
  if (kind == kLocal) {
    if (!race.soundOff && gameSound) gameSound->AddLocalPlayer(playerNumber);
    if (colour == 0) colour = 1;
    flags |= Car::kLocalHuman;
  }
  if (menuCar == 0) flags |= Car::kLightsOn;
  if (carFlag) flags |= 0x10;
  // The car's own sound set is its audio; the other services are shared.
  CarServices services = Services();
  if (GameCarSounds* sounds = GameCarSounds::Instance(); sounds && !race.soundOff) carSound = sounds->MakeCarSound();
  if (carSound) services.audio = carSound.get();
  car = new Car(*this, services, flags, loadingScreen);
  car->SetParticipant(*this);
  // The car's stunt flag joins with the stunt rules: set when launchMode is 0.
  LoadCarAssets(*car, loadingScreen);
  if (loadingScreen) loadingScreen->Advance(0.05f);
  InitHud();
  if (loadingScreen) loadingScreen->Advance(0.05f);
  offTrack = false;
  analogSteering = previousTarget = 0.0f;
  digitalLeft = digitalRight = throttleButton = brakeButton = handbrakeButton = nitroButton = false;
  if (GameCameras* cameras = GameCameras::Instance()) cameras->LoadCarCameras(*this);
  CreateCarSound();
  if (loadingScreen) loadingScreen->Advance(0.1f);
  if (local) networkRecord = std::make_unique<PlayerNetworkRecord>();
}

void Player::LoadCarAssets(Car& c, LoadingProgress* loadingScreen) { c.LoadAssets(loadingScreen); }

void Player::CreateCarSound() {
  if (!carSound) return;
  // Full detail for a local human with a view while at most two views share
  // the screen (the session's lists, before its single focus).
  int views = 0;
  bool hasView = false, singleFocus = false;
  if (const RaceSession* session = currentRaceSession) {
    views = int(session->AllViewParticipants().size());
    for (const Player* p : session->AllViewParticipants()) hasView |= p == this;
    singleFocus = session->singleFocus;
  }
  const bool fullDetail = RaceCarSound::FullDetail(kind == kLocal && hasView, race.gameMode, views, singleFocus);
  const std::string table = CarParameters::EngineSoundTable(carIndex);
  carSound->Create(table.c_str(), fullDetail, race.gameMode);
  // The car's impacts are heard as the collision sounds' "Car".
  if (GameCarSounds* sounds = GameCarSounds::Instance()) car->Body().impactTag = sounds->FindSoundType("Car");
}

void Player::ReleaseRaceObjects() {
  RemoveResetFade();
  if (crashBonusOverlayKey != 0)
    if (GameFlow* game = GameFlow::Instance()) game->Overlays().Remove(crashBonusOverlayKey);
  crashBonusOverlayKey = 0;
  crashBonusText.clear();
  // The cameras let go of the car's bodies (a view that loses its car
  // binds its directors again) before the car goes.
  ownedObjects.clear();
  carCameras.reset();
  if (car) {
    car->SetInWorld(false);
    delete car;
    car = nullptr;
  }
  carSound.reset();
  hud.reset();
  networkRecord.reset();
}

void Player::ResetCarAndControls() {
  if (car) {
    car->ResetState();
    car->controls = CarControls{};
    car->controls.brake = 1.0f;
  }
  ClearControls();
}

void Player::ResetForRace() {
  ResetCarAndControls();
  EndGhost();
  lookBack = lookBackChanged = false;
  wrongWay = offTrack = outOfRace = driverOut = false;
  // A car wrecked in the run before starts whole: it may be wrecked, and
  // credit damage, again.
  wrecked = finished = false;
  driverOutMs = 0;
  for (const void*& s : sectors) s = nullptr;
  roadSector = nullptr;
  roadKnown = false;
  sectorTimer = splitCounter = lap = 0;
  reversed = false;
  raceDistance = routePosition = 0.0f;
  lastPosition = lastVelocity = accelerationEstimate = Vector3{};
  resetting = resetRequested = resetRepair = resetAllowed = false;
  beingReset = Participant::resetRequested = false;
  for (int32_t& ms : resetFadeMs) ms = kResetFadeMs;
  resetText = MessageData{};
  RemoveResetFade();
  nearSplit = false;
  lastProgressReportMs = kNoUpdateYet;
  hintSplitCounter = 0;
  lapStartMs = 0;
  lapDistance = sectorDistance = 0.0f;
  alongFraction = lateralFraction = leftCornerFraction = rightCornerFraction = 0.0f;
  leftBorderDistance = rightBorderDistance = racingLineOffset = speedAlong = speedAcross = 0.0f;
  forward = side = travelDirection = steeringDirection = Vector3{};
  horizontalSpeed = 0.0f;
  lastDamageLevel = 0.0f;
  offTrackMs = offTrackFrom = offTrackTo = 0;
  offTrackReturn = Vector3{};
  launchPhase = 0;
  // A flight cut short (a tutorial left by Escape) never ended: the HUD's
  // speedometer would stay frozen at its launch speed.
  if (hud) hud->SetLaunchFlag(false);
  nitroFraction = 0.0f;
  stuntZoneFlags = false;
  vibration = 0.0f;
  lastSplitDistance = 1.0e9f;
  ClearBonusRecords();
}

void Player::ResetAfterRespawn() {
  ResetCarAndControls();
  for (const void*& s : sectors) s = nullptr;
  roadSector = nullptr;
  roadKnown = false;
  sectorTimer = 0;
  wrongWay = offTrack = outOfRace = driverOut = false;
  driverOutMs = 0;
  lookBack = lookBackChanged = false;
  launchPhase = 0;
  stuntZoneFlags = false;
  nitroFraction = 0.0f;
  vibration = 0.0f;
  lastVelocity = accelerationEstimate = Vector3{};
  progressUpdates = 0;
  lastRaceTime = kNoUpdateYet;
  ClearBonusRecords();
  // Nothing the HUD showed before the car was put back stays up: a wreck's
  // notice would otherwise block every centre message of the new run.
  if (hud) hud->Reset();
}

void Player::Update(int32_t raceTime, int32_t frameMs) {
  if (!car || !car->InWorld()) return;
  resetRequested = false;
  lastRaceTime = raceTime;
  lastFrameMs = frameMs;
  if (offTrack) offTrackMs += frameMs;
  if (!driverOut && car->ejection.driverOut) {
    driverOut = true;
    driverOutMs = 0;
  }
  if (car->replay.state == kReplayPlaying) {
    car->ApplyControls(frameMs, raceTime);
    if (race.tutorial && launchPhase == 1) UpdateLaunchMeter(frameMs, true);
    return;
  }
  if (!driverOut && race.gameMode != GM_SPLITSCREEN && hud) hud->RemoveStatusText();
  gearRequest = 0;
  CheckResetRequest();
  if (driverOut) {
    UpdateFlight(frameMs);
    digitalLeft = digitalRight = throttleButton = brakeButton = handbrakeButton = nitroButton = false;
    analogSteering = 0.0f;
    driverOutMs += frameMs;
  } else {
    SampleInput(raceTime, frameMs);
  }
  car->ApplyControls(frameMs, raceTime);
}


void Player::StepCar(PhysicsWorld& world) {
  if (car) car->AfterWorldStep(world, false);
}

void Player::UpdateAfterStep() {
  if (!car || !car->InWorld()) return;
  if (outOfRace) timeOutOfRaceMs += lastFrameMs;
  car->PostStep();
  if (ReplayPlayback()) return;
  const float nitroBefore = nitroAmount;
  CheckBonusesAndInput(lastFrameMs);
  PostDamageChange();
  ReportNitroGain(nitroBefore);
}

void Player::ReportNitroGain(float before) {
  if (kind != kLocal || race.gameMode != GM_ONLINE_MULTIPLAYER || nitroAmount <= before) return;
  Message m = MakeEvent(5015, MessageData::Float(nitroAmount - before));
  m.argument = 0;
  if (MessageQueue* queue = MessageQueue::Instance()) queue->Post(m);
}

const void* Player::GetCurrentSector() const { return sectors[0]; }

void Player::HoldCar() {
  controlsLocked = true;
  if (car) {
    car->brakeHold = 1;
    car->controls.brake = 1.0f;
  }
}

void Player::EndGhost() {
  if (!ghostActive) return;
  ghostActive = false;
  ghost = false;
  if (car) car->Body().flags &= ~kGhostBit;
}

Message Player::MakeEvent(int32_t id, MessageData data) const {
  Message m;
  m.id = id;
  m.SetCategory();
  m.argument = playerNumber;
  m.data = data;
  return m;
}

void Player::PostEvent(int32_t id, MessageData data) const {
  if (MessageQueue* queue = MessageQueue::Instance()) queue->Post(MakeEvent(id, data));
}

void Player::SendEvent(int32_t id, MessageData data) const {
  if (MessageQueue* queue = MessageQueue::Instance()) queue->Send(MakeEvent(id, data));
}

void Player::HandleMessage(const Message& message) {
  const bool localHud = kind == kLocal && hud && !ReplayPlayback();
  switch (message.id) {
    case msg::kLaunchBegins:
      launchPhase = 1;
      meterMs = waterMs = skimMs = 0;
      skimArmed = sunk = false;
      stuntWord = 0;
      meterValue = meterWord2 = 0.0f;
      nudgesLeft = RagdollLaunch().NumNudges;
      for (Vector3& a : launchAxes) a = Vector3{};
      break;
    case msg::kLaunchRequested:
      launchPhase = 3;
      meterWord2 = 1.0f;
      meterMs = 0;
      SendEvent(msg::kLaunch);
      break;
    case msg::kLaunch:
      if (!local && race.gameMode == GM_ONLINE_MULTIPLAYER && race.rulesKind == GR_STUNT) break;
      launchPhase = 3;
      meterMs = 0;
      // A car playing back throws its driver from the recording, at the
      // step that recorded the throw; a replayed event log's launch comes
      // at the start of that frame, before the recorded throw is read, and
      // would throw him a first time from the step before.
      if (!car || car->replay.state != kReplayPlaying) LaunchDriver();
      if (hud) hud->SetLaunchFlag(true);
      break;
    case msg::kNudge:
      Nudge(message.data.AsFloat());
      break;
    case msg::kSkim:
      Skim();
      break;
    case msg::kDriverThrownOut:
      DriverThrownOut(message);
      break;
    case msg::kFlightOver:
      launchPhase = 0;
      meterValue = meterWord2 = 0.0f;
      meterMs = waterMs = skimMs = 0;
      skimArmed = sunk = false;
      stuntWord = 0;
      nudgesLeft = RagdollLaunch().NumNudges;
      if (hud) hud->SetLaunchFlag(false);
      break;
    case msg::kFlipBonus:
    case msg::kWhammo:
    case msg::kPowerHit:
    case msg::kBlastOut:
    case msg::kRagdollBonus:
    case msg::kWreckBonus:
      if (localHud) hud->QueueEvent(message);
      if (kind == kLocal && !ReplayPlayback()) ShowCrashBonusText(message);
      break;
    case msg::kCrashBonusText:
      if (kind == kLocal && !ReplayPlayback()) ShowCrashBonusText(message);
      break;
    case msg::kFastestLap:
    case msg::kRecordLap:
    case msg::kLapTime:
      if (localHud)
        hud->SetPriorityMessage(message.id == msg::kFastestLap ? 2 : message.id == msg::kRecordLap ? 3 : 1,
                                message.data.AsInt());
      break;
    case msg::kWrecked:
      timeOutOfRaceMs = 0;
      if (bonusesEnabled) AwardWreckBonus();
      outOfRace = true;
      wrecked = true;
      if (car) car->Explode();
      if (!driverOut && launchMode != 0) PostEvent(msg::kDriverThrownOut, MessageData::Float(kWreckEjectionStrength));
      if (progressMode == 4) PostEvent(msg::kResetOutOfRace);
      HoldCar();
      break;
    case msg::kFinished:
      // The rules' finish: the last lap of a race, the last car of a derby,
      // the end of a hunt. The rules pass over a finish of a car already
      // out, and so does the car's damage, which reads this.
      if (const PlayerRecord* record = currentRules ? currentRules->FindRecord(playerNumber) : nullptr;
          !record || !record->IsOut())
        finished = true;
      break;
    case msg::kOut:
      timeOutOfRaceMs = 0;
      outOfRace = true;
      HoldCar();
      break;
    case msg::kLaunchTimeOut:
      if (MessageQueue* queue = MessageQueue::Instance()) {
        Message m = MakeEvent(msg::kNormalSpeed);
        m.argument = 0;
        queue->Post(m);
      }
      break;
    case msg::kResetRequest:
    case msg::kResetOutOfRace:
      BeginResetToTrack(message, message.id == msg::kResetRequest ? 0 : 1);
      break;
    case msg::kResetNow:
      resetAllowed = false;
      ResetToTrack(0);
      break;
    case msg::kGhostBegins:
      ghostMs = message.data.AsInt();
      if (!ghostActive) {
        ghostActive = true;
        ghost = true;
        if (car) {
          car->Body().flags |= kGhostBit;
          car->Body().flags &= ~kOverlapBit;
        }
      }
      break;
    case msg::kGhostEnds:
      EndGhost();
      break;
    case msg::kRepair:
      if (car) car->Repair();
      break;
    case EVENT_NETWORK_HOST_MIGRATION_END:
      // The new host is this machine, or a peer named by its id; an id
      // nobody knows adds nothing.
      if (hud) {
        const GameNetworkSession* session = GameNetworkSession::Instance();
        std::u16string host;
        if (session && session->LocalPeerId() >= 0 && message.argument == session->LocalPeerId())
          hud->AddLine(3, u"", lastRaceTime);
        else if (session && session->PeerName(message.argument, host))
          hud->AddLine(2, host, lastRaceTime);
      }
      break;
    case EVENT_NETWORK_PLAYER_DISCONNECTED:
    case EVENT_NETWORK_PLAYER_JOINED:
      if (kind == kLocal && hud) {
        const char16_t* name = message.data.AsWideText();
        hud->AddLine(message.id == EVENT_NETWORK_PLAYER_DISCONNECTED ? 1 : 0, name ? name : u"", lastRaceTime);
      }
      break;
    case EVENT_EDITOR_UPDATECARSETTINGS:
      if (car) car->ResetPhysics();
      break;
    default:
      break;
  }
}

}  // namespace vv
