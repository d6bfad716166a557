// Calls per second of a bound C++ method from a script: a method with
// converted arguments (ScriptMethod over `void Add(int)`), one that takes the
// state itself, and a plain script function as the yardstick. Each call from
// Lua looks the method up by the CRC-32 of its name, checks `self` and
// converts the argument.

#include <benchmark/benchmark.h>

#include "script/ClassBind.h"
#include "script/ScriptHost.h"

namespace {

class Odometer : public vv::ClassBind {
 public:
  void Add(int metres) { total += metres; }
  int AddRaw(lua_State* L) {
    total += int(luaL_checknumber(L, 2));
    return 0;
  }
  long total = 0;
};

vv::ScriptRegistration g_odometerMethods[] = {
    vv::ScriptMethod<&Odometer::Add>("Add"),
    vv::ScriptMethod<&Odometer::AddRaw>("AddRaw"),
    vv::kScriptListEnd,
};

constexpr int kCallsPerRun = 10000;

const char kLoops[] = R"(
function typed(o, n) for i = 1, n do o:Add(1) end end
function raw(o, n) for i = 1, n do o:AddRaw(1) end end
local total = 0
local function add(m) total = total + m end
function script(o, n) for i = 1, n do add(1) end end
)";

void RunLoop(benchmark::State& state, const char* loop) {
  vv::ScriptHost* host = vv::ScriptHost::Acquire();
  host->Restart();
  lua_State* L = host->State();
  vv::RegisterScriptClass<Odometer>(L, "Odometer", {g_odometerMethods}, {.deleteOnCollect = false});
  host->RunBuffer(kLoops, sizeof kLoops - 1, "loops");
  Odometer odometer;
  for (auto _ : state) {
    lua_getglobal(L, loop);
    vv::PushScriptObject(L, &odometer);
    lua_pushnumber(L, kCallsPerRun);
    if (lua_pcall(L, 2, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCallsPerRun);
  benchmark::DoNotOptimize(odometer.total);
  vv::ScriptHost::Release();
}

void BM_BoundMethodCall(benchmark::State& state) { RunLoop(state, "typed"); }
void BM_BoundRawMethodCall(benchmark::State& state) { RunLoop(state, "raw"); }
void BM_ScriptFunctionCall(benchmark::State& state) { RunLoop(state, "script"); }
BENCHMARK(BM_BoundMethodCall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoundRawMethodCall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptFunctionCall)->Unit(benchmark::kMicrosecond);

}  // namespace
