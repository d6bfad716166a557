#include "GameProcess.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "TestPaths.h"

extern char** environ;

namespace vv::test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Files of the demo folder this size or smaller are copied; larger ones
// and folders (the archive, the database) are linked.
constexpr std::uintmax_t kCopiedFileBytes = 64 * 1024;

bool IsSaveFolder(const std::string& name) { return strcasecmp(name.c_str(), "savegame") == 0; }

bool HasOption(const std::vector<std::string>& args, const char* name) {
  for (const std::string& arg : args)
    if (strncasecmp(arg.c_str(), name, std::strlen(name)) == 0) return true;
  return false;
}

}  // namespace

std::vector<std::string> GameEnvironment(std::vector<std::string> env, const std::vector<std::string>& extra) {
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("SDL_", 0) != 0 && entry.rfind("VELVANE_", 0) != 0) env.push_back(entry);
  }
  for (const std::string& entry : extra) {
    const std::string key = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(key, 0) == 0; });
    env.push_back(entry);
  }
  const auto unset = [&](const char* name) {
    return std::none_of(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; });
  };
  const char* loopback = "VELVANE_LAN_LOOPBACK_ONLY=";
  if (unset(loopback)) env.push_back(std::string(loopback) + "1");
  // The software renderer draws in the game's main thread: its helper
  // threads (one a core) would count, on a busy machine, time spent waiting
  // for each other as the game's work, several times the drawing itself.
  const char* rendererThreads = "LP_NUM_THREADS=";
  if (unset(rendererThreads)) env.push_back(std::string(rendererThreads) + "0");
  return env;
}

GameProcess::GameProcess(std::string name) : name_(std::move(name)) {
  tracePath_ = dir_ / "trace.txt";
  PrepareFolder();
}

GameProcess::~GameProcess() { Kill(); }

void GameProcess::PrepareFolder() {
  for (const fs::directory_entry& entry : fs::directory_iterator(VELVANE_DEMO_GAME_DIR)) {
    const std::string name = entry.path().filename().string();
    // Every process starts with a save folder of its own, empty but for
    // the settings SetPorts writes.
    if (IsSaveFolder(name)) continue;
    const fs::path target = fs::path(Dir()) / name;
    if (entry.is_regular_file() && entry.file_size() <= kCopiedFileBytes)
      fs::copy_file(entry.path(), target);
    else
      fs::create_symlink(entry.path(), target);
  }
  fs::create_directory(fs::path(Dir()) / "Savegame");
}

void GameProcess::SetPorts(uint16_t gamePort, uint16_t broadcastPort) {
  gamePort_ = gamePort;
  broadcastPort_ = broadcastPort;
  // The settings the game does not find keep their defaults.
  dir_.Write("Savegame/options.cfg", "Settings.Version.Settings = 15\n"
                                     "Settings.Network.Port = " + std::to_string(gamePort) + "\n"
                                     "Settings.Network.BroadcastPort = " + std::to_string(broadcastPort) + "\n");
}

void GameProcess::SetScript(const std::string& script) { dir_.Write("test-script.lua", script); }

