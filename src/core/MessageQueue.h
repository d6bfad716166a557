#pragma once

#include <cstdint>

#include "core/GameFlowState.h"
#include "core/ListenerTable.h"
#include "core/Message.h"
#include "core/MessageRing.h"
#include "core/PtrArray.h"
#include "core/RefCounted.h"

namespace vv {

class MessageReceiver;

// The game-wide message queue. Posted messages wait until the main loop's
// Process at the end of the frame; sent messages are delivered at once.
// Listeners take the categories of their mask; timers call back with an
// EVENT_TIMER message when their period has passed, on the frame clock or
// on the race clock. Fixed tables and a fixed ring: posting and dispatch
// never allocate. Main thread only.
//
// Limits: 16 listeners and 256 pending messages (going beyond either is a
// fatal error, as no caller could go on correctly), 10 timers (AddTimer
// refuses an 11th with id 0, since scripts add timers at run time).
class MessageQueue : public RefCounted<MessageQueue> {
 public:
  static constexpr int kMaxListeners = 16;
  static constexpr int kMaxTimers = 10;
  static constexpr int kMaxPending = MessageRing::kCapacity;

  // The program's queue is a RefCounted one; tests make queues of their
  // own.
  MessageQueue();
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Drops every listener, timer, receiver and pending message.
  void Shutdown();

  // Where the mode and race clock come from; none means no race.
  void SetGameFlow(const GameFlowState* gameFlow) { gameFlow_ = gameFlow; }
  // The participant being updated; replaces a message player of 0xFFFF.
  void SetCurrentPlayer(int32_t player) { currentPlayer_ = player; }
  int32_t GetCurrentPlayer() const { return currentPlayer_; }
  // The race time of the work under way: the race session sets the frame's
  // start time, then each physics sub-step's end time; recorded events
  // carry it.
  void SetCurrentTime(int32_t ms) { currentTime_ = ms; }
  int32_t GetCurrentTime() const { return currentTime_; }

  // Queues a copy. With replace, a pending message with the same id is
  // overwritten in place instead (the message being dispatched no longer
  // counts as pending).
  void Post(const Message& message, bool replace = false);
  // Queues a message of the id (its category from the id) with the argument.
  void PostId(int32_t id, int32_t argument = 0);
  // Delivers a copy at once to the listeners, then to every receiver's
  // listeners.
  void Send(const Message& message);
  // The end of the frame: timers, then every pending message (including
  // those posted meanwhile), then the receivers.
  void Process(int32_t ms);
  int PendingCount() const { return ring_.Count(); }

  // Adding a callback already listed changes nothing, even with another
  // mask. Fatal beyond 16 listeners.
  void AddListener(MessageCallback callback, uint32_t mask, void* user);
  void RemoveListener(MessageCallback callback);
  void PurgeListeners() { listeners_.Purge(); }
  int ListenerCount() const { return listeners_.Count(); }

  // The timer's id (ids are program-wide and never reused), or 0 when
  // all 10 timers are taken.
  int32_t AddTimer(MessageCallback callback, int32_t periodMs, void* user, bool oneShot, bool raceClock);
  void ResetTimer(int32_t id);
  void RemoveTimer(int32_t id);
  void UpdateTimers(int32_t ms);
  void PurgeTimers();
  int TimerCount() const;

  void AddReceiver(MessageReceiver* receiver);
  void RemoveReceiver(MessageReceiver* receiver);

 private:
  struct Timer {
    int32_t id;
    int32_t elapsed;
    int32_t period;
    MessageCallback callback;
    void* user;
    bool oneShot;
    bool removed;
    bool raceClock;
  };

  static void OnRaceMessage(const Message& message, void* user);
  void Dispatch(const Message& message);
  Timer* FindTimer(int32_t id);

  ListenerTable<kMaxListeners> listeners_;
  Timer timers_[kMaxTimers] = {};
  int timerCount_ = 0;
  bool updatingTimers_ = false;
  int32_t raceClockBase_ = 0;
  MessageRing ring_;
  PtrArray<MessageReceiver> receivers_;
  int32_t currentPlayer_ = 0;
  int32_t currentTime_ = 0;
  const GameFlowState* gameFlow_ = nullptr;
};

}  // namespace vv
