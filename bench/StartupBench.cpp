// The game's start to the legal notice presented (after the intro videos)
// and to the first frame it presents at all (the first video frame, what a
// player first sees; first_*), against an empty window with its GL context
// (the game started with VELVANE_EMPTY_WINDOW, which does nothing else) and
// against the floor, a program that loads SDL and GL only and presents one
// frame, all as new processes on the headless driver in the same run, taken
// in turns so that the machine's load falls on each alike. Reports each
// one's mean wall-clock and processor time (all its threads) and the game's
// ratios over the window's and the floor's. VELVANE_BENCH_BASELINE_GAME=FILE
// times that build of the game too, in the same turns, to its first frame
// (baseline_first_*: a change against the build before it, in one run).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "BenchIterations.h"

extern char** environ;

namespace {

struct Start {
  double wall = 0, processor = 0;
};

bool TraceHas(const std::string& trace, const char* mark) {
  std::ifstream in(trace);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.find(mark) != std::string::npos;
}

// Starts the game in its folder with `extra` added to the environment; with
// a trace file it is stopped once the trace holds `mark`, else it runs to
// its end. False when it could not be started or failed.
bool Run(const std::vector<std::string>& extra, const std::string& trace, Start& out, const char* mark = "",
         std::string program = VELVANE_GAME_DIR "/../bin/velvane2") {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.emplace_back("SDL_VIDEODRIVER=offscreen");
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string folder = VELVANE_GAME_DIR;
  char* argv[] = {program.data(), nullptr};
  if (!trace.empty()) ::unlink(trace.c_str());
  const auto begin = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Only what is safe between fork and exec.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1), ::dup2(null, 2);
    if (::chdir(folder.c_str()) == 0) ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  int status = 0;
  rusage use{};
  if (!trace.empty()) {
    while (!TraceHas(trace, mark)) {
      if (::wait4(pid, &status, WNOHANG, &use) == pid) return false;   // ended before it
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    out.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ::kill(pid, SIGKILL);
    ::wait4(pid, &status, 0, &use);
  } else {
    ::wait4(pid, &status, 0, &use);
    out.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  }
  out.processor = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                  double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
  return true;
}

void BM_StartToFirstFrame(benchmark::State& state) {
  const std::string trace = "/tmp/velvane-bench-start-" + std::to_string(::getpid()) + ".txt";
  Start window, game, first, floor, baseline;
  const char* baselineGame = std::getenv("VELVANE_BENCH_BASELINE_GAME");
  const bool withBaseline = baselineGame && *baselineGame;
  int runs = 0;
  for (auto _ : state) {
    Start w, g, p, f, b;
    const std::vector<std::string> gameEnv = {"VELVANE_TRACE=" + trace, "VELVANE_NOTICE_MS=0", "VELVANE_FRAMES=1"};
    // The floor is no code of ours: in a sanitized build the leak checker
    // would judge the GL driver's own allocations at its exit.
    if (!Run({"ASAN_OPTIONS=detect_leaks=0"}, "", f, "", VELVANE_GL_FLOOR) || !Run({"VELVANE_EMPTY_WINDOW=1"}, "", w) ||
        !Run(gameEnv, trace, p, "first frame presented") || !Run(gameEnv, trace, g, "legal notice")) {
      state.SkipWithError("the game did not start");
      break;
    }
    if (withBaseline && !Run(gameEnv, trace, b, "first frame presented", baselineGame)) {
      state.SkipWithError("the baseline game did not start");
      break;
    }
    baseline.wall += b.wall, baseline.processor += b.processor;
    floor.wall += f.wall, floor.processor += f.processor;
    window.wall += w.wall, window.processor += w.processor;
    game.wall += g.wall, game.processor += g.processor;
    first.wall += p.wall, first.processor += p.processor;
    ++runs;
    state.SetIterationTime(g.wall);
  }
  ::unlink(trace.c_str());
  if (runs == 0) return;
  state.counters["window_ms"] = window.wall / runs * 1e3;
  state.counters["game_ms"] = game.wall / runs * 1e3;
  state.counters["window_cpu_ms"] = window.processor / runs * 1e3;
  state.counters["game_cpu_ms"] = game.processor / runs * 1e3;
  state.counters["floor_ms"] = floor.wall / runs * 1e3;
  state.counters["floor_cpu_ms"] = floor.processor / runs * 1e3;
  state.counters["ratio"] = game.wall / window.wall;
  state.counters["cpu_ratio"] = game.processor / window.processor;
  state.counters["floor_ratio"] = game.wall / floor.wall;
  state.counters["floor_cpu_ratio"] = game.processor / floor.processor;
  state.counters["first_ms"] = first.wall / runs * 1e3;
  state.counters["first_cpu_ms"] = first.processor / runs * 1e3;
  state.counters["first_floor_ratio"] = first.wall / floor.wall;
  state.counters["first_floor_cpu_ratio"] = first.processor / floor.processor;
  if (withBaseline) {
    state.counters["baseline_first_ms"] = baseline.wall / runs * 1e3;
    state.counters["baseline_first_cpu_ms"] = baseline.processor / runs * 1e3;
    state.counters["baseline_first_floor_ratio"] = baseline.wall / floor.wall;
    state.counters["baseline_first_floor_cpu_ratio"] = baseline.processor / floor.processor;
  }
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(vv::bench::Iterations(5))->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