bool GameProcess::Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> defaults = {"SDL_VIDEODRIVER=offscreen",
                                       "SDL_AUDIODRIVER=dummy",
                                       "VELVANE_TRACE=" + tracePath_,
                                       "VELVANE_TRACE_STAMPS=1",
                                       "VELVANE_NO_INTRO=1",
                                       "VELVANE_NOTICE_MS=0",
                                       "VELVANE_NET_COMMAND_LINE_ADDRESSES=1"};
  if (fs::exists(dir_ / "test-script.lua")) defaults.push_back("VELVANE_SCRIPT=" + (dir_ / "test-script.lua"));
  // Only in a namespace of the test's own may the game use its LAN; the
  // environment keeps it on the loopback otherwise.
  if (!netns_.empty() && lan_) defaults.push_back("VELVANE_LAN_LOOPBACK_ONLY=0");
  std::vector<std::string> env = GameEnvironment(std::move(defaults), extraEnv);
  std::vector<std::string> argv = {VELVANE_GAME_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  // Loopback only, unless the test names the addresses itself.
  if (!HasOption(args, "-private_addr")) argv.push_back("-private_addr=127.0.0.1");
  if (!HasOption(args, "-public_addr")) argv.push_back("-public_addr=127.0.0.1");

  // Everything the child needs is made before the fork: between fork and
  // exec only async-signal-safe calls run.
  std::vector<char*> envp, argp;
  for (auto& e : env) envp.push_back(e.data());
  for (auto& a : argv) argp.push_back(a.data());
  envp.push_back(nullptr);
  argp.push_back(nullptr);
  const std::string output = dir_ / "output.txt";
  const std::string netnsPath = netns_.empty() ? std::string() : "/var/run/netns/" + netns_;
  const int outputFd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int netnsFd = netnsPath.empty() ? -1 : ::open(netnsPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (outputFd < 0 || (!netnsPath.empty() && netnsFd < 0)) {
    std::fprintf(stderr, "%s: cannot prepare the process (%s)\n", name_.c_str(), std::strerror(errno));
    if (outputFd >= 0) ::close(outputFd);
    if (netnsFd >= 0) ::close(netnsFd);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (netnsFd >= 0 && ::setns(netnsFd, CLONE_NEWNET) != 0) ::_exit(125);
    ::dup2(outputFd, 1);
    ::dup2(outputFd, 2);
    if (::chdir(Dir().c_str()) != 0) ::_exit(126);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(outputFd);
  if (netnsFd >= 0) ::close(netnsFd);
  if (pid < 0) {
    std::fprintf(stderr, "%s: cannot fork (%s)\n", name_.c_str(), std::strerror(errno));
    return false;
  }
  pid_ = pid;
  return true;
}

void GameProcess::ReadNewLines() {
  std::ifstream in(tracePath_, std::ios::binary);
  if (!in) return;
  in.seekg(std::streamoff(traceRead_));
  const std::string added((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  traceRead_ += added.size();
  partial_ += added;
  // Only whole lines count: the game may be half-way through one.
  // A line the game stamped ("TEXT\t@MICROSECONDS") was written at that
  // moment of the steady clock; one without a stamp counts from now.
  for (size_t end; (end = partial_.find('\n')) != std::string::npos;) {
    std::string line = partial_.substr(0, end);
    Clock::time_point at = Clock::now();
    const size_t stamp = line.rfind("\t@");
    if (stamp != std::string::npos && stamp + 2 < line.size() &&
        line.find_first_not_of("0123456789", stamp + 2) == std::string::npos) {
      at = Clock::time_point(std::chrono::microseconds(std::stoll(line.substr(stamp + 2))));
      line.erase(stamp);
    }
    lines_.push_back(std::move(line));
    seen_.push_back(at);
    partial_.erase(0, end + 1);
  }
}

const std::vector<std::string>& GameProcess::Lines() {
  ReadNewLines();
  return lines_;
}

std::optional<std::string> GameProcess::FindLine(const std::string& prefix) {
  for (const std::string& line : Lines())
    if (line.rfind(prefix, 0) == 0) return line;
  return std::nullopt;
}

std::optional<Clock::time_point> GameProcess::LineSeenAt(const std::string& prefix) {
  ReadNewLines();
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].rfind(prefix, 0) == 0) return seen_[i];
  return std::nullopt;
}

std::optional<std::string> GameProcess::WaitForLine(const std::string& prefix, const HangLimits& limits) {
  if (pid_ <= 0) return FindLine(prefix);
  WaitWhileChildRuns(pid_, limits, [&] { return FindLine(prefix).has_value(); }, &MainThreadCpuTime);
  std::optional<std::string> line = FindLine(prefix);
  if (!line) std::fprintf(stderr, "%s: no trace line \"%s\" came\n", name_.c_str(), prefix.c_str());
  return line;
}

int GameProcess::WaitForExit(const HangLimits& limits) {
  if (pid_ <= 0) return -1;
  const int code = WaitForChild(pid_, limits, &MainThreadCpuTime);
  pid_ = -1;
  ReadNewLines();
  return code;
}

void GameProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string GameProcess::Output() const {
  std::ifstream in(dir_ / "output.txt", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string GameProcess::Report() {
  std::string text = name_ + "'s trace:\n";
  for (const std::string& line : Lines()) text += "  " + line + "\n";
  return text + name_ + "'s output:\n" + Output();
}

bool MachineOverloaded() {
  double load = 0.0;
  std::ifstream("/proc/loadavg") >> load;
  return load > double(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace vv::test
