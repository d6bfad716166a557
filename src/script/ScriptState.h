#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "script/Lua.h"

namespace vv {

class ScriptValue;

// Called with each block of a script file as the loader reads it; the front
// end sets it around the loading of its start script to move its loading
// screen on, and clears it afterwards.
struct ScriptLoadHook {
  void (*callback)(const void* block, size_t bytes, void* user) = nullptr;
  void* user = nullptr;
};
extern ScriptLoadHook g_scriptLoadHook;

// Load statuses (Lua's own codes).
inline constexpr int kScriptOk = 0;
inline constexpr int kScriptOutOfMemory = LUA_ERRMEM;

// One Lua state of the game's dialect. Every script and Lua-syntax data file
// is compiled and run through one: the script host's long-lived state, and
// short-lived ones that read one data file and are dropped. States live in
// the script heap (script/ScriptHeap.h).
class ScriptState {
 public:
  // A new state with the game's libraries and globals; it is closed by the
  // destructor. `name` is borrowed: the caller keeps it alive.
  explicit ScriptState(const char* name);
  // A wrapper over a state someone else owns; it closes nothing.
  static ScriptState FromState(lua_State* L) { return ScriptState(L); }
  ~ScriptState();
  ScriptState(const ScriptState&) = delete;
  ScriptState& operator=(const ScriptState&) = delete;

  lua_State* State() const { return state_; }
  // Gives up the state without closing it: its memory went with the script
  // heap when that was wiped.
  void Abandon() { owns_ = false; }
  const char* Name() const { return name_; }

  // Opens the base library (with coroutines), table, string, the game's
  // math and debug, then sets the game's own globals. No io, os or package.
  void OpenLibraries();

  // Compile a chunk and push it: kScriptOk, or kScriptOutOfMemory with
  // nothing pushed. A syntax error shows the parser's message on standard
  // error and ends the process with "Load error".
  // Files are read through the file layer (archives first) with the
  // caller's open flags plus read, binary and cut-at-end; the chunk is named
  // "@" and the file name. A missing file is the file layer's fatal error.
  int LoadFile(const char* fileName, uint32_t openFlags);
  int LoadBuffer(const void* buffer, size_t size, const char* chunkName);
  // Load and run in protected mode under ScriptErrorHandler, keeping the
  // stack as it was. Returns kScriptOk, or kScriptOutOfMemory when the chunk
  // could not be loaded or ran out of script memory. A run-time error ends
  // the process with "Runtime error". A file compiles and runs under the
  // budget of a data script (passing it is fatal, naming the file); a
  // buffer holds the game's own text and has none.
  int RunFile(const char* fileName, uint32_t openFlags);
  int RunBuffer(const void* buffer, size_t size, const char* chunkName);

  // Globals read by the rules of ScriptValue::ToInt and ToVector*; the
  // stack is left as it was.
  int GetGlobalInt(const char* name);
  std::array<float, 2> GetGlobalVector2(const char* name);
  std::array<float, 4> GetGlobalVector4(const char* name);

  // Once per frame: one incremental collection step of 30 KB.
  void StepGarbageCollector();

  // Stack helpers for game code and bound functions.
  ScriptValue Top() const;
  ScriptValue GetGlobal(const char* name);
  ScriptValue NewTable();
  void Pop(int n) { lua_pop(state_, n); }
  void PushString(const char* text) { lua_pushstring(state_, text); }
  void PushBool(bool value) { lua_pushboolean(state_, value); }
  void PushNil() { lua_pushnil(state_); }
  void PushWString(const char16_t* text);

 private:
  explicit ScriptState(lua_State* L) : name_(""), state_(L), owns_(false) {}
  int RunLoaded(int top, int loadStatus);

  const char* name_;
  lua_State* state_ = nullptr;
  bool owns_;
};

// Lua's allocator over the script heap; `user` is the address of the owning
// ScriptState's state pointer (null while the state is being created).
void* ScriptAlloc(void* user, void* block, size_t oldSize, size_t newSize);

// The float number of the dialect truncated toward zero, saturated at the
// int range (NaN gives 0).
int ScriptNumberToInt(lua_Number n);

}  // namespace vv
