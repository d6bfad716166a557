#include "script/FSM.h"

#include <cinttypes>
#include <cstdio>

#include "core/PtrArray.h"
#include "script/ScriptErrorHandler.h"
#include "script/ScriptValue.h"

namespace vv {

namespace {

constexpr const char* kStateLists = "__FSM";

// The machines of the current host state, in creation order.
PtrArray<FSM>& Live() {
  static PtrArray<FSM> live;
  return live;
}

// Machine updates in progress: a machine must not be deleted under its own
// callbacks, so FSMRemoveAll only marks the machines while this is set.
int g_updating = 0;

// The main thread of the state the class was registered in: machines made
// inside a coroutine must not keep the coroutine, which may die first.
lua_State* g_mainState = nullptr;

lua_State* MainThreadOf(lua_State* L) {
  bool isMain = lua_pushthread(L) == 1;
  lua_pop(L, 1);
  return isMain || !g_mainState ? L : g_mainState;
}

ScriptRegistration g_fsmMethods[] = {
    ScriptMethod<&FSM::ScriptUpdate>("Update"),
    ScriptMethod<&FSM::Reset>("Reset"),
    ScriptMethod<&FSM::AddState>("AddState"),
    ScriptMethod<&FSM::RemoveState>("RemoveState"),
    ScriptMethod<&FSM::RemoveAll>("RemoveAll"),
    ScriptMethod<&FSM::Remove>("Remove"),
    kScriptListEnd,
};

}  // namespace

void FSM::Register(lua_State* L) {
  RegisterScriptClass<FSM>(L, "FSM", {g_fsmMethods}, {.objectVariables = true, .constructor = Construct});
  lua_register(L, "FSMRemoveAll", RemoveAllMachines);
  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kStateLists);
  DeleteDiscardedMachines();
  g_mainState = L;
}

void FSM::DeleteDiscardedMachines() {
  PtrArray<FSM> machines(std::move(Live()));
  for (FSM* machine : machines) {
    machine->removedByAll_ = true;  // their state is gone: touch nothing in it
    delete machine;
  }
  g_mainState = nullptr;
}

FSM::FSM(lua_State* L) : state_(MainThreadOf(L)) {
  L = state_;
  ScriptClassDescriptor<FSM>().deleteOnCollect = false;
  std::snprintf(id_, sizeof id_, "%" PRIxPTR, reinterpret_cast<uintptr_t>(this));
  lua_getfield(L, LUA_REGISTRYINDEX, kStateLists);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kStateLists);
  }
  lua_newtable(L);
  lua_setfield(L, -2, id_);
  lua_pop(L, 1);
  Live().Push(this);
}

FSM::~FSM() {
  // Only the machines of the current state are in the live list; the
  // others belong to a state whose memory is gone and touch nothing.
  if (removedByAll_ || !Live().Remove(this)) return;
  lua_getfield(state_, LUA_REGISTRYINDEX, kStateLists);
  if (lua_istable(state_, -1)) {
    lua_pushnil(state_);
    lua_setfield(state_, -2, id_);
  }
  lua_pop(state_, 1);
}

int FSM::Construct(lua_State* L) {
  FSM* machine = new FSM(L);
  ScriptValue::NewPointerUserData(L, static_cast<ClassBind*>(machine));
  BindNewObject(L, ScriptClassDescriptor<FSM>(), machine);
  return 1;
}

int FSM::RemoveAllMachines(lua_State* L) {
  lua_pushnil(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kStateLists);
  PtrArray<FSM>& live = Live();
  if (g_updating) {
    for (FSM* machine : live) machine->removeRequested_ = true;
    return 0;
  }
  PtrArray<FSM> machines(std::move(live));
  for (FSM* machine : machines) {
    machine->removedByAll_ = true;
    delete machine;
  }
  return 0;
}

void FSM::UpdateAll(float seconds) {
  PtrArray<FSM>& live = Live();
  for (size_t i = 0; i < live.Count();) {
    FSM* machine = live[i];
    if (machine->removeRequested_) {
      delete machine;  // takes itself out of the list
      continue;
    }
    machine->Update(seconds);
    ++i;
  }
}

size_t FSM::LiveCount() { return Live().Count(); }

