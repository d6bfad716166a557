#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Message.h"
#include "script/ClassBind.h"
#include "script/Lua.h"

namespace vv {

class MessageQueue;

// The scripts' view of the message queue, bound as the global `Event`:
// listener functions for categories of messages, timer functions with a
// period, and posting and sending of the named messages. Only the messages
// of the event table below reach scripts or can be sent by them; sound
// messages never reach them.
//
// One interface lives as long as one script state: create it when the state
// is set up and delete it before the state is closed. Main thread only.
class ScriptEventInterface : public ClassBind {
 public:
  // What scripts may keep; going beyond any of them is a Lua error.
  static constexpr int kMaxListeners = 32;
  static constexpr int kMaxTimers = 64;
  static constexpr int kMaxDeferred = 16;  // removals of each kind per dispatch
  // Every category but sound.
  static constexpr uint32_t kQueueMask = 333;
  static constexpr uint32_t kAllCategories = 349;

  // Argument flags of an event row.
  enum : uint32_t {
    kDataInt = 0x1,
    kDataFloat = 0x4,
    kDataText = 0x8,
    kDataWideText = 0x10,
    kHasArgument = 0x20,
  };

  struct EventRow {
    const char* name;
    int32_t id;
    uint32_t flags;
  };
  // The rows in search order; names are matched exactly.
  static const std::vector<EventRow>& Events();
  static const EventRow* FindEventByName(const char* name);
  static const EventRow* FindEventById(int32_t id);

  // Binds the object as `Event` in the state, sets the constants and
  // `Event.EVENTLISTENERS`, and listens to the queue.
  ScriptEventInterface(lua_State* L, MessageQueue& queue);
  ~ScriptEventInterface() override;

  // The script methods (arguments from index 2).
  int AddListener(lua_State* L);
  int RemoveListener(lua_State* L);
  int AddTimer(lua_State* L);
  int ResetTimer(lua_State* L);
  int RemoveTimer(lua_State* L);
  int PostEvent(lua_State* L);
  int SendEvent(lua_State* L);

  // The message an event table describes; id 0 when its id names no row.
  Message ReadEventTable(lua_State* L, int index) const;

  // The queue listener and the callback of every script timer.
  static void Dispatch(const Message& message, void* user);

  int ListenerCount() const { return int(listeners_.size()); }
  int TimerCount() const { return int(timers_.size()); }
  // The description of listener i: the source and line of its function.
  const std::string& ListenerDescription(int i) const { return listeners_[size_t(i)].description; }

 private:
  struct ListenerRecord {
    int id;
    int function;  // references into Event.EVENTLISTENERS
    int object;    // LUA_NOREF when none
    uint32_t mask;
    std::string description;
  };
  struct TimerRecord {
    int function;
    int object;
    int menuContext;  // MenuContexts::kNone: the timer outlives the menus
    int32_t queueTimer;
    bool oneShot;
    bool firing;
  };

  void HandleMessage(const Message& message);
  void PushEventTable(const Message& message, const EventRow& row);
  void CallScript(int function, int object, int eventTable);
  int FindListener(int id) const;
  int FindTimer(int32_t queueTimer) const;
  void RemoveListenerRecord(int index);
  void RemoveTimerRecord(int index);
  // Removes at once, or when the dispatch ends. False when the deferred
  // list is full.
  bool RemoveOrDeferTimer(int32_t queueTimer);
  void FinishDispatch();
  int Reference(int index);
  void Unreference(int ref);
  void PushReference(int ref);

  lua_State* L_;
  MessageQueue& queue_;
  int tableRef_ = LUA_NOREF;  // Event.EVENTLISTENERS, held in the registry
  int nextListenerId_ = 1;
  int dispatching_ = 0;  // depth: sending from a listener nests dispatches
  std::vector<ListenerRecord> listeners_;
  std::vector<TimerRecord> timers_;
  std::vector<int> deferredListeners_;    // listener ids
  std::vector<int32_t> deferredTimers_;   // queue timer ids
};

// Keeps a copy of a text posted with a message for the rest of the run, so
// that the message never points into a script string the collector may
// free. Each distinct text is kept once.
const char* KeepMessageText(const char* text);

}  // namespace vv
