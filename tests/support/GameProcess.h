#pragma once

// One headless game process for tests that need real ones (two machines in
// a lobby, a LAN search across processes). Each process gets a small game
// folder of its own under /tmp: the big data is linked from the demo game
// folder, and only what a process writes (its save folder with its own
// settings) is its own. The game runs on SDL's offscreen driver with dummy
// audio, no intro and no legal-notice wait, talks over the addresses the
// test gives it, and writes its trace to a file that the test reads line by
// line. The destructor kills the process if it still runs, reaps it and
// removes the folder.
//
//   GameProcess host("host");
//   host.SetPorts(FreeUdpPort(), lanPort);
//   host.Start({"-host"});
//   ASSERT_TRUE(host.WaitForLine("hosted", kLimits));

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

namespace vv::test {

class GameProcess {
 public:
  // `name` appears in failure messages.
  explicit GameProcess(std::string name);
  ~GameProcess();
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& Dir() const { return dir_.Path(); }

  // The game port and the LAN broadcast port, written into the process's
  // settings before it starts (processes that search for each other share
  // one broadcast port, which no other test uses).
  void SetPorts(uint16_t gamePort, uint16_t broadcastPort);
  uint16_t GamePort() const { return gamePort_; }
  // A script the game runs after the menus' main script, in every script
  // state of the front end (VELVANE_SCRIPT); its TraceStep(text) writes a
  // trace line.
  void SetScript(const std::string& script);
  // The process starts inside this network namespace (a name of
  // `ip netns`) instead of the test's own. A namespace the test made is its
  // own LAN, which the game reaches unless `lan` is false (then it stays on
  // the loopback, as everywhere else).
  void SetNetworkNamespace(std::string name, bool lan = true) {
    netns_ = std::move(name);
    lan_ = lan;
  }

  // Starts the game with these arguments and extra NAME=VALUE entries of
  // the environment (an entry replaces the default of its name). Unless an
  // argument says otherwise the process's address block holds 127.0.0.1
  // only. False (with the reason on standard error) when it cannot start.
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  pid_t Pid() const { return pid_; }

  // The trace's lines read so far, after reading what has come since.
  const std::vector<std::string>& Lines();
  // The first line starting with `prefix`, if the trace has one yet.
  std::optional<std::string> FindLine(const std::string& prefix);
  // Waits until the trace has a line starting with `prefix`, the process
  // ends, or a limit passes (the process is then killed); the line, if it
  // came. The time it was first seen is LineSeenAt's. Here and in
  // WaitForExit the processor-time limit counts the game's main thread:
  // the frame loop that reaches what the test waits for.
  std::optional<std::string> WaitForLine(const std::string& prefix, const HangLimits& limits);
  // When the game wrote the first line with that prefix (the steady clock's
  // moment it stamped the line with; for a line without a stamp, when the
  // test first read it).
  std::optional<std::chrono::steady_clock::time_point> LineSeenAt(const std::string& prefix);
  // The same for the trace's line `index` (of Lines()).
  std::chrono::steady_clock::time_point LineWrittenAt(size_t index) const { return seen_.at(index); }

  // Waits for the end: the exit code, or -1 (killed, or passed a limit).
  int WaitForExit(const HangLimits& limits);
  bool Running() const { return pid_ > 0; }
  // Kills a running process and reaps it.
  void Kill();
  // What the process wrote to standard error and standard output.
  std::string Output() const;
  // For failure messages: the name, the trace so far and the output.
  std::string Report();

 private:
  void PrepareFolder();
  void ReadNewLines();

  std::string name_;
  TempDir dir_;
  std::string netns_;
  bool lan_ = false;
  uint16_t gamePort_ = 0;
  uint16_t broadcastPort_ = 0;
  pid_t pid_ = -1;
  std::string tracePath_;
  size_t traceRead_ = 0;
  std::string partial_;
  std::vector<std::string> lines_;
  std::vector<std::chrono::steady_clock::time_point> seen_;
};

// The environment a test's game runs with: `defaults`, then this process's
// own entries except SDL's and the game's, then `extra`, each entry of
// which replaces any of its name. Unless `defaults` or `extra` say
// otherwise, the game is kept on the loopback (VELVANE_LAN_LOOPBACK_ONLY=1):
// its sockets bound to the loopback's addresses, its LAN searches and
// answers only to 127.255.255.255; and the software renderer draws in the
// game's main thread (LP_NUM_THREADS=0).
std::vector<std::string> GameEnvironment(std::vector<std::string> defaults, const std::vector<std::string>& extra);

// A game's start and its first seconds in the menus take about 10 s of
// processor time under the sanitizers; the guard allows far more, and a
// process that hangs without working is known by its processor time
// standing still. A game in the menus draws frames all the time it waits,
// so its processor time grows with the wall clock, but no faster: the game
// renders in its main thread (LP_NUM_THREADS=0 in its environment), and
// GameProcess's waits count that thread alone. The wall clock's bound is
// the far outer one: at a load of 50 on eight cores a game had 49 s of its
// 120 s in five minutes, and a bound of five minutes ended it.
inline constexpr HangLimits kGameStartLimits{std::chrono::seconds(120), std::chrono::minutes(20)};

// Whether the machine's load over the last minute exceeds its cores: the
// games then wait for a core between frames, and whatever they do at their
// frames (network ticks, voice) comes late by the wall clock.
bool MachineOverloaded();

}  // namespace vv::test
