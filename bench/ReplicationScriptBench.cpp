// Reads and writes per second of replicated members from a script: a
// member read by name (the live check, the class-table look-up, the
// member's push), a member write (conversion and change mark), an array
// element read through its proxy, and a plain Lua table's field as the
// yardstick, all in one state.

#include <benchmark/benchmark.h>

#include "game/replication/ReplicationScope.h"
#include "game/replication/ReplicationScript.h"
#include "game/rules/ReplicatedStuntScores.h"
#include "script/ScriptState.h"

namespace {

constexpr int kAccessesPerRun = 10000;

const char kLoops[] = R"(
function read(o, n) local t = 0 for i = 1, n do t = t + o.Points end return t end
function write(o, n) for i = 1, n do o.Points = i end end
function element(o, n) local a = o.BoolArray local t = 0 for i = 1, n do if a[1] then t = t + 1 end end return t end
local plain = { Points = 1 }
function field(o, n) local t = 0 for i = 1, n do t = t + plain.Points end return t end
)";

void RunLoop(benchmark::State& state, const char* loop) {
  vv::ReplicationScope scope;
  vv::ReplicationScope::Use use(scope);
  vv::ScriptState script("replication bench");
  lua_State* L = script.State();
  vv::RegisterReplicationScriptClass(L);
  luaL_dostring(L, kLoops);
  vv::ReplicatedStuntPlayerScore score;
  score.BoolArray.PushBack(true);
  for (auto _ : state) {
    lua_getglobal(L, loop);
    vv::PushReplicatedObject(L, &score);
    lua_pushnumber(L, kAccessesPerRun);
    if (lua_pcall(L, 2, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kAccessesPerRun);
}

void BM_ScriptReadsAMember(benchmark::State& state) { RunLoop(state, "read"); }
void BM_ScriptWritesAMember(benchmark::State& state) { RunLoop(state, "write"); }
void BM_ScriptReadsAnArrayElement(benchmark::State& state) { RunLoop(state, "element"); }
void BM_ScriptReadsATableField(benchmark::State& state) { RunLoop(state, "field"); }
BENCHMARK(BM_ScriptReadsAMember)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptWritesAMember)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptReadsAnArrayElement)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptReadsATableField)->Unit(benchmark::kMicrosecond);

}  // namespace
