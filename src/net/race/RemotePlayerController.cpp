#include "net/race/RemotePlayerController.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "car/Car.h"
#include "core/LittleEndian.h"
#include "game/GameMessages.h"
#include "game/flow/RaceData.h"
#include "game/race/RaceSession.h"
#include "net/race/RemotePlayerLink.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBody.h"
#include "replay/CarStateRecord.h"

namespace vv {

namespace {

void MarkNoTime(PlayerNetworkRecord::Payload& record) {
  StoreLE32(record.data() + RemotePlayerController::kTimeAt, uint32_t(RemotePlayerController::kNoTime));
}

}  // namespace

RemotePlayerController::RemotePlayerController(int32_t playerNumber, RemotePlayerLink& link)
    : Player(playerNumber), link_(link) {
  kind = kRemote;
  local = false;
  MarkNoTime(pending_);
}

RemotePlayerController::~RemotePlayerController() { queued_ = 0; }

int32_t RemotePlayerController::RecordTime(const Record& record) {
  return int32_t(LoadLE32(record.data() + kTimeAt));
}

RemotePlayerController::RecordControls RemotePlayerController::DecodeControls(const Record& r) {
  RecordControls c{};
  c.steeringRate = float(r[kSteeringRateAt]) / 255.0f * 6.0f - 3.0f;
  c.steering = float(int8_t(r[kSteeringAt])) / 127.0f;
  const float first = float(r[kThrottleAt]) / 255.0f, second = float(r[kBrakeAt]) / 255.0f;
  const bool swapped = (r[kFlagsAt] & kSwapBit) != 0;
  c.throttle = swapped ? second : first;
  c.brake = swapped ? first : second;
  c.handbrake = float(r[kHandbrakeAt]) / 255.0f;
  return c;
}

void RemotePlayerController::ComputeControls(float stepSeconds) {
  const float before = steering;
  steering += stepSeconds * steeringRate;
  if ((before < 0.0f && steering > 0.0f) || (before > 0.0f && steering < 0.0f)) {
    // Crossing the centre ends the remote wheel's sweep: the next record
    // says where it went.
    steering = 0.0f;
    steeringRate = 0.0f;
  }
  steeringRate = std::clamp(steeringRate, -kMaxSteeringRate, kMaxSteeringRate);
  steering = std::clamp(steering, -1.0f, 1.0f);
  ApplyControlsToCar(*this, stepSeconds);
}

void RemotePlayerController::ClearTimes() {
  newestAppliedTime = kNoTime;
  lastCorrectionTime = kNoTime;
  MarkNoTime(pending_);
  step = 0;
  snap_ = true;
  queued_ = 0;
}

void RemotePlayerController::ResetAfterRespawn() {
  Player::ResetAfterRespawn();
  ClearTimes();
}

void RemotePlayerController::ReceiveState(const void* data) {
  if (!data || queued_ >= kQueueRoom) return;
  Record record;
  std::memcpy(record.data(), data, record.size());
  const int32_t t = RecordTime(record);
  // In 64 bits: a hostile stamp near the integer limits must not wrap.
  if (int64_t(t) - int64_t(OwnTime()) > kMaxAheadMs) return;
  int at = 0;
  while (at < queued_ && RecordTime(queue_[size_t(at)]) <= t) ++at;
  for (int i = queued_; i > at; --i) queue_[size_t(i)] = queue_[size_t(i - 1)];
  queue_[size_t(at)] = record;
  ++queued_;
}

// A replicated player that is not there yet is normal in a race's first
// frames on a loaded machine: it is still joining (not ready, as one still
// loading), not gone. Only one that was there and went, a lost link, or a
// player never shown within the joining wait leaves the race.
bool RemotePlayerController::IsDisconnected() const {
  return disconnected || (found && link_.Lookup(networkId) == RemotePlayerLink::PeerState::kMissing);
}

void RemotePlayerController::CheckConnection(int32_t frameMs) {
  using PeerState = RemotePlayerLink::PeerState;
  const PeerState state = link_.Lookup(networkId);
  found = found || state != PeerState::kMissing;
  seenInRace = seenInRace || state == PeerState::kLive;
  if (state == PeerState::kInLobby && seenInRace && !disconnected) {
    // Its player quit the race for the session's lobby while its machine
    // stays in the session: the race goes on (or ends) without it, as it
    // would without its machine. Before it was seen in the race, a lobby
    // status is only one not yet changed.
    if (race.rulesKind != GR_STUNT) TakeCarOutOfWorld();
    disconnected = true;
    PostEvent(msg::kDropped, MessageData::Int(networkId));
    return;
  }
  if (state == PeerState::kLive || state == PeerState::kInLobby) {
    if (!disconnected && !synchronised) {
      PlaceAtStartSlot();
      synchronised = true;
    } else if (disconnected) {
      synchronised = false;
    }
    return;
  }
  if (state == PeerState::kNotReady || disconnected) return;
  if (state == PeerState::kMissing && !found) {
    joiningMs += std::max(frameMs, 0);
    if (joiningMs <= kJoiningWaitMs) return;
  }
  if (race.rulesKind != GR_STUNT) TakeCarOutOfWorld();
  disconnected = true;
}

void RemotePlayerController::TakeRecord(const Record& record) {
  const int32_t t = RecordTime(record);
  if (t <= newestAppliedTime) return;
  newestAppliedTime = t;
  const RecordControls c = DecodeControls(record);
  steeringRate = c.steeringRate;
  steering = c.steering;
  throttle = c.throttle;
  brake = c.brake;
  handbrake = c.handbrake;
  nitro = 0.0f;
  const bool noContactSince = CarLastContactTime() < t;
  const bool correctionDue = lastCorrectionTime == kNoTime ||
                             int64_t(OwnTime()) - int64_t(lastCorrectionTime) > kCorrectionIntervalMs;
  if (noContactSince || correctionDue) {
    pending_ = record;
    if (int64_t(OwnTime()) - int64_t(t) > kSnapAgeMs) snap_ = true;
  }
}

void RemotePlayerController::ApplyDueRecords() {
  while (queued_ > 0 && RecordTime(queue_[0]) <= OwnTime()) {
    const Record first = queue_[0];
    for (int i = 1; i < queued_; ++i) queue_[size_t(i - 1)] = queue_[size_t(i)];
    --queued_;
    TakeRecord(first);
  }
}

void RemotePlayerController::Update(int32_t raceTime, int32_t frameMs) {
  CheckConnection(frameMs);
  SetOwnTime(raceTime);
  ApplyDueRecords();
  step = frameMs;
  // The base's after-step work counts time out of the race by the frame.
  lastFrameMs = frameMs;
  if (race.rulesKind == GR_STUNT && car && DriverThrown() && !driverOut) {
    driverOut = true;
    driverOutMs = 0;
  }
  ApplyCarControls(raceTime, frameMs);
  if (CanCorrect() && HasPendingState() && RecordTime(pending_) <= OwnTime()) Correct();
}

void RemotePlayerController::Correct() {
  lastCorrectionTime = OwnTime();
  // A state that waited (the driver out of the car) may have aged past the
  // snap age since it was taken: catching up a minute of driving in 10 ms
  // slices would stall the frame, and land no better than a snap.
  if (int64_t(OwnTime()) - int64_t(RecordTime(pending_)) > kSnapAgeMs) snap_ = true;
  if (snap_) {
    ApplyState(pending_);
  } else {
    Resimulate();
  }
  MarkNoTime(pending_);
  // The first correction places the car outright; later ones catch up from
  // their own time unless they are stale.
  snap_ = false;
}

void RemotePlayerController::Resimulate() {
  ApplyState(pending_);
  const RecordControls c = DecodeControls(pending_);
  steering = c.steering;
  steeringRate = c.steeringRate;
  if (PhysicsWorld* world = link_.World()) SetStepSettings(*world);
  int64_t left = int64_t(OwnTime()) - int64_t(RecordTime(pending_));
  while (left > 0) {
    const int32_t slice = int32_t(std::min<int64_t>(left, kSliceMs));
    const float seconds = float(slice) / 1000.0f;
    ComputeControls(seconds);
    StepCarAlone(seconds);
    left -= slice;
  }
  FinishResimulation();
}

void RemotePlayerController::UpdateAfterStep() {
  SetOwnTime(OwnTime() + step);
  Player::UpdateAfterStep();
}

void RemotePlayerController::SetStepSettings(PhysicsWorld& world) {
  // The race's own values, bit for bit, so that the world steps on exactly
  // as before once the car is handed back.
  world.stepMs = kSliceMs;
  world.stepLength = std::bit_cast<float>(RaceSession::kStepLengthBits);
  world.stepRate = std::bit_cast<float>(RaceSession::kStepRateBits);
}

// ---- The car work.

void RemotePlayerController::PlaceAtStartSlot() {
  if (!car) return;
  car->SetInWorld(true);
  const int32_t slots = link_.StartGridSlots();
  if (slots <= 0) return;
  const int32_t index = ((startSlot - 1) % slots + slots) % slots;
  Vector3 position;
  Matrix4 orientation;
  if (link_.StartGridSlot(index, position, orientation)) car->Teleport(position, orientation, 0.0f);
}

void RemotePlayerController::TakeCarOutOfWorld() {
  if (car) car->SetInWorld(false);
}

int32_t RemotePlayerController::CarLastContactTime() const { return car ? car->lastContactTimeMs : kNoTime; }

bool RemotePlayerController::CanCorrect() const { return car && !car->ejection.driverOut; }

bool RemotePlayerController::DriverThrown() const { return car && car->ejection.driverOut; }

void RemotePlayerController::ApplyCarControls(int32_t raceTime, int32_t frameMs) {
  if (car) car->ApplyControls(frameMs, raceTime);
}

void RemotePlayerController::ApplyState(const Record& record) {
  if (car) CarStateRecord::Apply(record.data() + kTimeAt, *car);
}

void RemotePlayerController::StepCarAlone(float seconds) {
  PhysicsWorld* world = link_.World();
  if (!car || !world) return;
  car->PreStep(*world, false);
  car->ComputeForces();
  car->GetDrivetrain().Update();
  car->Body().Integrate(seconds);
  car->AfterWorldStep(*world, false);
}

void RemotePlayerController::FinishResimulation() {
  PhysicsWorld* world = link_.World();
  if (!world) return;
  if (car) world->UpdateBody(car->Body());
  SetStepSettings(*world);
}

}  // namespace vv
