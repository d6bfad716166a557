#include "hud/StandInInGameFlow.h"

#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "hud/NullGameHud.h"

namespace vv {

StandInInGameFlow::~StandInInGameFlow() { Unload(); }

void StandInInGameFlow::Load() {
  if (loaded_) return;
  loaded_ = true;
  for (TextEffect& e : effects_) e = TextEffect{};
  if (MessageQueue* queue = MessageQueue::Instance()) queue->AddListener(&StandInInGameFlow::OnMessage, EVENTTYPE_RACE, this);
}

void StandInInGameFlow::Unload() {
  if (!loaded_) return;
  loaded_ = false;
  if (MessageQueue* queue = MessageQueue::Instance()) queue->RemoveListener(&StandInInGameFlow::OnMessage);
}

void StandInInGameFlow::OnMessage(const Message& message, void*) {
  if (message.id != kLeaveRace) return;
  Message done;
  done.id = kExitDone;
  done.SetCategory();
  if (MessageQueue* queue = MessageQueue::Instance()) queue->Post(done);
}

std::unique_ptr<GameHud> StandInInGameFlow::CreateHud(Player&) { return std::make_unique<NullGameHud>(); }

void StandInInGameFlow::RestartTextEffect(int32_t playerNumber, int32_t mode, int32_t style, float seconds) {
  if (playerNumber < 1 || playerNumber > kPlayers) return;
  TextEffect& e = effects_[playerNumber - 1];
  ++e.restarts;
  e.mode = mode;
  e.style = style;
  e.seconds = seconds;
}

void StandInInGameFlow::FadeTextEffect(int32_t playerNumber, int32_t mode, float seconds) {
  if (playerNumber < 1 || playerNumber > kPlayers) return;
  TextEffect& e = effects_[playerNumber - 1];
  ++e.fades;
  e.mode = mode;
  e.seconds = seconds;
}

const StandInInGameFlow::TextEffect* StandInInGameFlow::Effect(int32_t playerNumber) const {
  return playerNumber >= 1 && playerNumber <= kPlayers ? &effects_[playerNumber - 1] : nullptr;
}

}  // namespace vv
