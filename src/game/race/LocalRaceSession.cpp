#include "game/race/LocalRaceSession.h"

#include "car/Car.h"
#include "car/CarRecorders.h"
#include "core/MessageQueue.h"
#include "game/GameSound.h"
#include "game/race/Player.h"

namespace vv {

void LocalRaceSession::HandleMessage(const Message& message) {
  switch (message.id) {
    case kPause:
      paused = true;
      // A stunt tutorial keeps its sounds while it waits.
      if (!Player::race.tutorial && gameSound) gameSound->MuteEffects(true);
      break;
    case kResume:
      if (!Player::race.tutorial && gameSound) gameSound->MuteEffects(false);
      paused = false;
      break;
    default:
      RaceSession::HandleMessage(message);
      break;
  }
}

void LocalRaceSession::Restart(int32_t keepClock) {
  // 1.
  raceTime = kCountdownMs;
  firstSecond = false;
  if (keepClock) {
    raceTime = 0;
    MarkReady();
  }
  // 2.
  CarRecorders* recorders = CarRecorders::Instance();
  for (int i = 0, n = GetParticipantCount(); i < n; ++i) {
    Player* p = GetParticipant(i);
    if (!p || !p->car) continue;
    p->car->damageTurnQueued = p->car->boxTurnQueued = false;
    if (recorders) recorders->SetDriverOutState(*p->car, keepClock ? kReplayPlaying : kReplayRecording);
  }
  // 3.
  frameCounter_ = 0;
  running = false;
  // 4.
  AfterRestart(keepClock);
  // 5.
  if (!keepClock)
    if (MessageQueue* queue = MessageQueue::Instance()) {
      Message m;
      m.id = kRaceRestarted;
      m.SetCategory();
      queue->Send(m);
    }
}

void LocalRaceSession::Stop() {
  for (int i = 0, n = GetParticipantCount(); i < n; ++i)
    if (Player* p = GetParticipant(i); p && p->car) p->car->SetInWorld(false);
  StopCarSounds();
  AfterStop();
}

}  // namespace vv
