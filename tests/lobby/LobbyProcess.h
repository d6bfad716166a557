#pragma once

// The built velvane-lobby started for a test on 127.0.0.1 with base
// port 0 (each socket on a free port), its ports read from its ports file, and
// stopped by a signal when the test ends.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vv::test {

// A folder of its own, removed with everything in it.
struct TempFolder {
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velvane-lobby.XXXXXX").string();
    path = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

inline const char* LobbyBinary() {
  const char* path = std::getenv("VELVANE_LOBBY_BINARY");
  return path ? path : "velvane-lobby";
}

class LobbyProcess {
 public:
  // Starts the server with `args` behind --listen 127.0.0.1:0 and
  // --ports-file; Ok() tells whether it came up within 20 s.
  explicit LobbyProcess(std::vector<std::string> args, const std::string& folder) {
    portsFile_ = folder + "/ports-" + std::to_string(++count_);
    std::vector<std::string> all = {LobbyBinary(), "--listen", "127.0.0.1:0", "--ports-file", portsFile_};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
      if (ReadPorts()) return;
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~LobbyProcess() { Stop(SIGKILL); }

  bool Ok() const { return pid_ > 0 && !ports_.empty(); }
  uint16_t Port(const std::string& name) const {
    auto it = ports_.find(name);
    return it == ports_.end() ? 0 : it->second;
  }
  // Sends the signal and does not wait (SIGSTOP, SIGCONT).
  void Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
  }
  // Sends the signal and waits; the exit status (-1: no process, or it
  // died of a signal).
  int Stop(int signal = SIGTERM) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  bool ReadPorts() {
    std::ifstream in(portsFile_);
    std::string name;
    unsigned port;
    while (in >> name >> port) ports_[name] = uint16_t(port);
    return ports_.size() == 6;
  }

  static inline int count_ = 0;
  pid_t pid_ = -1;
  std::string portsFile_;
  std::map<std::string, uint16_t> ports_;
};

}  // namespace vv::test
