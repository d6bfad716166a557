/*
 * Lets scripts listen for the game's messages, run timers and send messages of their own through
 * the global object Event. The constructor binds the methods and constants and hooks Dispatch into
 * the message queue; from there HandleMessage turns each message listed in kEvents into a Lua
 * table and calls the matching functions. C++ records hold only integer references, while the
 * functions and objects themselves live in a Lua table that keeps them from being collected.
 * Removals asked for while a message is being handled are put off until the outermost handling
 * ends. The Lua state and the queue must outlive the object, whose destructor uses both.
 */
#include "script/ScriptEventInterface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "script/FrontEndHooks.h"
#include "script/ScriptValue.h"
#include "script/ScriptWideString.h"

namespace vv {

namespace {

// Registry slot of the Event object, filled by the constructor and set to nil by the destructor.
constexpr const char* kRegistryKey = "SCRIPTEVENTINTERFACE";

using Row = ScriptEventInterface::EventRow;

// The messages scripts can see or send: HandleMessage ignores an id without a row, and PostEvent
// and SendEvent do nothing for one. The last column is a set of bits, tested against kHasArgument
// and the kData constants to decide which of the fields arg and data are carried over.
const std::vector<Row> kEvents = {
    {"EVENT_QUIT", EVENT_QUIT, 0},
    {"EVENT_RACE_ABOUT_TO_BEGIN", EVENT_RACE_ABOUT_TO_BEGIN, 0},
    {"EVENT_RACE_BEGIN", EVENT_RACE_BEGIN, 0},
    {"EVENT_MENU_BEGIN", EVENT_MENU_BEGIN, 0},
    {"EVENT_MENU_LOADED", EVENT_MENU_LOADED, 0},
    {"EVENT_MENU_MENUCONTEXT_DESTROYED", EVENT_MENU_MENUCONTEXT_DESTROYED, 0x20},
    {"EVENT_GAMEFLOW_RESET_TIMER_AFTER_ATTRACT", EVENT_GAMEFLOW_RESET_TIMER_AFTER_ATTRACT, 0},
    {"EVENT_MENU_ENTERMENU", EVENT_MENU_ENTERMENU, 8},
    {"EVENT_MENU_MENUENTERED", EVENT_MENU_MENUENTERED, 8},
    {"EVENT_MENU_TRIGGER", EVENT_MENU_TRIGGER, 0x20},
    {"EVENT_MENU_TRIGGER_REF", EVENT_MENU_TRIGGER_REF, 0x21},
    {"EVENT_MENU_MONEY_UPDATED", EVENT_MENU_MONEY_UPDATED, 0},
    {"EVENT_MENU_CONFIRMATIONDIALOG_EXIT", EVENT_MENU_CONFIRMATIONDIALOG_EXIT, 0x20},
    {"EVENT_MENU_MENUCAR_LOADED", EVENT_MENU_MENUCAR_LOADED, 0},
    {"EVENT_MENU_BACKGROUND_FADEOFF", EVENT_MENU_BACKGROUND_FADEOFF, 0},
    {"EVENT_MENU_BACKGROUND_LOADED", EVENT_MENU_BACKGROUND_LOADED, 0},
    {"EVENT_MENU_ATTRACT_END", EVENT_MENU_ATTRACT_END, 0},
    {"EVENT_MUSIC_PLAY_TITLE", EVENT_MUSIC_PLAY_TITLE, 0},
    {"EVENT_MUSIC_PLAY_INGAME", EVENT_MUSIC_PLAY_INGAME, 0},
    {"EVENT_MUSIC_STOP", EVENT_MUSIC_STOP, 0},
    {"EVENT_MUSIC_PAUSE", EVENT_MUSIC_PAUSE, 0},
    {"EVENT_MUSIC_UNPAUSE", EVENT_MUSIC_UNPAUSE, 0},
    {"EVENT_MUSIC_SHOWARTIST", EVENT_MUSIC_SHOWARTIST, 0},
    {"EVENT_MUSIC_TITLECHANGED", EVENT_MUSIC_TITLECHANGED, 0},
    {"EVENT_TOGGLE_FPS", EVENT_TOGGLE_FPS, 0},
    {"EVENT_TIMER", EVENT_TIMER, 0x21},
    {"EVENT_SCREENSHOT", EVENT_SCREENSHOT, 0},
    {"EVENT_SCREENSHOT_DONE", EVENT_SCREENSHOT_DONE, 0},
    {"EVENT_FIND_SESSIONS_COMPLETED", EVENT_FIND_SESSIONS_COMPLETED, 0},
    {"EVENT_SESSION_UPDATED", EVENT_SESSION_UPDATED, 0},
    {"EVENT_NETWORK_REQUEST_PLAYERUPDATE", EVENT_NETWORK_REQUEST_PLAYERUPDATE, 1},
    {"EVENT_NETWORK_CREATE_SESSION_RESULT", EVENT_NETWORK_CREATE_SESSION_RESULT, 1},
    {"EVENT_NETWORK_JOIN_RESULT", EVENT_NETWORK_JOIN_RESULT, 1},
    {"EVENT_NETWORK_HOST_MIGRATION_END", EVENT_NETWORK_HOST_MIGRATION_END, 0x20},
    {"EVENT_NETWORK_PLAYER_DISCONNECTED", EVENT_NETWORK_PLAYER_DISCONNECTED, 0x10},
    {"EVENT_NETWORK_PLAYER_JOINED", EVENT_NETWORK_PLAYER_JOINED, 0x10},
    {"EVENT_GAMESPY_ERROR", EVENT_GAMESPY_ERROR, 1},
    {"EVENT_GAMESPY_EMAIL_CHECKED", EVENT_GAMESPY_EMAIL_CHECKED, 1},
    {"EVENT_GAMESPY_CONNECTED", EVENT_GAMESPY_CONNECTED, 0},
    {"EVENT_GAMESPY_PROFILE_CREATED", EVENT_GAMESPY_PROFILE_CREATED, 0},
    {"EVENT_GAMESPY_USER_CREATED", EVENT_GAMESPY_USER_CREATED, 0},
    {"EVENT_GAMESPY_NICKS_RECEIVED", EVENT_GAMESPY_NICKS_RECEIVED, 0},
    {"EVENT_GAMESPY_UNIQUENICK_REGISTERED", EVENT_GAMESPY_UNIQUENICK_REGISTERED, 0},
    {"EVENT_FRIEND_REQUEST_COMPLETE", EVENT_FRIEND_REQUEST_COMPLETE, 1},
    {"EVENT_NETWORK_UNREADY_ACCEPTED", EVENT_NETWORK_UNREADY_ACCEPTED, 0},
    {"EVENT_SAVEFLOW_SAVEPLAYERPROFILE", EVENT_SAVEFLOW_SAVEPLAYERPROFILE, 0x20},
    {"EVENT_SAVEFLOW_LOADPLAYERPROFILE", EVENT_SAVEFLOW_LOADPLAYERPROFILE, 0x20},
    {"EVENT_SAVEFLOW_SAVEPLAYERPROFILE_END", EVENT_SAVEFLOW_SAVEPLAYERPROFILE_END, 0x20},
    {"EVENT_SAVEFLOW_LOADPLAYERPROFILE_END", EVENT_SAVEFLOW_LOADPLAYERPROFILE_END, 0x20},
    {"EVENT_SAVEFLOW_DEVICECHANGED", EVENT_SAVEFLOW_DEVICECHANGED, 0},
    {"EVENT_SAVEFLOW_DEVICEREMOVED", EVENT_SAVEFLOW_DEVICEREMOVED, 0},
    {"EVENT_SAVEFLOW_SAVEINFO_UPDATED", EVENT_SAVEFLOW_SAVEINFO_UPDATED, 0},
    {"EVENT_EDITOR_UPDATECARSETTINGS", EVENT_EDITOR_UPDATECARSETTINGS, 0},
};

// Masks for AddListener's second argument. A listener is called when its mask shares a bit with
// the message's category, so a script can add several of them together.
const std::pair<const char*, uint32_t> kCategories[] = {
    {"EVENTTYPE_GAMEFLOW", EVENTTYPE_GAMEFLOW}, {"EVENTTYPE_MENU", EVENTTYPE_MENU},
    {"EVENTTYPE_MISC", EVENTTYPE_MISC},         {"EVENTTYPE_SOUND", EVENTTYPE_SOUND},
    {"EVENTTYPE_NETWORK", EVENTTYPE_NETWORK},   {"EVENTTYPE_SAVEFLOW", EVENTTYPE_SAVEFLOW},
    {"EVENTTYPE_ALL", ScriptEventInterface::kAllCategories},
};

// Scripts call these with a colon, so stack slot 1 is the Event object and the script's own
// arguments start at slot 2. kScriptListEnd must stay last.
ScriptRegistration g_eventMethods[] = {
    ScriptMethod<&ScriptEventInterface::AddListener>("AddListener"),
    ScriptMethod<&ScriptEventInterface::RemoveListener>("RemoveListener"),
    ScriptMethod<&ScriptEventInterface::AddTimer>("AddTimer"),
    ScriptMethod<&ScriptEventInterface::ResetTimer>("ResetTimer"),
    ScriptMethod<&ScriptEventInterface::RemoveTimer>("RemoveTimer"),
    ScriptMethod<&ScriptEventInterface::PostEvent>("PostEvent"),
    ScriptMethod<&ScriptEventInterface::SendEvent>("SendEvent"),
    kScriptListEnd,
};

// lua_tonumber gives 0 for a missing or non-numeric argument, so a bad argument raises no error
// here.
int ArgInt(lua_State* L, int index) { return ScriptNumberToInt(lua_tonumber(L, index)); }

}  // namespace

// Returns a pointer that stays valid until the program ends: a std::set does not move its strings
// when others are inserted. Equal texts share one entry, so repeated sends of a text cost no
// further memory. The text must not be null.
const char* KeepMessageText(const char* text) {
  static std::set<std::string> texts;
  return texts.insert(text).first->c_str();
}

const std::vector<Row>& ScriptEventInterface::Events() { return kEvents; }

// Exact, case-sensitive match; null for an unknown name.
const Row* ScriptEventInterface::FindEventByName(const char* name) {
  for (const Row& row : kEvents)
    if (std::strcmp(row.name, name) == 0) return &row;
  return nullptr;
}

const Row* ScriptEventInterface::FindEventById(int32_t id) {
  for (const Row& row : kEvents)
    if (row.id == id) return &row;
  return nullptr;
}

ScriptEventInterface::ScriptEventInterface(lua_State* L, MessageQueue& queue) : L_(L), queue_(queue) {
  int top = lua_gettop(L);
  // The class is registered and its one object pushed, then the constants are set as fields of
  // that object, so scripts read them as Event.EVENT_QUIT or Event.EVENTTYPE_MENU.
  RegisterScriptClass<ScriptEventInterface>(L, "ScriptEventInterface", {g_eventMethods},
                                            {.objectVariables = true, .deleteOnCollect = false});
  PushScriptObject(L, this);
  int event = lua_gettop(L);
  for (const Row& row : kEvents) {
    lua_pushnumber(L, lua_Number(row.id));
    lua_setfield(L, event, row.name);
  }
  for (const auto& [name, mask] : kCategories) {
    lua_pushnumber(L, lua_Number(mask));
    lua_setfield(L, event, name);
  }
  // The table gets two holders: luaL_ref pops the copy and anchors it in the registry, then
  // lua_setfield pops the original into Event.EVENTLISTENERS. The C++ side goes by the registry
  // reference, so it still finds the table if a script overwrites the field.
  lua_newtable(L);
  lua_pushvalue(L, -1);
  tableRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_setfield(L, event, "EVENTLISTENERS");
  lua_pushvalue(L, event);
  lua_setfield(L, LUA_REGISTRYINDEX, kRegistryKey);
  lua_pushvalue(L, event);
  lua_setglobal(L, "Event");
  lua_settop(L, top);
  queue_.AddListener(&Dispatch, kQueueMask, this);
  // Room for the full limits is taken up front, so adding records up to those limits, even from a
  // script called by HandleMessage, does not move the vectors' storage.
  listeners_.reserve(kMaxListeners);
  timers_.reserve(kMaxTimers);
  deferredListeners_.reserve(kMaxDeferred);
  deferredTimers_.reserve(kMaxDeferred);
}

// The queue is detached first, so that it holds no pointer to this object once the Lua side is
// taken down.
ScriptEventInterface::~ScriptEventInterface() {
  queue_.RemoveListener(&Dispatch);
  for (const TimerRecord& timer : timers_)
    if (!(timer.oneShot && timer.firing)) queue_.RemoveTimer(timer.queueTimer);
  lua_pushnil(L_);
  lua_setfield(L_, LUA_REGISTRYINDEX, kRegistryKey);
  lua_pushnil(L_);
  lua_setglobal(L_, "Event");
  // The functions and objects go with the table that keeps them.
  luaL_unref(L_, LUA_REGISTRYINDEX, tableRef_);
}

// Stores the value at the index in the listener table and returns its key, leaving the stack as it
// was. The value is copied before anything else is pushed, so a relative index works too. A nil
// value gives LUA_REFNIL and takes no slot.
int ScriptEventInterface::Reference(int index) {
  lua_pushvalue(L_, index);
  PushReference(LUA_NOREF);  // the table
  // Puts the table below the copy, because luaL_ref takes the value from the top of the stack.
  lua_insert(L_, -2);
  int ref = luaL_ref(L_, -2);
  lua_pop(L_, 1);
  return ref;
}

// Frees the key for reuse by a later Reference, so a record must not be called through it
// afterwards.
void ScriptEventInterface::Unreference(int ref) {
  if (ref == LUA_NOREF || ref == LUA_REFNIL) return;
  PushReference(LUA_NOREF);
  luaL_unref(L_, -1, ref);
  lua_pop(L_, 1);
}

// Pushes EVENTLISTENERS[ref], or the table itself for LUA_NOREF.
void ScriptEventInterface::PushReference(int ref) {
  lua_rawgeti(L_, LUA_REGISTRYINDEX, tableRef_);
  if (ref == LUA_NOREF) return;
  lua_rawgeti(L_, -1, ref);
  // Drops the table from under the value, so that exactly one slot is pushed either way.
  lua_remove(L_, -2);
}

// Gives a position that holds only until the next removal, since erasing a record shifts those
// behind it. Keep the id and look it up again; -1 means there is no such listener.
int ScriptEventInterface::FindListener(int id) const {
  for (size_t i = 0; i < listeners_.size(); ++i)
    if (listeners_[i].id == id) return int(i);
  return -1;
}

int ScriptEventInterface::FindTimer(int32_t queueTimer) const {
  for (size_t i = 0; i < timers_.size(); ++i)
    if (timers_[i].queueTimer == queueTimer) return int(i);
  return -1;
}

// Event:AddListener(function, mask, [object]) -> listener id
int ScriptEventInterface::AddListener(lua_State* L) {
  if (ListenerCount() >= kMaxListeners) return luaL_error(L, "Event.AddListener: no room for more than %d listeners", kMaxListeners);
  // Fixes the layout: function at 2, mask at 3, object at 4. Missing arguments become nil and
  // extra ones are dropped.
  lua_settop(L, 4);
  ListenerRecord record{nextListenerId_, LUA_NOREF, LUA_NOREF, uint32_t(ArgInt(L, 3)), "?(0)"};
  if (lua_isfunction(L, 2)) {
    lua_Debug ar;
    lua_pushvalue(L, 2);
    if (lua_getinfo(L, ">S", &ar)) {
      char text[LUA_IDSIZE + 16];
      std::snprintf(text, sizeof text, "%s(%d)", ar.short_src, ar.linedefined);
      record.description = text;
    }
  }
  record.function = Reference(2);
  // Without an object the reference stays LUA_NOREF, which tells CallScript to pass the event
  // alone.
  if (!lua_isnil(L, 4)) record.object = Reference(4);
  listeners_.push_back(std::move(record));
  // Listener ids only count up, so an id kept after its listener is gone does not come to mean a
  // newer one.
  lua_pushnumber(L, lua_Number(nextListenerId_++));
  return 1;
}

// An unknown id is ignored. During handling the id is only noted, because erasing at once would
// make the loop in HandleMessage skip a listener: with A, B, C and A removed at i = 0, B moves to
// 0 and i = 1 finds C. Until the removal is carried out the listener can still be called.
int ScriptEventInterface::RemoveListener(lua_State* L) {
  int id = ArgInt(L, 2);
  int index = FindListener(id);
  if (index < 0) return 0;
  if (dispatching_ == 0) {
    RemoveListenerRecord(index);
  } else if (std::find(deferredListeners_.begin(), deferredListeners_.end(), id) == deferredListeners_.end()) {
    if (int(deferredListeners_.size()) >= kMaxDeferred)
      return luaL_error(L, "Event.RemoveListener: no room for more than %d removals while an event is handled", kMaxDeferred);
    deferredListeners_.push_back(id);
  }
  return 0;
}

// Event:AddTimer(function, period ms, [object], [one-shot], [global]) -> timer id
int ScriptEventInterface::AddTimer(lua_State* L) {
  if (TimerCount() >= kMaxTimers) return luaL_error(L, "Event.AddTimer: no room for more than %d timers", kMaxTimers);
  lua_settop(L, 6);
  bool oneShot = ScriptValue(L, 5).ToBool();
  bool global = ScriptValue(L, 6).ToBool();
  // The queue's timer comes first: if it has none left, the error is raised before any reference
  // is stored. Its id also serves as the script's timer id and arrives as the argument of
  // EVENT_TIMER.
  int32_t id = queue_.AddTimer(&Dispatch, ArgInt(L, 3), this, oneShot, false);
  if (id == 0)
    return luaL_error(L, "Event.AddTimer: all %d timers of the message queue are taken", MessageQueue::kMaxTimers);
  // A timer not marked global is tied to the menu context active now, and HandleMessage removes it
  // when that context is destroyed. kNone exempts a global one.
  TimerRecord record{LUA_NOREF, LUA_NOREF, global ? MenuContexts::kNone : MenuContexts::ActiveId(), id, oneShot, false};
  record.function = Reference(2);
  if (!lua_isnil(L, 4)) record.object = Reference(4);
  timers_.push_back(record);
  lua_pushnumber(L, lua_Number(id));
  return 1;
}

// Only timers made through AddTimer are found, so a script cannot reset one that belongs to other
// users of the queue.
int ScriptEventInterface::ResetTimer(lua_State* L) {
  int index = FindTimer(ArgInt(L, 2));
  if (index >= 0) queue_.ResetTimer(timers_[size_t(index)].queueTimer);
  return 0;
}

int ScriptEventInterface::RemoveTimer(lua_State* L) {
  if (!RemoveOrDeferTimer(ArgInt(L, 2)))
    return luaL_error(L, "Event.RemoveTimer: no room for more than %d removals while an event is handled", kMaxDeferred);
  return 0;
}

// False only when the timer has to wait and the list of waiting removals is full. An unknown
// timer, or one already waiting, counts as done, so repeated calls take up no more room.
bool ScriptEventInterface::RemoveOrDeferTimer(int32_t queueTimer) {
  int index = FindTimer(queueTimer);
  if (index < 0) return true;
  if (dispatching_ == 0) {
    RemoveTimerRecord(index);
    return true;
  }
  if (std::find(deferredTimers_.begin(), deferredTimers_.end(), queueTimer) != deferredTimers_.end()) return true;
  if (int(deferredTimers_.size()) >= kMaxDeferred) return false;
  deferredTimers_.push_back(queueTimer);
  return true;
}

// The references are released before the erase, after which the record would name the next
// listener.
void ScriptEventInterface::RemoveListenerRecord(int index) {
  ListenerRecord& record = listeners_[size_t(index)];
  Unreference(record.function);
  Unreference(record.object);
  listeners_.erase(listeners_.begin() + index);
}

void ScriptEventInterface::RemoveTimerRecord(int index) {
  TimerRecord& record = timers_[size_t(index)];
  Unreference(record.function);
  Unreference(record.object);
  // A one-shot timer that has just fired is the queue's to remove.
  if (!(record.oneShot && record.firing)) queue_.RemoveTimer(record.queueTimer);
  timers_.erase(timers_.begin() + index);
}

// Raises a Lua error unless the argument is a table; a table whose id matches no row is dropped
// silently.
int ScriptEventInterface::PostEvent(lua_State* L) {
  luaL_checktype(L, 2, LUA_TTABLE);
  Message message = ReadEventTable(L, 2);
  if (message.id != 0) queue_.Post(message, false);
  return 0;
}

int ScriptEventInterface::SendEvent(lua_State* L) {
  luaL_checktype(L, 2, LUA_TTABLE);
  Message message = ReadEventTable(L, 2);
  if (message.id != 0) queue_.Send(message);
  return 0;
}

// Only id, arg and data are taken from the table; category and player keep the values set here
// whatever the script wrote. For an unknown event the id stays as Message initialises it, which
// the callers compare with 0.
Message ScriptEventInterface::ReadEventTable(lua_State* L, int index) const {
  Message message;
  message.category = 0;
  message.argument = 0;
  message.player = Message::kCurrentPlayer;
  ScriptValue table(L, index);
  ScriptValue id = table.GetField("id");
  // The id may be a name or a number, so "EVENT_QUIT" and Event.EVENT_QUIT mean the same event.
  // lua_type is used because lua_isstring would accept numbers as well and send them to the search
  // by name.
  const Row* row = lua_type(L, id.Index()) == LUA_TSTRING ? FindEventByName(lua_tostring(L, id.Index()))
                                                          : FindEventById(id.ToInt());
  id.RestoreTop();
  lua_pop(L, 1);
  if (!row) return message;
  message.id = row->id;
  if (row->flags & kHasArgument) message.argument = table.GetInt("arg");
  // At most one kind of data is read, the first whose bit is set.
  if (row->flags & kDataInt) {
    message.data = MessageData::Int(table.GetInt("data"));
  } else if (row->flags & kDataFloat) {
    message.data = MessageData::Float(table.GetFloat("data"));
  } else if (row->flags & kDataText) {
    // The queue may hold the message past the life of the script's string.
    if (const char* text = table.GetString("data")) message.data = MessageData::Pointer(KeepMessageText(text));
  }
  return message;
}

// The queue calls a plain function; user is the this pointer given when the listener and the
// timers were added.
void ScriptEventInterface::Dispatch(const Message& message, void* user) {
  static_cast<ScriptEventInterface*>(user)->HandleMessage(message);
}

// Leaves the new table on top of the stack. The field arg is there only if the row has it, and
// data is left out when the row carries none or its text pointer is null.
void ScriptEventInterface::PushEventTable(const Message& message, const Row& row) {
  lua_newtable(L_);
  lua_pushnumber(L_, lua_Number(message.id));
  lua_setfield(L_, -2, "id");
  lua_pushnumber(L_, lua_Number(message.category));
  lua_setfield(L_, -2, "type");
  if (row.flags & kHasArgument) {
    lua_pushnumber(L_, lua_Number(message.argument));
    lua_setfield(L_, -2, "arg");
  }
  if (row.flags & kDataInt) {
    lua_pushnumber(L_, lua_Number(message.data.AsInt()));
  } else if (row.flags & kDataFloat) {
    lua_pushnumber(L_, lua_Number(message.data.AsFloat()));
  } else if ((row.flags & kDataText) && message.data.AsText()) {
    lua_pushstring(L_, message.data.AsText());
  } else if ((row.flags & kDataWideText) && message.data.AsWideText()) {
    PushScriptWString(L_, message.data.AsWideText());
  } else {
    return;
  }
  lua_setfield(L_, -2, "data");
}

// function(object, event), or function(event) without an object; errors
// are the script's own and are dropped.
void ScriptEventInterface::CallScript(int function, int object, int eventTable) {
  // eventTable must be an absolute index, as the function and object are pushed before it is used.
  int top = lua_gettop(L_);
  lua_checkstack(L_, 4);
  PushReference(function);
  int args = 1;
  if (object != LUA_NOREF) {
    PushReference(object);
    ++args;
  }
  lua_pushvalue(L_, eventTable);
  // No message handler is passed, so a failing function leaves only its error message, which
  // lua_settop removes, and the remaining listeners still get their turn.
  lua_pcall(L_, args, 0, 0);
  lua_settop(L_, top);
}

// EVENT_TIMER goes only to the timer named by its argument; other messages go to the listeners
// whose mask fits. One event table serves all of them, so a change made by one listener is seen by
// the next.
void ScriptEventInterface::HandleMessage(const Message& message) {
  const Row* row = FindEventById(message.id);
  if (!row) return;
  int top = lua_gettop(L_);
  // With the global Event gone, no script is called.
  lua_getglobal(L_, "Event");
  bool bound = !lua_isnil(L_, -1);
  lua_settop(L_, top);
  if (!bound) return;

  PushEventTable(message, *row);
  int eventTable = lua_gettop(L_);
  // Counts nested handling, since a called script may cause another message to be handled. Only
  // the outermost level clears the lists; an inner one would lose removals the outer still owes.
  if (dispatching_++ == 0) {
    deferredListeners_.clear();
    deferredTimers_.clear();
  }
  if (message.id != EVENT_TIMER) {
    // The count is read anew at every step: a listener added by a listener
    // is called for this message too. Removals wait for the end.
    for (size_t i = 0; i < listeners_.size(); ++i) {
      const ListenerRecord& record = listeners_[i];
      if (record.mask & message.category) CallScript(record.function, record.object, eventTable);
    }
  } else if (int index = FindTimer(message.argument); index >= 0) {
    // A copy, because handling a nested timer message can erase a one-shot record at once and
    // shift the others.
    TimerRecord record = timers_[size_t(index)];
    CallScript(record.function, record.object, eventTable);
    // Looked up again: the function may have added or removed timers.
    index = FindTimer(record.queueTimer);
    if (index >= 0 && record.oneShot) {
      // Marks the timer as fired so that RemoveTimerRecord leaves the queue's side to the queue.
      timers_[size_t(index)].firing = true;
      RemoveTimerRecord(index);
    }
  }
  lua_settop(L_, top);
  FinishDispatch();
  // Runs after FinishDispatch, so at the outermost level the timers go at once, and inside another
  // message they wait for its end. The ids are collected first because removing a timer erases
  // from the vector being walked.
  if (message.id == EVENT_MENU_MENUCONTEXT_DESTROYED) {
    // The timers of the destroyed menu context die with it.
    std::vector<int32_t> dying;
    for (const TimerRecord& timer : timers_)
      if (timer.menuContext != MenuContexts::kNone && timer.menuContext == message.argument)
        dying.push_back(timer.queueTimer);
    for (int32_t id : dying) RemoveOrDeferTimer(id);
  }
}

// Carries out the waiting removals once the outermost message is done. Each id is looked up
// afresh, since every removal shifts positions and a one-shot timer may have gone already after
// firing.
void ScriptEventInterface::FinishDispatch() {
  if (--dispatching_ > 0) return;
  for (int id : deferredListeners_)
    if (int index = FindListener(id); index >= 0) RemoveListenerRecord(index);
  for (int32_t id : deferredTimers_)
    if (int index = FindTimer(id); index >= 0) RemoveTimerRecord(index);
  deferredListeners_.clear();
  deferredTimers_.clear();
}

}  // namespace vv
