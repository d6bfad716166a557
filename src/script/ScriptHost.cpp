#include "script/ScriptHost.h"

#include <cmath>
#include <cstdio>

#include "core/File.h"
#include "script/ClassBind.h"
#include "script/FSM.h"
#include "script/LuaClass.h"
#include "script/PropertyDbBinding.h"
#include "script/ScriptBudget.h"
#include "script/ScriptErrorHandler.h"
#include "script/ScriptHeap.h"
#include "script/ScriptValue.h"

namespace vv {

namespace {

unsigned g_nextId = 0;

constexpr const char* kHostThreads = "_hostthreads";

// --- the host object's class ------------------------------------------------

int HostLog(lua_State*) { return 0; }

// Hands a coroutine's error to the caller.
[[noreturn]] void RaiseThreadError(lua_State* L, lua_State* thread) {
  lua_xmove(thread, L, 1);
  lua_error(L);
  __builtin_unreachable();
}

// After a resume: a thread that finished or failed is dropped (unless its
// name was given to another thread meanwhile) and a failure is raised in
// the caller. The thread is at index `thread` of L, its name at `name` and
// the threads table at `threads`.
void SettleThread(lua_State* L, int threads, int name, int thread, int status) {
  lua_State* co = lua_tothread(L, thread);
  if (status == LUA_YIELD) {
    lua_settop(co, 0);
    return;
  }
  lua_pushvalue(L, name);
  lua_rawget(L, threads);
  bool stillNamed = lua_rawequal(L, -1, thread);
  lua_pop(L, 1);
  if (stillNamed) {
    lua_pushvalue(L, name);
    lua_pushnil(L);
    lua_rawset(L, threads);
  }
  if (status != 0) RaiseThreadError(L, co);
}

void PushThreads(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kHostThreads);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kHostThreads);
  }
}

// host:CreateThread(name, function): a coroutine kept under the name (in
// place of any other of that name) and started at once with the argument
// true.
int HostCreateThread(lua_State* L) {
  luaL_checkstring(L, 2);
  luaL_checktype(L, 3, LUA_TFUNCTION);
  lua_settop(L, 3);
  PushThreads(L);                      // 4
  lua_State* co = lua_newthread(L);    // 5
  lua_pushvalue(L, 2);
  lua_pushvalue(L, 5);
  lua_rawset(L, 4);
  lua_pushvalue(L, 3);
  lua_xmove(L, co, 1);
  lua_pushboolean(co, 1);
  SettleThread(L, 4, 2, 5, lua_resume(co, 1));
  return 0;
}

// host:DestroyThread(name)
int HostDestroyThread(lua_State* L) {
  luaL_checkstring(L, 2);
  lua_settop(L, 2);
  PushThreads(L);
  lua_pushvalue(L, 2);
  lua_pushnil(L);
  lua_rawset(L, -3);
  return 0;
}

// host:RunThreads(): resumes every suspended thread once. The names are
// taken first, so threads may create or destroy threads while they run.
int HostRunThreads(lua_State* L) {
  lua_settop(L, 1);
  PushThreads(L);  // 2
  lua_newtable(L);  // 3: the names
  int count = 0;
  for (lua_pushnil(L); lua_next(L, 2); lua_pop(L, 1)) {
    lua_pushvalue(L, -2);
    lua_rawseti(L, 3, ++count);
  }
  for (int i = 1; i <= count; ++i) {
    lua_settop(L, 3);
    lua_rawgeti(L, 3, i);  // 4: name
    lua_pushvalue(L, 4);
    lua_rawget(L, 2);      // 5: thread
    lua_State* co = lua_tothread(L, 5);
    // Destroyed meanwhile, or the thread that is running this call.
    if (!co || lua_status(co) != LUA_YIELD) continue;
    SettleThread(L, 2, 4, 5, lua_resume(co, 0));
  }
  return 0;
}

ScriptRegistration g_hostMethods[] = {
    {"LOG", HostLog, 0},
    {"CreateThread", HostCreateThread, 0},
    {"DestroyThread", HostDestroyThread, 0},
    {"RunThreads", HostRunThreads, 0},
    kScriptListEnd,
};

// Class-wide variables (metatable field __luavars) first, then the methods.
int HostIndex(lua_State* L) {
  if (lua_getmetatable(L, 1)) {
    lua_getfield(L, -1, kScriptVariablesTable);
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, 2);
      lua_rawget(L, -2);
      if (!lua_isnil(L, -1)) return 1;
    }
  }
  ScriptRegistration* lists[] = {g_hostMethods};
  return ClassBind::PushMethod(luaL_checkstring(L, 2), lists, L, 1);
}

// --- global helpers ---------------------------------------------------------

int DebugLog(lua_State*) { return 0; }

