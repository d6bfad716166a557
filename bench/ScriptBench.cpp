// The game's float Lua build against Debian's stock lua5.1 interpreter
// (doubles) on one small numeric and table-heavy script. The stock side runs
// in its own process and times itself with os.clock, so only the script's
// compilation and run are compared; it is skipped when lua5.1 is not
// installed (it is a measuring aid, not a build dependency). Both sides
// report processor time (C's clock(), which os.clock reads), so a busy
// machine does not tilt the comparison.

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "script/Lua.h"
#include "script/ScriptHeap.h"
#include "script/ScriptState.h"

namespace {

// Written in the common ground of both dialects: no '#', no print.
const char kWorkload[] = R"(
local function run()
  local t = {}
  for i = 1, 2000 do t[i] = math.sqrt(i) * 0.5 + math.floor(i / 3) end
  local sum = 0
  for r = 1, 20 do
    for i = 1, table.getn(t) do sum = sum + t[i] * 0.001 end
  end
  local pts = {}
  for i = 1, 500 do pts[i] = { x = i * 0.25, y = 1000 - i, name = 'p' .. i } end
  table.sort(pts, function(a, b) return a.y < b.y end)
  local dist = 0
  for i = 2, table.getn(pts) do
    local dx, dy = pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y
    dist = dist + math.sqrt(dx * dx + dy * dy)
  end
  local counts = {}
  for i = 1, 3000 do
    local k = 'k' .. math.mod(i, 50)
    counts[k] = (counts[k] or 0) + 1
  end
  return sum + dist + counts.k7
end
result = 0
for n = 1, 10 do result = result + run() end
)";

// Loads the workload's text n times and runs it, then writes the CPU time.
const char kStockHarness[] = R"(
local src, n = arg[1], tonumber(arg[2])
local f = assert(io.open(src)) local text = f:read('*a') f:close()
local t0 = os.clock()
for i = 1, n do assert(loadstring(text))() end
io.write(string.format('%.9f', os.clock() - t0))
)";

void BM_ScriptWorkloadFloatBuild(benchmark::State& state) {
  // As in the game, where the script host runs the heap without its lock.
  vv::GetScriptHeap().SetLocked(false);
  vv::ScriptState script("bench");
  for (auto _ : state) {
    std::clock_t start = std::clock();
    if (script.RunBuffer(kWorkload, sizeof kWorkload - 1, "workload") != vv::kScriptOk)
      state.SkipWithError("out of script memory");
    state.SetIterationTime(double(std::clock() - start) / CLOCKS_PER_SEC);
  }
}
BENCHMARK(BM_ScriptWorkloadFloatBuild)->UseManualTime()->Unit(benchmark::kMillisecond);

std::string WriteTemp(const char* text) {
  char path[] = "/tmp/velvane_scriptbench_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  FILE* f = fdopen(fd, "w");
  std::fputs(text, f);
  std::fclose(f);
  return path;
}

void BM_ScriptWorkloadStockLua(benchmark::State& state) {
  if (std::system("command -v lua5.1 >/dev/null 2>&1") != 0) {
    state.SkipWithError("Debian's lua5.1 interpreter is not installed (apt-get install lua5.1)");
    return;
  }
  std::string workload = WriteTemp(kWorkload), harness = WriteTemp(kStockHarness);
  const int runsPerProcess = 5;
  std::string command = "lua5.1 " + harness + " " + workload + " " + std::to_string(runsPerProcess);
  for (auto _ : state) {
    FILE* p = popen(command.c_str(), "r");
    double seconds = -1;
    if (!p || std::fscanf(p, "%lf", &seconds) != 1 || pclose(p) != 0 || seconds < 0) {
      state.SkipWithError("lua5.1 did not run the workload");
      break;
    }
    state.SetIterationTime(seconds / runsPerProcess);
  }
  std::remove(workload.c_str());
  std::remove(harness.c_str());
}
BENCHMARK(BM_ScriptWorkloadStockLua)->UseManualTime()->Unit(benchmark::kMillisecond);

// A garbage-heavy frame, as the HUD and menus will make: a few hundred
// texts and small vectors built and dropped every frame, over a standing
// set of 2,000 records of which a tenth is replaced each frame.
const char kGarbageFrames[] = R"(
live = {}
for i = 1, 2000 do live[i] = { x = i, y = -i, name = 'car' .. i } end
function Frame(n)
  local hud = {}
  for i = 1, 200 do
    hud[i] = 'Lap ' .. math.mod(n, 5) .. '/5  ' .. string.format('%.2f', i * 0.37) .. ' km/h'
    local v = { x = i * 0.5, y = n, z = i }
    live[math.mod(n * 7 + i, 2000) + 1] = { x = v.x, y = v.y, name = hud[i] }
  end
  return table.getn(hud)
end
)";

// One iteration is one frame: the script's work (not timed), then the main
// loop's collector step, whose time is the figure. The counters show the
// script heap's peak use over the run against its fixed size.
void BM_ScriptCollectorPerFrame(benchmark::State& state) {
  vv::BinnedHeap& heap = vv::GetScriptHeap();
  heap.SetLocked(false);
  vv::ScriptState script("garbage");
  if (script.RunBuffer(kGarbageFrames, sizeof kGarbageFrames - 1, "garbage") != vv::kScriptOk) {
    state.SkipWithError("out of script memory");
    return;
  }
  heap.ResetPeak();
  lua_State* L = script.State();
  int frame = 0;
  for (auto _ : state) {
    lua_getglobal(L, "Frame");
    lua_pushnumber(L, lua_Number(++frame));
    if (lua_pcall(L, 1, 0, 0) != 0) {
      state.SkipWithError("the frame script failed");
      break;
    }
    // Processor time at nanosecond grain: a step takes microseconds.
    timespec t0, t1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    script.StepGarbageCollector();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    state.SetIterationTime(double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) * 1e-9);
  }
  state.counters["heap_peak_bytes"] = double(heap.PeakInUseBytes());
  state.counters["heap_size_bytes"] = double(heap.BlockSize());
  state.counters["heap_peak_share"] = double(heap.PeakInUseBytes()) / double(heap.BlockSize());
}
BENCHMARK(BM_ScriptCollectorPerFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
