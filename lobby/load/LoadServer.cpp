/*
 * Runs a lobby server as a child process and measures it from outside through Linux's /proc. Start
 * returns once the child has written its ports file, or fails if it ends or takes too long. A
 * positive pid_ means a child not yet waited for; Alive and Stop clear it, and the memory and
 * processor figures then read 0, so they must be taken before Stop.
 */
#include "LoadServer.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "LobbyServer.h"  // the names of the ports file's lines

namespace vv::lobby {

// Reached with a child when Stop was not called, as after a Start that timed out; the wait keeps
// it from staying behind as a zombie.
LoadServer::~LoadServer() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool LoadServer::Start(const std::string& binary, const std::vector<std::string>& args, const std::string& folder,
                       bool stats, std::string* error) {
  // Named apart: a second server must not read the first one's ports.
  static int started = 0;
  const std::string n = std::to_string(++started);
  portsFile_ = folder + "/ports-" + n;
  statsFile_ = folder + "/stats-" + n;
  std::vector<std::string> all = {binary, "--listen", "127.0.0.1:0", "--ports-file", portsFile_};
  if (stats) all.insert(all.end(), {"--stats-file", statsFile_});
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of the vector above, which must not change until execv
  // has run.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // The server ends with this process, even when the run is killed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the parent's exit handlers and buffered output,
    // which the child holds copies of.
    _exit(127);
  }
  if (pid_ < 0) {
    *error = "cannot start " + binary;
    return false;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (ReadPorts()) return true;
    if (!Alive()) {
      *error = binary + " ended before it listened (see its message above)";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *error = binary + " did not write its ports within 20 s";
  return false;
}

bool LoadServer::ReadPorts() {
  std::ifstream in(portsFile_);
  std::string name;
  unsigned port;
  while (in >> name >> port) ports_[name] = uint16_t(port);
  // A file not there yet, or one with fewer names than expected, gives false and Start polls
  // again.
  return ports_.size() == std::size(kPortNames);
}

uint16_t LoadServer::Port(const std::string& name) const {
  auto it = ports_.find(name);
  return it == ports_.end() ? 0 : it->second;
}

bool LoadServer::Alive() {
  if (pid_ <= 0) return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  // The child has been reaped here, so its number may go to another process; clearing it keeps
  // later signals from reaching that one.
  pid_ = -1;
  return false;
}

long LoadServer::PeakMemoryKb() const {
  if (pid_ <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

// User and system time together, in clock ticks: 250 ticks at 100 a second give 2.5 s.
double LoadServer::CpuSeconds() const {
  if (pid_ <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the name (which may hold spaces) in its parentheses:
  // utime and stime are the 12th and 13th of them.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i)
    if (i >= 12) ticks += std::strtod(field.c_str(), nullptr);
  return ticks / double(sysconf(_SC_CLK_TCK));
}

double LoadServer::WaitedSeconds() const {
  if (pid_ <= 0) return 0;
  double waited = 0;
  std::error_code ignored;
  // The second number of each thread's schedstat is its time waiting to run, in nanoseconds.
  // Threads that have already ended are not in the folder and add nothing; a folder that cannot be
  // opened gives 0.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ignored)) {
    std::ifstream in(task.path() / "schedstat");
    double running = 0, waiting = 0;
    if (in >> running >> waiting) waited += waiting / 1e9;
  }
  return waited;
}

// Asks with SIGTERM and kills after 5 s. Gives the exit code, or -1 when a signal ended the server
// or none was running.
int LoadServer::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool LoadServer::AddTimes(RequestTimes* times) const {
  std::ifstream in(statsFile_);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An absent or empty file gives false and leaves the times alone.
  return !text.empty() && times->Merge(text);
}

}  // namespace vv::lobby