// getref(n): registry[n], n rounded to the nearest integer.
int GetRef(lua_State* L) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, ScriptNumberToInt(std::floor(luaL_checknumber(L, 1) + 0.5f)));
  return 1;
}

// getid(): "0", "1", ... "a", ... in hexadecimal; restarts with every Init.
int GetId(lua_State* L) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", g_nextId++);
  lua_pushstring(L, text);
  return 1;
}

int Exists(lua_State* L) {
  if (FileExists(luaL_checkstring(L, 1), 0))
    lua_pushboolean(L, 1);
  else
    lua_pushnil(L);
  return 1;
}

const ScriptRegistration kHostGlobals[] = {
    {"DEBUGLOG", DebugLog, 0},
    {"getref", GetRef, 0},
    {"getid", GetId, 0},
    {"exists", Exists, 0},
    kScriptListEnd,
};

}  // namespace

lua_State* ScriptHostBindingState() {
  ScriptHost* host = ScriptHost::Instance();
  return host && host->IsInitialised() ? host->State() : nullptr;
}

ScriptHost::~ScriptHost() {
  CloseState();
  initialised_ = false;
}

void ScriptHost::BindHost(lua_State* L) {
  LuaClass::Register(HostIndex, L, "host", nullptr, nullptr, ClassBind::SetClassVariable);
  ScriptValue::NewPointerUserData(L, this);
  LuaClass::SetMetatable("host", L, -1);
  ClassBind::CacheObject(L, -1, this);
  luaL_getmetatable(L, "host");
  lua_newtable(L);
  lua_setfield(L, -2, kScriptVariablesTable);
  lua_pop(L, 1);
  lua_setglobal(L, "host");
}

bool ScriptHost::Init() {
  g_nextId = 0;
  GetScriptHeap().SetLocked(false);
  if (state_) state_->Abandon();
  state_ = std::make_unique<ScriptState>("unnamed");
  lua_State* L = state_->State();
  int top = lua_gettop(L);

  lua_pushboolean(L, 1);
  lua_setfield(L, LUA_REGISTRYINDEX, "SCRIPTHOST");
  for (const char* table : {kClassBindTable, kScriptVariablesTable, kClassBindCppTable, kHostThreads}) {
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, table);
  }
  BindHost(L);
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  SetScriptFunctions(L, kHostGlobals);
  lua_pop(L, 1);

  loadFailed_ = false;
  FSM::Register(L);
  RunBuffer(kScriptPrelude, kScriptPreludeSize, "ScriptHost");
  lua_gc(L, LUA_GCCOLLECT, 0);
  PropertyDbBinding::Open(L);

  ready_ = !loadFailed_;
  initialised_ = true;
  for (const auto& [registration, user] : registrations_) {
    registration(L, user);
    lua_settop(L, top);
  }
  lua_settop(L, top);
  return ready_;
}

void ScriptHost::AddRegistration(Registration registration, void* user) {
  for (auto& entry : registrations_)
    if (entry.first == registration) {
      entry.second = user;
      return;
    }
  registrations_.emplace_back(registration, user);
  if (initialised_ && state_) {
    lua_State* L = state_->State();
    const int top = lua_gettop(L);
    registration(L, user);
    lua_settop(L, top);
  }
}

void ScriptHost::RemoveRegistration(Registration registration) {
  std::erase_if(registrations_, [registration](const auto& entry) { return entry.first == registration; });
}

bool ScriptHost::Restart() {
  // Closing the old state first lets its finalisers delete the objects
  // scripts own; wiping alone would leak them.
  CloseState();
  GetScriptHeap().Init(kScriptHeapSize);
  return Init();
}

void ScriptHost::CloseState() {
  // Closing the state collects the bound objects; they must not reach back
  // into the state that is being closed.
  bool initialised = initialised_;
  initialised_ = false;
  FSM::DeleteDiscardedMachines();
  state_.reset();
  initialised_ = initialised;
}

int ScriptHost::RunLoaded(int top, int status) {
  lua_State* L = state_->State();
  if (status != kScriptOk) {
    loadFailed_ = true;
  } else {
    status = lua_pcall(L, 0, 0, top + 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
  }
  lua_settop(L, top);
  return status;
}

int ScriptHost::RunFile(const char* fileName) {
  lua_State* L = state_->State();
  DataScriptBudget budget(L, fileName);
  int top = lua_gettop(L);
  lua_pushcfunction(L, ScriptErrorHandler);
  loadFailed_ = false;
  const int status = RunLoaded(top, state_->LoadFile(fileName, 0));
  budget.Check();
  return status;
}

int ScriptHost::RunBuffer(const void* buffer, size_t size, const char* chunkName) {
  lua_State* L = state_->State();
  int top = lua_gettop(L);
  lua_pushcfunction(L, ScriptErrorHandler);
  loadFailed_ = false;
  return RunLoaded(top, state_->LoadBuffer(buffer, size, chunkName));
}

}  // namespace vv
