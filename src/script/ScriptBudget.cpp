#include "script/ScriptBudget.h"

#include "core/FatalError.h"

namespace vv {

namespace {

constexpr int kHookStep = 1000;

// The outermost running budget; scripts run on the main thread only.
bool g_running = false;
bool g_exceeded = false;
ScriptBudget g_limit;
int64_t g_instructionsLeft = 0;
int64_t g_memoryLeft = 0;
int64_t g_lowestMemoryLeft = 0;

void CountHook(lua_State* L, lua_Debug*) {
  g_instructionsLeft -= kHookStep;
  if (g_instructionsLeft < 0) {
    g_exceeded = true;
    // From now on every instruction fails, so that a script catching the
    // error (pcall, a coroutine) fails again in its caller at once instead
    // of running another step before each catch.
    lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
    luaL_error(L, "instruction budget exceeded");
  }
}

}  // namespace

bool ScriptBudgetExceeded() { return g_running && g_exceeded; }

bool ChargeScriptBudget(size_t oldSize, size_t newSize) {
  if (!g_running) return true;
  const int64_t growth = int64_t(newSize) - int64_t(oldSize);
  if (growth > 0 && growth > g_memoryLeft) {
    g_exceeded = true;
    return false;
  }
  g_memoryLeft -= growth;
  if (g_memoryLeft < g_lowestMemoryLeft) g_lowestMemoryLeft = g_memoryLeft;
  return true;
}

ScriptBudgetScope::ScriptBudgetScope(lua_State* L, const ScriptBudget& budget)
    : L_(L), hook_(lua_gethook(L)), mask_(lua_gethookmask(L)), count_(lua_gethookcount(L)), outer_(!g_running) {
  if (outer_) {
    g_running = true;
    g_exceeded = false;
    g_limit = budget;
    g_instructionsLeft = budget.instructions;
    g_memoryLeft = budget.memoryBytes;
    g_lowestMemoryLeft = budget.memoryBytes;
  }
  // Within a running budget the outer one governs, but a script run on
  // another state (a data file read from a bound function) counts too.
  lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookStep);
}

ScriptBudgetScope::~ScriptBudgetScope() {
  lua_sethook(L_, hook_, mask_, count_);
  if (!outer_) return;
  g_running = false;
  // A chunk stopped on its way may have left much garbage in the heap that
  // the rest of the game shares.
  if (g_exceeded) lua_gc(L_, LUA_GCCOLLECT, 0);
}

bool ScriptBudgetScope::Exceeded() const { return g_exceeded; }

ScriptBudgetUse ScriptBudgetScope::Used() const {
  return {g_limit.instructions - g_instructionsLeft, g_limit.memoryBytes - g_lowestMemoryLeft};
}

const ScriptBudget& ScriptBudgetScope::Limit() const { return g_limit; }

DataScriptBudget::DataScriptBudget(lua_State* L, const char* fileName)
    : scope_(L, kDataScriptBudget), fileName_(fileName) {}

void DataScriptBudget::Check() const {
  if (!scope_.Exceeded()) return;
  const ScriptBudgetUse used = scope_.Used();
  const ScriptBudget& limit = scope_.Limit();
  if (used.instructions > limit.instructions)
    FatalError("%s passes a data script's budget of %lld instructions", fileName_, (long long)limit.instructions);
  FatalError("%s passes a data script's budget of %lld bytes of script memory", fileName_,
             (long long)limit.memoryBytes);
}

}  // namespace vv
