#pragma once

// A limit on what a chunk from outside the game's code may take: a file the
// player can edit (the options file) or a data script of the archives and
// their patches. A chunk that loops for ever or fills the script heap must
// fail like a chunk with an error, and leave the state usable.

#include <cstddef>
#include <cstdint>

#include "script/Lua.h"

namespace vv {

struct ScriptBudget {
  int64_t instructions = 0;  // virtual-machine instructions, counted in steps of 1,000
  int64_t memoryBytes = 0;   // growth of the script heap's use
};

// What one data script (a .qed or .ini file, a car's or a track's script)
// may take to run, with the files it runs in turn: well over what the
// largest of the demo data needs (the menu script, which runs every menu
// page's file: about 600 KB of script memory and 1,000 instructions),
// so that only a script that loops or grows without end passes it. The
// memory leaves the menus room to grow by their pages and stays well
// inside the script heap, so a growing script meets the budget first.
inline constexpr ScriptBudget kDataScriptBudget{20000, 1536 * 1024};

// What a budget's chunk has taken so far: instructions run (to the step
// of 1,000) and the most script memory it held at once.
struct ScriptBudgetUse {
  int64_t instructions = 0;
  int64_t peakMemoryBytes = 0;
};

// While it lives, compiling and running on the state are held to the
// budget: past its instructions a running chunk fails with the error
// "instruction budget exceeded" (the string library's searches count
// their work as instructions, and once passed, every instruction
// fails, so a chunk catching the error stops all the same); an
// allocation that would pass its memory
// fails, which Lua reports as its memory error. The state's own hook is
// restored at the end, and when the budget was exceeded, what the chunk left
// behind is collected. A budget inside a running one only counts on it (on
// its own state too, when that is another): the outer one governs.
class ScriptBudgetScope {
 public:
  ScriptBudgetScope(lua_State* L, const ScriptBudget& budget);
  ~ScriptBudgetScope();
  ScriptBudgetScope(const ScriptBudgetScope&) = delete;
  ScriptBudgetScope& operator=(const ScriptBudgetScope&) = delete;

  // Whether the running budget has been passed (by this chunk or, for an
  // inner scope, by anything the outer one holds).
  bool Exceeded() const;
  // What the outermost running budget's chunks have used.
  ScriptBudgetUse Used() const;
  const ScriptBudget& Limit() const;

 private:
  lua_State* L_;
  lua_Hook hook_;
  int mask_;
  int count_;
  bool outer_;  // not inside another budget
};

// The budget of a data script: passing it is fatal, naming the file
// ("<file> passes a data script's budget of <n> instructions" or "... bytes
// of script memory"), since the data cannot be used and a hang or a full
// heap later would say nothing of where it came from. Call Check after the
// chunk's protected run has returned.
class DataScriptBudget {
 public:
  DataScriptBudget(lua_State* L, const char* fileName);
  void Check() const;

 private:
  ScriptBudgetScope scope_;
  const char* fileName_;
};

// Whether a budget is running and has been passed. The script error handler
// lets such an error unwind to the budget's owner instead of reporting it.
bool ScriptBudgetExceeded();

// The script heap's allocator asks this before it grows a block (old and new
// size in bytes): false when a budget is running and the growth would pass
// it. Frees and shrinks are counted back.
bool ChargeScriptBudget(size_t oldSize, size_t newSize);

}  // namespace vv
