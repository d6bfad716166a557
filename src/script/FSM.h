#pragma once

#include <cstddef>

#include "script/ClassBind.h"

namespace vv {

// An ordered-state machine driven by scripts: a list of state tables (kept
// in the registry table __FSM under the machine's id) that may define Enter,
// Exit, Update, EnterCondition, ExitCondition and Interval. At each interval
// tick the machine advances when the next state's EnterCondition holds,
// steps back when the current state's ExitCondition holds, and otherwise
// updates the current state. The program owns the machines: scripts create
// them with FSM(), and garbage collection never deletes one.
class FSM : public ClassBind {
 public:
  explicit FSM(lua_State* L);
  ~FSM() override;

  // Registers class "FSM" with its methods and the global FSMRemoveAll,
  // makes registry __FSM and deletes the machines of an earlier state.
  static void Register(lua_State* L);
  // The front end's per-frame update: deletes the machines whose removal
  // was asked for and updates the others.
  static void UpdateAll(float seconds);
  // Deletes the machines of a state that is being discarded (a new state
  // replaces it, or the host shuts down) without touching that state.
  static void DeleteDiscardedMachines();
  static size_t LiveCount();

  void Update(float seconds);
  int ScriptUpdate(lua_State* L);
  void Reset();
  void Remove() { removeRequested_ = true; }
  int AddState(lua_State* L);
  void RemoveState(int index);
  void RemoveAll();

  int Current() const { return current_; }
  const char* Id() const { return id_; }

 private:
  static int Construct(lua_State* L);
  static int RemoveAllMachines(lua_State* L);
  // Pushes the state list (creating an empty one when asked and missing);
  // false, with nil pushed, when there is none.
  bool PushStateList(lua_State* L, bool create);
  // Calls state.field(state, time) when it is a function; the result's
  // truth (ScriptValue::ToBool), false when it was not called.
  bool CallState(lua_State* L, int state, const char* field, float time);
  // Update on the calling thread (scripts may update a machine from a
  // coroutine).
  void UpdateOn(lua_State* L, float seconds);

  lua_State* state_;
  char id_[20];
  float tickTime_ = 0;
  float runTime_ = 0;
  bool enterPending_ = true;
  int current_ = 1;
  bool removedByAll_ = false;
  bool removeRequested_ = false;
};

}  // namespace vv
