#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "core/RefCounted.h"
#include "script/Lua.h"
#include "script/ScriptState.h"

namespace vv {

// Owner of the one long-lived script state in which the menus, the front
// end and game flow's scripts run. Init prepares the state: the binding's
// registry tables, the global `host`, the helpers getref, getid and exists,
// the state machines, the prelude (Queue, Sandbox, enum, ERROR ...) and the
// property database binding. Game flow wipes the script heap and calls Init
// again at every mode switch (Restart does both); every subsystem then
// registers its classes again. Main thread only.
//
// Program-wide (RefCounted): the first acquisition makes the host without a
// state, the last release closes the state.
class ScriptHost : public RefCounted<ScriptHost> {
 public:
  virtual ~ScriptHost();
  ScriptHost(const ScriptHost&) = delete;
  ScriptHost& operator=(const ScriptHost&) = delete;

  // Creates a new state named "unnamed" and prepares it. The previous state
  // is dropped without being closed: its memory lived in the script heap,
  // which the caller has wiped. True when the prelude loaded.
  bool Init();
  // What game flow does at every switch to the menus and at every race
  // load: closes the state (deleting the objects scripts own), wipes the
  // script heap, then Init.
  bool Restart();

  // Loads and runs a chunk under ScriptErrorHandler, then collects garbage.
  // The load status (kScriptOutOfMemory sets the load-failed flag) or that
  // of the protected run; a run-time error never returns. A file runs under
  // the budget of a data script (script/ScriptBudget.h).
  int RunFile(const char* fileName);
  int RunBuffer(const void* buffer, size_t size, const char* chunkName);

  ScriptState* GetState() const { return state_.get(); }
  lua_State* State() const { return state_ ? state_->State() : nullptr; }
  bool IsInitialised() const { return initialised_; }
  bool IsReady() const { return ready_; }
  bool LoadFailed() const { return loadFailed_; }

  // Tables and classes that every state of the host gets: Init runs each
  // registration on the new state (the first one and every rebuilt one);
  // one added while a state is ready runs on it at once. Adding a function
  // again only replaces its user data.
  using Registration = void (*)(lua_State* L, void* user);
  void AddRegistration(Registration registration, void* user);
  void RemoveRegistration(Registration registration);

 private:
  friend class RefCounted<ScriptHost>;
  ScriptHost() = default;
  int RunLoaded(int top, int loadStatus);
  void CloseState();
  void BindHost(lua_State* L);

  bool initialised_ = false;
  bool ready_ = false;
  bool loadFailed_ = false;
  std::unique_ptr<ScriptState> state_;
  std::vector<std::pair<Registration, void*>> registrations_;
};

// The host's state while the host is initialised, else null: where bound
// objects remove their entries when they are deleted.
lua_State* ScriptHostBindingState();

// The prelude every host state runs (compiled in from ScriptPrelude.lua).
extern const char kScriptPrelude[];
extern const size_t kScriptPreludeSize;

}  // namespace vv