bool FSM::PushStateList(lua_State* L, bool create) {
  lua_getfield(L, LUA_REGISTRYINDEX, kStateLists);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    if (!create) {
      lua_pushnil(L);
      return false;
    }
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kStateLists);
  }
  lua_getfield(L, -1, id_);
  if (!lua_istable(L, -1) && create) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, id_);
  }
  lua_remove(L, -2);
  return lua_istable(L, -1);
}

bool FSM::CallState(lua_State* L, int state, const char* field, float time) {
  // A hole left by RemoveState has no callbacks.
  if (!lua_istable(L, state)) return false;
  int top = lua_gettop(L);
  lua_pushcfunction(L, ScriptErrorHandler);
  lua_getfield(L, state, field);
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    return false;
  }
  lua_pushvalue(L, state);
  lua_pushnumber(L, time);
  // A script error ends the game in the handler; what comes back is a
  // memory error, passed on to the caller (out of the running update).
  if (lua_pcall(L, 2, 1, top + 1) != 0) {
    --g_updating;
    lua_error(L);
  }
  bool result = ScriptValue(L, -1).ToBool();
  lua_settop(L, top);
  return result;
}

void FSM::Update(float seconds) { UpdateOn(state_, seconds); }

int FSM::ScriptUpdate(lua_State* L) {
  UpdateOn(L, float(luaL_checknumber(L, 2)));
  return 0;
}

void FSM::UpdateOn(lua_State* L, float seconds) {
  int top = lua_gettop(L);
  if (!PushStateList(L, false)) {
    lua_settop(L, top);
    return;
  }
  int list = lua_gettop(L);
  int n = int(lua_objlen(L, list));
  if (n == 0) {
    lua_settop(L, top);
    return;
  }
  ++g_updating;
  if (enterPending_) current_ = 1;
  if (current_ > n) current_ = n;
  if (current_ < 1) current_ = 1;
  lua_rawgeti(L, list, current_);
  int state = lua_gettop(L);
  if (enterPending_) {
    CallState(L, state, "Enter", runTime_);
    enterPending_ = false;
  }
  tickTime_ += seconds;
  runTime_ += seconds;

  float interval = 0;
  if (lua_istable(L, state)) {
    lua_getfield(L, state, "Interval");
    interval = lua_tonumber(L, -1);
    lua_pop(L, 1);
  }
  if (interval < tickTime_) {
    int next = 0;
    if (current_ < n) {
      lua_rawgeti(L, list, current_ + 1);
      if (CallState(L, lua_gettop(L), "EnterCondition", runTime_)) next = current_ + 1;
      lua_pop(L, 1);
    }
    // The first state has none before it: a machine whose first state
    // wants to exit stays in it.
    if (next == 0 && CallState(L, state, "ExitCondition", runTime_) && current_ > 1) next = current_ - 1;
    if (next != 0 && next != current_) {
      CallState(L, state, "Exit", runTime_);
      lua_rawgeti(L, list, next);
      CallState(L, lua_gettop(L), "Enter", runTime_);
      current_ = next;
    } else {
      CallState(L, state, "Update", tickTime_);
    }
    tickTime_ = 0;
  }
  --g_updating;
  lua_settop(L, top);
}

void FSM::Reset() {
  tickTime_ = 0;
  runTime_ = 0;
  current_ = 1;
  enterPending_ = true;
}

int FSM::AddState(lua_State* L) {
  luaL_checktype(L, 2, LUA_TTABLE);
  PushStateList(L, true);
  int index = int(lua_objlen(L, -1)) + 1;
  lua_pushvalue(L, 2);
  lua_rawseti(L, -2, index);
  lua_pop(L, 1);
  lua_pushnumber(L, lua_Number(index));
  return 1;
}

void FSM::RemoveState(int index) {
  if (PushStateList(state_, false)) {
    lua_pushnil(state_);
    lua_rawseti(state_, -2, index);
  }
  // Later states keep their indices, so the current index stays too and
  // names the same state.
  lua_pop(state_, 1);
}

void FSM::RemoveAll() {
  if (PushStateList(state_, false)) {
    lua_pop(state_, 1);
    lua_getfield(state_, LUA_REGISTRYINDEX, kStateLists);
    lua_newtable(state_);
    lua_setfield(state_, -2, id_);
  }
  lua_pop(state_, 1);
}

}  // namespace vv
