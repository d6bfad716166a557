#include "script/ScriptState.h"

#include <cmath>
#include <cstdio>

#include "core/FatalError.h"
#include "core/File.h"
#include "script/ScriptBudget.h"
#include "script/ScriptErrorHandler.h"
#include "script/ScriptHeap.h"
#include "script/ScriptMath.h"
#include "script/ScriptRegistration.h"
#include "script/ScriptValue.h"
#include "script/ScriptWideString.h"

namespace vv {

ScriptLoadHook g_scriptLoadHook;

namespace {

constexpr size_t kReadBlockSize = 512;
constexpr size_t kMaxBlock = 0xFFFFFFFC;

// The loader reads a chunk in blocks of at most 512 bytes; each block is
// shown to the load hook. An empty block ends the chunk.
const char* HandOver(const char* block, size_t n, size_t* size) {
  if (g_scriptLoadHook.callback) g_scriptLoadHook.callback(block, n, g_scriptLoadHook.user);
  *size = n;
  return n ? block : nullptr;
}

struct BufferReader {
  const char* next;
  size_t left;
};

const char* ReadBufferBlock(lua_State*, void* data, size_t* size) {
  auto* reader = static_cast<BufferReader*>(data);
  size_t n = reader->left < kReadBlockSize ? reader->left : kReadBlockSize;
  const char* block = reader->next;
  reader->next += n;
  reader->left -= n;
  return HandOver(block, n, size);
}

struct FileReader {
  File* file;
  char block[kReadBlockSize];
};

const char* ReadFileBlock(lua_State*, void* data, size_t* size) {
  auto* reader = static_cast<FileReader*>(data);
  return HandOver(reader->block, reader->file->Read(reader->block, kReadBlockSize), size);
}

// A syntax error is the data author's to fix: show the parser's message,
// then end the process. Out of memory goes back to the caller.
int FinishLoad(lua_State* L, int status) {
  if (status == 0) return kScriptOk;
  if (status == LUA_ERRSYNTAX) {
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "Script syntax error: %s\n", message ? message : "(no message)");
    std::fflush(stderr);
    FatalError("Load error");
  }
  lua_pop(L, 1);
  return kScriptOutOfMemory;
}

int CollectGarbage(lua_State* L) {
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}

int GetPlatform(lua_State* L) {
  lua_pushlstring(L, "PC", 2);
  return 1;
}

int DebugLog(lua_State*) { return 0; }

// dofile and loadfile take the file name from the last argument.
const char* LastArgumentFileName(lua_State* L) {
  int top = lua_gettop(L);
  return luaL_checkstring(L, top > 0 ? top : 1);
}

// dofile(name): runs the file; its results are dropped.
int DoFile(lua_State* L) {
  const char* name = LastArgumentFileName(L);
  ScriptState::FromState(L).RunFile(name, 0);
  return 0;
}

// loadfile(name): the compiled chunk, or nil and a message when out of
// script memory.
int LoadFileGlobal(lua_State* L) {
  const char* name = LastArgumentFileName(L);
  if (ScriptState::FromState(L).LoadFile(name, 0) == kScriptOk) return 1;
  lua_pushnil(L);
  lua_pushstring(L, "memory allocation error.");
  return 2;
}

const ScriptRegistration kGlobalFunctions[] = {
    {"collectgarbage", CollectGarbage, 0},
    {"dofile", DoFile, 0},
    {"loadfile", LoadFileGlobal, 0},
    {"getplatform", GetPlatform, 0},
    {"DEBUGLOG", DebugLog, 0},
    {nullptr, nullptr, 0},
};

void OpenLibrary(lua_State* L, lua_CFunction open, const char* name) {
  lua_pushcfunction(L, open);
  lua_pushstring(L, name);
  lua_call(L, 1, 0);
}

}  // namespace

void* ScriptAlloc(void* user, void* block, size_t oldSize, size_t newSize) {
  if (newSize == 0) {
    ChargeScriptBudget(block ? oldSize : 0, 0);
    ScriptHeapFree(block);
    return nullptr;
  }
  lua_State* L = *static_cast<lua_State**>(user);
  if (newSize > kMaxBlock) {
    if (L) luaL_error(L, "memory allocation error: block too big");
    return nullptr;
  }
  const size_t had = block ? oldSize : 0;
  if (!ChargeScriptBudget(had, newSize)) return nullptr;
  // A null result makes Lua raise its memory error (status 4) on the state,
  // or makes the state's creation fail while there is no state yet.
  void* grown = block ? ScriptHeapRealloc(block, newSize) : ScriptHeapAlloc(newSize);
  if (!grown) ChargeScriptBudget(newSize, had);
  return grown;
}

