// The race's physics sub-steps and the cars' deferred collision work.

#include <algorithm>

#include "car/Car.h"
#include "car/CarRaceStep.h"
#include "core/MessageQueue.h"
#include "game/GameCameras.h"
#include "game/flow/RaceData.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "world/ParticleSystem.h"
#include "world/RaceTrack.h"

namespace vv {

namespace {

bool HasContacts(Car& car) { return car.IncomingContacts().Count() > 0 || car.CollectedContacts().Count() > 0; }

}  // namespace

void RaceSession::StepPhysics(int32_t startTime, int32_t frameMs, int32_t go) {
  // The world has no time scale of its own: it always runs at 1.0. The
  // participants' odd-even turns hold still in the first frame.
  const int32_t parityMask = frameCounter_ == 1 ? 0 : ~0;
  // The frame's list stays fixed through its sub-steps.
  Player* listed[kMaxParticipants];
  Car* cars[kMaxParticipants];
  const int n = CollectParticipants(listed);
  for (int i = 0; i < n; ++i) {
    Car* car = listed[i]->car;
    cars[i] = car && car->InWorld() ? car : nullptr;
  }
  // Whole sub-steps only: the first begins where the last frame's
  // carried rest left off.
  if (frameMs < 1) return;
  const int32_t carried = subSteps_.CarryMs();
  const int steps = subSteps_.Advance(frameMs);
  MessageQueue* queue = MessageQueue::Instance();
  GameCameras* cameras = GameCameras::Instance();
  RaceStepObserver* const observer = stepObserver;
  const std::span<Car* const> carList(cars, size_t(n));
  for (int k = 0; k < steps; ++k) {
    // Messages posted in the sub-step carry its end time.
    subStepMs_ = kSubStepMs;
    const int32_t endTime = startTime - carried + (k + 1) * kSubStepMs;
    if (queue) queue->SetCurrentTime(endTime);
    // The cars go in the very sub-step of the start signal.
    if (go == 1 && endTime >= 0) {
      for (int i = 0; i < n; ++i) listed[i]->overrideBits = 0;
      goPassed = true;
    }
    // The participants think and steer before their cars step; each pass over all participants before the next.
    const auto pass = [&](void (Player::*step)(PhysicsWorld&, bool)) {
      for (int i = 0; i < n; ++i)
        if (cars[i]) (listed[i]->*step)(world_, ((~i ^ frameCounter_) & parityMask & 1) != 0);
    };
    pass(&Player::UpdateState);
    pass(&Player::UpdateLanes);
    pass(&Player::StepDriving);
    pass(&Player::StepControls);
    StepCars(world_, carList, {&RaceSession::AfterWorldStep, this, observer});
    // The cameras follow the cars where this sub-step left them.
    if (cameras) cameras->Update(SubStepClock::kStepSeconds);
  }
}

void RaceSession::AfterWorldStep(void* user) {
  auto* self = static_cast<RaceSession*>(user);
  if (self->track_) self->track_->UpdateObjects();
  if (ParticleSystem* particles = ParticleSystem::Instance()) particles->Update(self->subStepMs_);
}

// ---- deferred car work ------------------------------------------------------

Player* RaceSession::WorkRing::PushBack(Player* p) {
  Player* dropped = nullptr;
  if (count_ == kWorkRing) dropped = PopFront();
  entries_[(first_ + count_) % kWorkRing] = p;
  ++count_;
  return dropped;
}

Player* RaceSession::WorkRing::PushFront(Player* p) {
  Player* dropped = nullptr;
  if (count_ == kWorkRing) dropped = entries_[(first_ + --count_) % kWorkRing];
  first_ = (first_ + kWorkRing - 1) % kWorkRing;
  entries_[first_] = p;
  ++count_;
  return dropped;
}

Player* RaceSession::WorkRing::PopFront() {
  if (count_ == 0) return nullptr;
  Player* p = entries_[first_];
  first_ = (first_ + 1) % kWorkRing;
  --count_;
  return p;
}

std::vector<Player*> RaceSession::WorkRing::Entries() const {
  std::vector<Player*> out;
  for (int i = 0; i < count_; ++i) out.push_back(entries_[(first_ + i) % kWorkRing]);
  return out;
}

void RaceSession::ClearWorkQueues() {
  contactQueue_.Clear();
  deformQueue_.Clear();
  for (Player* p : participants_)
    if (p->car) p->car->damageTurnQueued = p->car->boxTurnQueued = false;
}

void RaceSession::QueueContactWork(Player& participant) {
  // A local human's car is served first, but not in split screen, where
  // every player is local.
  const bool front = participant.kind == Player::kLocal && Player::race.gameMode != GM_SPLITSCREEN;
  Player* dropped = front ? contactQueue_.PushFront(&participant) : contactQueue_.PushBack(&participant);
  // A car dropped from the ring may queue again.
  if (dropped && dropped->car) dropped->car->damageTurnQueued = false;
  if (participant.car) participant.car->damageTurnQueued = true;
}

void RaceSession::QueueDeformWork(Player& participant) {
  Player* dropped = deformQueue_.PushBack(&participant);
  if (dropped && dropped->car) dropped->car->boxTurnQueued = false;
  if (participant.car) participant.car->boxTurnQueued = true;
}

void RaceSession::ScheduleCarWork() {
  // Cars with new contacts or dents queue for their turn.
  Player* listed[kMaxParticipants];
  const int n = CollectParticipants(listed);
  for (int i = 0; i < n; ++i) {
    Car* car = listed[i]->car;
    if (!car || !car->InWorld()) continue;
    if (!car->damageTurnQueued && HasContacts(*car)) QueueContactWork(*listed[i]);
    if (!car->boxTurnQueued && car->crashMoved) QueueDeformWork(*listed[i]);
  }
  // A few cars a frame take their turn; deformation waits while contact work is queued.
  const bool contacts = !contactQueue_.Empty();
  WorkRing& ring = contacts ? contactQueue_ : deformQueue_;
  for (int k = 0; k < kWorkPerFrame && !ring.Empty(); ++k) {
    Car* car = ring.PopFront()->car;
    if (!car) continue;
    if (contacts) {
      car->damageTurn = true;
      car->damageTurnQueued = false;
    } else {
      car->boxTurn = true;
      car->boxTurnQueued = false;
    }
  }
}

}  // namespace vv
