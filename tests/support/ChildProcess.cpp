#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace vv::test {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// True once the child has ended; it stays for the caller to reap. A pid that
// is no child of ours (already reaped) has ended too.
bool Ended(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  return info.si_pid == pid;
}

double Seconds(milliseconds ms) { return double(ms.count()) / 1000.0; }

// The user and system time of a /proc stat file (a process's or one of its
// threads'), or a negative value when it cannot be read.
milliseconds StatCpuTime(const std::string& path) {
  std::ifstream in(path);
  std::string stat;
  std::getline(in, stat);
  // The program's name, in parentheses, may hold spaces: count the fields
  // from its end. The state is the third field, the user and system times
  // in clock ticks the fourteenth and fifteenth.
  const size_t name = stat.rfind(')');
  if (name == std::string::npos) return milliseconds(-1);
  std::istringstream fields(stat.substr(name + 1));
  std::string skipped;
  for (int field = 3; field < 14; ++field) fields >> skipped;
  long long user = 0, system = 0;
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (!(fields >> user >> system) || ticks <= 0) return milliseconds(-1);
  return milliseconds((user + system) * 1000 / ticks);
}

// The processor time a guard saw last, and when it last grew.
struct Progress {
  milliseconds cpu{-1};
  Clock::time_point grew;
};

// The first line of a /proc file, or an empty string.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Each thread's name, kernel wait and system call, read at once from /proc:
// it names the wait even when gdb is too slow on a loaded machine (a
// futex's address then falls in the mapping of the library that owns it).
void PrintThreadWaits(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid) + "/task/";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(base, error)) {
    const std::string dir = task.path().string() + "/";
    std::fprintf(stderr, "hang guard: thread %s (%s) waits in %s, system call %s\n",
                 task.path().filename().c_str(), FirstLine(dir + "comm").c_str(), FirstLine(dir + "wchan").c_str(),
                 FirstLine(dir + "syscall").c_str());
  }
}

// Prints every thread's stack of a child about to be killed for want of
// processor time: it waits on something (a lock, a pipe, a driver), and
// only its stacks say what. gdb is asked with a time limit; a machine
// without it, or a child it cannot attach to, gets a line saying so.
void PrintStacks(pid_t pid) {
  PrintThreadWaits(pid);
  // Loading a sanitized game's symbols took gdb over two minutes at a load
  // of 65.
  constexpr auto kGdbLimit = std::chrono::seconds(300);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  const std::string target = std::to_string(pid);
  const pid_t gdb = ::fork();
  if (gdb == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    // No symbol server is asked: the stacks name what the binaries hold.
    ::execlp("gdb", "gdb", "-nx", "-batch", "-q", "-iex", "set debuginfod enabled off", "-ex",
             "thread apply all bt", "-p", target.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  if (gdb < 0) {
    ::close(out[0]);
    return;
  }
  std::fprintf(stderr, "hang guard: the stacks of child %d's threads:\n", int(pid));
  std::string text;
  const Clock::time_point end = Clock::now() + kGdbLimit;
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
    if (left <= milliseconds(0)) {
      timedOut = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  ::close(out[0]);
  if (timedOut) ::kill(gdb, SIGKILL);
  int status = 0;
  ::waitpid(gdb, &status, 0);
  std::fputs(text.c_str(), stderr);
  if (timedOut)
    std::fprintf(stderr, "hang guard: gdb stopped after %.0f s\n", double(kGdbLimit.count()));
  else if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && text.empty())
    std::fprintf(stderr, "hang guard: no gdb to show the stacks\n");
}

// Kills the child once it passes a limit, and says which.
bool PassedLimit(pid_t pid, const HangLimits& limits, Clock::time_point begin, CpuMeter cpuTime, Progress& progress) {
  const milliseconds cpu = cpuTime(pid);
  const Clock::time_point now = Clock::now();
  if (cpu != progress.cpu) progress = {cpu, now};
  const milliseconds wall = std::chrono::duration_cast<milliseconds>(now - begin);
  const milliseconds still = std::chrono::duration_cast<milliseconds>(now - progress.grew);
  if (cpu <= limits.cpu && wall <= limits.wall && still <= limits.stalled) return false;
  std::fprintf(stderr,
               "hang guard: child %d killed after %.1f s of processor time and %.1f s of wall-clock time, the last "
               "%.1f s without processor time (limits %.1f s, %.1f s and %.1f s)\n",
               int(pid), Seconds(cpu), Seconds(wall), Seconds(still), Seconds(limits.cpu), Seconds(limits.wall),
               Seconds(limits.stalled));
  if (still > limits.stalled) PrintStacks(pid);
  ::kill(pid, SIGKILL);
  return true;
}

}  // namespace

milliseconds ProcessCpuTime(pid_t pid) { return StatCpuTime("/proc/" + std::to_string(pid) + "/stat"); }

milliseconds MainThreadCpuTime(pid_t pid) {
  // The main thread's id is the process's.
  const std::string id = std::to_string(pid);
  return StatCpuTime("/proc/" + id + "/task/" + id + "/stat");
}

bool WaitWhileChildRuns(pid_t pid, const HangLimits& limits, const std::function<bool()>& ready, CpuMeter cpuTime) {
  const Clock::time_point begin = Clock::now();
  Progress progress{milliseconds(-1), begin};
  for (;;) {
    if (ready()) return true;
    if (Ended(pid)) return ready();
    if (PassedLimit(pid, limits, begin, cpuTime, progress)) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

int WaitForChild(pid_t pid, const HangLimits& limits, CpuMeter cpuTime) {
  const bool ended = WaitWhileChildRuns(pid, limits, [pid] { return Ended(pid); }, cpuTime);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vv::test
