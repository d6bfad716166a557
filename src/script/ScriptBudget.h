#pragma once

// A limit on what a chunk from outside the game's data (a file the player
// can edit, such as the options file) may take: a chunk that loops for ever
// or fills the script heap must fail like a chunk with an error, and leave
// the state usable.

#include <cstddef>
#include <cstdint>

#include "script/Lua.h"

namespace vv {

struct ScriptBudget {
  int64_t instructions = 0;  // virtual-machine instructions, counted in steps of 1,000
  int64_t memoryBytes = 0;   // growth of the script heap's use
};

// While it lives, compiling and running on the state are held to the
// budget: past its instructions a running chunk fails with the error
// "instruction budget exceeded"; an allocation that would pass its memory
// fails, which Lua reports as its memory error. The state's own hook is
// restored at the end, and when the budget was exceeded, what the chunk left
// behind is collected. A budget inside a running one changes nothing.
class ScriptBudgetScope {
 public:
  ScriptBudgetScope(lua_State* L, const ScriptBudget& budget);
  ~ScriptBudgetScope();
  ScriptBudgetScope(const ScriptBudgetScope&) = delete;
  ScriptBudgetScope& operator=(const ScriptBudgetScope&) = delete;

 private:
  lua_State* L_;
  lua_Hook hook_;
  int mask_;
  int count_;
  bool outer_;  // not inside another budget
};

// The script heap's allocator asks this before it grows a block (old and new
// size in bytes): false when a budget is running and the growth would pass
// it. Frees and shrinks are counted back.
bool ChargeScriptBudget(size_t oldSize, size_t newSize);

}  // namespace vv
