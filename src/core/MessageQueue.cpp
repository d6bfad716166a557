/*
 * Carries messages from posters to listeners and receivers, and runs the timers. A posted message
 * waits in the ring until Process, which advances the timers, empties the ring through Dispatch
 * and then lets the receivers deliver what they kept. Send skips the ring, so a sent message
 * overtakes those still pending. Timers call their callbacks directly and share one flag that
 * holds back compaction of their table while it is being walked.
 */
#include "core/MessageQueue.h"

#include <algorithm>

#include "core/FatalError.h"
#include "core/MessageIds.h"
#include "core/MessageReceiver.h"

namespace vv {

namespace {

// Shared by all queues; it starts at 1 because AddTimer returns 0 for a refusal.
int32_t g_nextTimerId = 1;

}  // namespace

// The queue listens to its own race messages, which takes one of the 16 listener places.
MessageQueue::MessageQueue() { AddListener(&OnRaceMessage, EVENTTYPE_RACE, this); }

MessageQueue::~MessageQueue() { Shutdown(); }

void MessageQueue::Shutdown() {
  listeners_.Clear();
  timerCount_ = 0;
  receivers_.Clear();
  ring_.Clear();
}

// A race or replay start sets the base to 0, so the next update counts the new race clock from its
// beginning: at a clock of 16 the race timers advance by 16.
void MessageQueue::OnRaceMessage(const Message& message, void* user) {
  if (message.id == msg::kRaceStart || message.id == msg::kReplayStart)
    static_cast<MessageQueue*>(user)->raceClockBase_ = 0;
}

void MessageQueue::PostId(int32_t id, int32_t argument) {
  Message m;
  m.id = id;
  m.argument = argument;
  m.SetCategory();
  Post(m);
}

// The player is filled in now, not at dispatch, because the current player may have changed by
// then. A replaced message keeps its predecessor's place in the ring, so it can go out before
// messages posted earlier than it.
void MessageQueue::Post(const Message& message, bool replace) {
  Message copy = message;
  if (copy.player == Message::kCurrentPlayer) copy.player = currentPlayer_;
  if (replace) {
    if (Message* pending = ring_.FindPending(copy.id)) {
      *pending = copy;
      return;
    }
  }
  if (!ring_.Push(copy))
    FatalError("MessageQueue: more than %d messages pending (message %d)", kMaxPending, int(copy.id));
}

void MessageQueue::Send(const Message& message) {
  Message copy = message;
  if (copy.player == Message::kCurrentPlayer) copy.player = currentPlayer_;
  copy.SetCategory();
  listeners_.Dispatch(copy);
  // Deliver goes straight to the receiver's listeners, so neither its immediate mask nor its ring
  // plays a part here.
  for (size_t i = 0; i < receivers_.Count(); ++i) receivers_[i]->Deliver(copy);
}

// Receivers come before the queue's own listeners, the reverse of Send.
void MessageQueue::Dispatch(const Message& message) {
  for (size_t i = 0; i < receivers_.Count(); ++i) {
    MessageReceiver* receiver = receivers_[i];
    if (receiver->ImmediateMask() & message.category)
      receiver->Handle(message);
    else
      receiver->Enqueue(message);
  }
  listeners_.Dispatch(message);
}

void MessageQueue::Process(int32_t ms) {
  UpdateTimers(ms);
  // The message leaves the ring before its dispatch, so a replace-post from
  // a callback cannot overwrite the message being delivered.
  Message message;
  // Runs until the ring is empty, so messages posted by callbacks go out in the same pass. Those
  // posted during the receivers' turn below wait for the next Process.
  while (ring_.Pop(message)) {
    message.SetCategory();
    Dispatch(message);
  }
  for (size_t i = 0; i < receivers_.Count(); ++i) receivers_[i]->Process();
  PurgeListeners();
}

void MessageQueue::AddListener(MessageCallback callback, uint32_t mask, void* user) {
  if (!listeners_.Add(callback, mask, user))
    FatalError("MessageQueue: no room for more than %d listeners", kMaxListeners);
}

void MessageQueue::RemoveListener(MessageCallback callback) { listeners_.Remove(callback); }

MessageQueue::Timer* MessageQueue::FindTimer(int32_t id) {
  for (int i = 0; i < timerCount_; ++i)
    if (timers_[i].id == id && !timers_[i].removed) return &timers_[i];
  return nullptr;
}

int32_t MessageQueue::AddTimer(MessageCallback callback, int32_t periodMs, void* user, bool oneShot,
                               bool raceClock) {
  // A timer removed during an update holds its slot until the purge, so it still counts towards
  // the limit here.
  if (timerCount_ == kMaxTimers) return 0;
  int32_t id = g_nextTimerId++;
  timers_[timerCount_++] = {id, 0, periodMs, callback, user, oneShot, false, raceClock};
  return id;
}

void MessageQueue::ResetTimer(int32_t id) {
  if (Timer* timer = FindTimer(id)) timer->elapsed = 0;
}

void MessageQueue::RemoveTimer(int32_t id) {
  if (Timer* timer = FindTimer(id)) {
    timer->removed = true;
    if (!updatingTimers_) PurgeTimers();
  }
}

// Moves the live timers down over the removed ones, keeping their order. Slots change index, so
// this must not happen while UpdateTimers walks the table.
void MessageQueue::PurgeTimers() {
  if (updatingTimers_) return;
  int kept = 0;
  for (int i = 0; i < timerCount_; ++i)
    if (!timers_[i].removed) timers_[kept++] = timers_[i];
  timerCount_ = kept;
}

int MessageQueue::TimerCount() const {
  int live = 0;
  for (int i = 0; i < timerCount_; ++i) live += !timers_[i].removed;
  return live;
}

// Frame timers advance by ms, race timers by the change in the race clock. With a base of 1000 and
// a clock of 1016 they gain 16; with a base of 90000 and a clock of 40 they gain nothing and the
// base becomes 40. Outside race mode they stand still.
void MessageQueue::UpdateTimers(int32_t ms) {
  int32_t raceDelta = 0;
  if (gameFlow_ && gameFlow_->GetMode() == GameFlowState::kModeRace) {
    // A clock behind the base belongs to a new race or replay whose start
    // message is not processed yet: it restarts from there instead of
    // winding the race timers back.
    int32_t clock = std::max(gameFlow_->GetRaceClock(), 0);
    raceDelta = std::max(clock - raceClockBase_, 0);
    raceClockBase_ = clock;
  }
  // Removals by callbacks are deferred to the purge below, so the timers
  // after a removed one still advance in this update; timers added by a
  // callback start with the next update.
  bool nested = updatingTimers_;
  updatingTimers_ = true;
  int count = timerCount_;
  for (int i = 0; i < count; ++i) {
    Timer& timer = timers_[i];
    if (timer.removed) continue;
    timer.elapsed += timer.raceClock ? raceDelta : ms;
    if (timer.elapsed < timer.period) continue;
    Message message;
    message.id = EVENT_TIMER;
    message.category = EVENTTYPE_MISC;
    message.argument = timer.id;
    message.player = Message::kCurrentPlayer;
    // Carries the time really elapsed, which can exceed the period.
    message.data = MessageData::Int(timer.elapsed);
    timer.callback(message, timer.user);
    // The overshoot is dropped, not carried over: a period of 100 in steps of 16 fires at 112 and
    // starts again from 0. A timer fires at most once per update, however long the step.
    timers_[i].elapsed = 0;
    if (timers_[i].oneShot) timers_[i].removed = true;
  }
  // A callback may itself run an update; restoring the outer value leaves the purge to the
  // outermost one.
  updatingTimers_ = nested;
  PurgeTimers();
}

void MessageQueue::AddReceiver(MessageReceiver* receiver) {
  if (receivers_.IndexOf(receiver) < 0) receivers_.Push(receiver);
}

void MessageQueue::RemoveReceiver(MessageReceiver* receiver) { receivers_.Remove(receiver); }

}  // namespace vv