int ScriptNumberToInt(lua_Number n) {
  if (std::isnan(n)) return 0;
  if (n >= 2147483648.0f) return INT32_MAX;
  if (n <= -2147483648.0f) return INT32_MIN;
  return int(n);
}

ScriptState::ScriptState(const char* name) : name_(name), owns_(true) {
  state_ = lua_newstate(ScriptAlloc, &state_);
  if (!state_) FatalError("Out of script memory creating script state \"%s\"", name);
  lua_atpanic(state_, ScriptPanic);
  lua_gc(state_, LUA_GCSETPAUSE, 120);
  lua_gc(state_, LUA_GCSETSTEPMUL, 300);
  lua_gc(state_, LUA_GCRESTART, 0);
  OpenLibraries();
}

ScriptState::~ScriptState() {
  if (owns_ && state_) lua_close(state_);
}

void ScriptState::OpenLibraries() {
  lua_State* L = state_;
  OpenLibrary(L, luaopen_base, "");
  OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
  OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
  OpenLibrary(L, OpenMathLibrary, "math");
  OpenLibrary(L, luaopen_debug, LUA_DBLIBNAME);
  // A script must not take off the hook that holds it to its budget.
  lua_getglobal(L, LUA_DBLIBNAME);
  lua_pushnil(L);
  lua_setfield(L, -2, "sethook");
  lua_pop(L, 1);

  // Scripts have no console to print to.
  lua_pushnil(L);
  lua_setglobal(L, "print");
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  SetScriptFunctions(L, kGlobalFunctions);
  lua_pop(L, 1);
  lua_pushboolean(L, 1);
  lua_setglobal(L, "PC");
  RegisterWideStringFunctions(L);
}

int ScriptState::LoadFile(const char* fileName, uint32_t openFlags) {
  char chunkName[1024];
  std::snprintf(chunkName, sizeof chunkName, "@%s", fileName);
  int status;
  {
    File file(fileName, openFlags | kOpenRead | kOpenBinary | kOpenCutAtEnd);
    FileReader reader{&file, {}};
    status = lua_load(state_, ReadFileBlock, &reader, chunkName);
  }
  return FinishLoad(state_, status);
}

int ScriptState::LoadBuffer(const void* buffer, size_t size, const char* chunkName) {
  BufferReader reader{static_cast<const char*>(buffer), size};
  return FinishLoad(state_, lua_load(state_, ReadBufferBlock, &reader, chunkName));
}

int ScriptState::RunLoaded(int top, int loadStatus) {
  int status = loadStatus;
  // A run-time error never comes back: the handler ends the process. What
  // can come back is running out of script memory.
  if (status == kScriptOk && lua_pcall(state_, 0, LUA_MULTRET, top + 1) != 0) status = kScriptOutOfMemory;
  lua_settop(state_, top);
  return status;
}

int ScriptState::RunFile(const char* fileName, uint32_t openFlags) {
  DataScriptBudget budget(state_, fileName);
  int top = lua_gettop(state_);
  lua_pushcfunction(state_, ScriptErrorHandler);
  const int status = RunLoaded(top, LoadFile(fileName, openFlags));
  budget.Check();
  return status;
}

int ScriptState::RunBuffer(const void* buffer, size_t size, const char* chunkName) {
  int top = lua_gettop(state_);
  lua_pushcfunction(state_, ScriptErrorHandler);
  return RunLoaded(top, LoadBuffer(buffer, size, chunkName));
}

int ScriptState::GetGlobalInt(const char* name) {
  int value = GetGlobal(name).ToInt();
  Pop(1);
  return value;
}

std::array<float, 2> ScriptState::GetGlobalVector2(const char* name) {
  auto value = GetGlobal(name).ToVector2();
  Pop(1);
  return value;
}

std::array<float, 4> ScriptState::GetGlobalVector4(const char* name) {
  auto value = GetGlobal(name).ToVector4();
  Pop(1);
  return value;
}

void ScriptState::StepGarbageCollector() {
  lua_gc(state_, LUA_GCSETSTEPMUL, 120);
  lua_gc(state_, LUA_GCSTEP, 30);
}

ScriptValue ScriptState::Top() const { return ScriptValue(state_, lua_gettop(state_)); }

ScriptValue ScriptState::GetGlobal(const char* name) {
  lua_getglobal(state_, name);
  return Top();
}

ScriptValue ScriptState::NewTable() {
  lua_newtable(state_);
  return Top();
}

void ScriptState::PushWString(const char16_t* text) { PushScriptWString(state_, text); }

}  // namespace vv
