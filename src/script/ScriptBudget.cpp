#include "script/ScriptBudget.h"

namespace vv {

namespace {

constexpr int kHookStep = 1000;

bool g_running = false;
bool g_exceeded = false;
int64_t g_instructionsLeft = 0;
int64_t g_memoryLeft = 0;

void CountHook(lua_State* L, lua_Debug*) {
  g_instructionsLeft -= kHookStep;
  if (g_instructionsLeft < 0) {
    g_exceeded = true;
    luaL_error(L, "instruction budget exceeded");
  }
}

}  // namespace

bool ChargeScriptBudget(size_t oldSize, size_t newSize) {
  if (!g_running) return true;
  const int64_t growth = int64_t(newSize) - int64_t(oldSize);
  if (growth > 0 && growth > g_memoryLeft) {
    g_exceeded = true;
    return false;
  }
  g_memoryLeft -= growth;
  return true;
}

ScriptBudgetScope::ScriptBudgetScope(lua_State* L, const ScriptBudget& budget)
    : L_(L), hook_(lua_gethook(L)), mask_(lua_gethookmask(L)), count_(lua_gethookcount(L)), outer_(!g_running) {
  // Within a running budget the outer one governs.
  if (!outer_) return;
  g_running = true;
  g_exceeded = false;
  g_instructionsLeft = budget.instructions;
  g_memoryLeft = budget.memoryBytes;
  lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookStep);
}

ScriptBudgetScope::~ScriptBudgetScope() {
  if (!outer_) return;
  lua_sethook(L_, hook_, mask_, count_);
  g_running = false;
  // A chunk stopped on its way may have left much garbage in the heap that
  // the rest of the game shares.
  if (g_exceeded) lua_gc(L_, LUA_GCCOLLECT, 0);
}

}  // namespace vv
