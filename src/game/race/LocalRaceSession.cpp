#include "game/race/LocalRaceSession.h"

#include "car/Car.h"
#include "car/CarRecorders.h"
#include "core/MessageQueue.h"
#include "game/GameMessages.h"
#include "game/GameSound.h"
#include "game/race/Player.h"

namespace vv {

void LocalRaceSession::HandleMessage(const Message& message) {
  switch (message.id) {
    case msg::kPause:
      paused = true;
      // A stunt tutorial keeps its sounds while it waits.
      if (!Player::race.tutorial && gameSound) gameSound->MuteEffects(true);
      break;
    case msg::kResume:
      if (!Player::race.tutorial && gameSound) gameSound->MuteEffects(false);
      paused = false;
      break;
    default:
      RaceSession::HandleMessage(message);
      break;
  }
}

void LocalRaceSession::Restart(int32_t keepClock) {
  // The countdown again, or straight on where the clock was kept.
  raceTime = kCountdownMs;
  firstSecond = false;
  if (keepClock) {
    raceTime = 0;
    MarkReady();
  }
  // No car work queued from the last run; the recorders play back a kept
  // clock and record a new run.
  CarRecorders* recorders = CarRecorders::Instance();
  for (int i = 0, n = GetParticipantCount(); i < n; ++i) {
    Player* p = GetParticipant(i);
    if (!p || !p->car) continue;
    p->car->damageTurnQueued = p->car->boxTurnQueued = false;
    if (recorders) recorders->SetDriverOutState(*p->car, keepClock ? kReplayPlaying : kReplayRecording);
  }
  frameCounter_ = 0;
  running = false;
  AfterRestart(keepClock);
  // Everyone hears of a new run, not of a replay's restart.
  if (!keepClock)
    if (MessageQueue* queue = MessageQueue::Instance()) {
      Message m;
      m.id = msg::kRaceRestarted;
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
