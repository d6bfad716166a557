/*
 * Carries a race or a stunt attempt past its end by answering messages and running two timers.
 * Load registers OnMessage with the queue, and Unload takes back the listener and both timers,
 * which hold a raw pointer to this object. OnMessage starts the timers and keeps raceOver_ and
 * replayAsked_, while Update reads keys and pad buttons according to those flags and posts
 * messages in return. A timer id of 0 means that no timer is pending, and the checks against
 * starting a second one rest on that.
 */
#include "hud/StandInInGameFlow.h"

#include "app/InputController.h"
#include "app/InputManager.h"
#include "app/KeyboardController.h"
#include "core/Message.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/GameMessages.h"
#include "game/GameObjectRecorder.h"
#include "game/rules/StuntRules.h"
#include "hud/StandInGameHud.h"
#include "platform/VirtualKeys.h"

namespace vv {

// The queue must not keep a pointer to a destroyed object. During destruction the virtual call
// resolves to this class's own Unload.
StandInInGameFlow::~StandInInGameFlow() { Unload(); }

// A second call returns early, which avoids a second listener and keeps the recorded text effects.
void StandInInGameFlow::Load() {
  if (loaded_) return;
  loaded_ = true;
  for (TextEffect& e : effects_) e = TextEffect{};
  if (MessageQueue* queue = MessageQueue::Instance())
    queue->AddListener(&StandInInGameFlow::OnMessage,
                       EVENTTYPE_RACE | EVENTTYPE_MENU | Message::CategoryOf(msg::kPauseAction), this);
}

void StandInInGameFlow::Unload() {
  if (!loaded_) return;
  loaded_ = false;
  if (MessageQueue* queue = MessageQueue::Instance()) {
    queue->RemoveListener(&StandInInGameFlow::OnMessage);
    if (resultsTimer_) queue->RemoveTimer(resultsTimer_);
    if (attemptTimer_) queue->RemoveTimer(attemptTimer_);
  }
  // Cleared even when the queue is already gone, so that a later Load can start new timers.
  resultsTimer_ = 0;
  attemptTimer_ = 0;
}

namespace {

constexpr int32_t kStartButton = 11;

void PostId(int32_t id) {
  if (MessageQueue* queue = MessageQueue::Instance()) queue->PostId(id);
}

}  // namespace

// Works in two stages. Before a replay is asked for, only R or Y counts, as START reaches
// OnMessage as the pause action; afterwards only Enter or START counts. replayAsked_ is not set
// here but in OnMessage, when the posted message arrives.
void StandInInGameFlow::Update(int32_t) {
  if (!raceOver_) return;
  InputManager* input = InputManager::Instance();
  const auto pressed = [input](int key, int button) {
    return KeyboardController::WasKeyPressed(key) || (input && input->IsMenuButtonPressed(button));
  };
  if (!replayAsked_) {
    // The game fades and plays the replay (2002); the results wait.
    if (pressed('R', kButtonY)) PostId(msg::kReplayEndReached);
  } else if (pressed(platform::kVkReturn, kButtonStart)) {
    // Cleared before posting, so the next update returns early and does not ask to leave a second
    // time.
    raceOver_ = false;
    PostId(msg::kLeaveForResults);
  }
}

// The queue calls this static function with the object that Load passed as user. The tests are
// separate, not a chain, and read flags that earlier ones may have changed, so their order
// matters.
void StandInInGameFlow::OnMessage(const Message& message, void* user) {
  auto* self = static_cast<StandInInGameFlow*>(user);
  MessageQueue* queue = MessageQueue::Instance();
  if (message.id == msg::kLeaveRace) PostId(msg::kRaceLeft);
  // Leaving for the results ends the props' recording: its buffer goes
  // now, not when the race is unloaded.
  if (message.id == msg::kLeaveForResults)
    if (GameObjectRecorder* recorder = GameObjectRecorder::Instance()) recorder->Free();
  if (message.id == msg::kRaceStart) self->raceOver_ = self->replayAsked_ = false;
  // With the timer gone, the pause action below no longer applies either, and Update's second
  // stage is left to end the results.
  if (message.id == msg::kReplayEndReached && self->raceOver_ && !self->replayAsked_) {
    self->replayAsked_ = true;
    if (queue && self->resultsTimer_) queue->RemoveTimer(self->resultsTimer_);
    self->resultsTimer_ = 0;
  }
  // A replay's run is not the race's end again.
  if (message.id == msg::kRaceOver && !self->raceOver_) {
    self->raceOver_ = true;
    if (queue && !self->resultsTimer_)
      self->resultsTimer_ = queue->AddTimer(&StandInInGameFlow::OnResultsTimer, kRaceResultsMs, self, true, false);
  }
  // The start button leaves the results shown.
  if (message.id == msg::kPauseAction && message.argument == kStartButton && queue && self->resultsTimer_) {
    // The pending timer is removed first; left running, it would post the leave a second time.
    queue->RemoveTimer(self->resultsTimer_);
    self->resultsTimer_ = 0;
    self->raceOver_ = false;
    PostId(msg::kLeaveForResults);
  }
  // Only a stunt attempt's result is followed by another turn.
  if (message.id == msg::kOpenInGameMenu && queue && !self->attemptTimer_ && dynamic_cast<StuntRules*>(currentRules))
    self->attemptTimer_ = queue->AddTimer(&StandInInGameFlow::OnAttemptTimer, kResultsDelayMs, self, true, false);
}

void StandInInGameFlow::OnResultsTimer(const Message&, void* user) {
  auto* self = static_cast<StandInInGameFlow*>(user);
  self->resultsTimer_ = 0;
  self->raceOver_ = false;
  PostId(msg::kLeaveForResults);
}

// The rules are looked up again because they may have changed during the delay. Normal speed is
// sent before the turn ends, so the next try does not begin ahead of it.
void StandInInGameFlow::OnAttemptTimer(const Message&, void* user) {
  static_cast<StandInInGameFlow*>(user)->attemptTimer_ = 0;
  if (MessageQueue* queue = MessageQueue::Instance()) {
    Message speed;
    speed.id = msg::kNormalSpeed;
    speed.SetCategory();
    queue->Send(speed);
  }
  if (auto* stunt = dynamic_cast<StuntRules*>(currentRules)) stunt->EndTurn();
}

// The HUD keeps a reference to the participant, who must outlive it; the caller owns the HUD.
std::unique_ptr<GameHud> StandInInGameFlow::CreateHud(Player& participant) {
  return std::make_unique<StandInGameHud>(participant);
}

// The counter makes a restart visible even when mode, style and seconds are the same as before.
// Numbers outside 1..8 are ignored; player 8 uses entry 7.
void StandInInGameFlow::RestartTextEffect(int32_t playerNumber, int32_t mode, int32_t style, float seconds) {
  if (playerNumber < 1 || playerNumber > kPlayers) return;
  TextEffect& e = effects_[playerNumber - 1];
  ++e.restarts;
  e.mode = mode;
  e.style = style;
  e.seconds = seconds;
}

// The style stays that of the last restart.
void StandInInGameFlow::FadeTextEffect(int32_t playerNumber, int32_t mode, float seconds) {
  if (playerNumber < 1 || playerNumber > kPlayers) return;
  TextEffect& e = effects_[playerNumber - 1];
  ++e.fades;
  e.mode = mode;
  e.seconds = seconds;
}

// Points into this object's own array: the values behind it change with later effects and are
// reset by Load.
const StandInInGameFlow::TextEffect* StandInInGameFlow::Effect(int32_t playerNumber) const {
  return playerNumber >= 1 && playerNumber <= kPlayers ? &effects_[playerNumber - 1] : nullptr;
}

}  // namespace vv
