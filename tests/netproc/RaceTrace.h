#pragma once

// What the process tests read from a game's race trace (VELVANE_RACE_TRACE),
// and the stunt turns both machines must have passed, on the LAN or online.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace vv::test {

// A race trace's lines of one kind ("event ...", "over"), in order.
inline std::vector<std::string> TraceLines(const std::string& path, const std::string& kind) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(kind, 0) == 0) lines.push_back(line);
  return lines;
}

// A race trace without its cars, clocks and events: how the race went.
inline std::string NotableLines(const std::string& path) {
  std::ifstream in(path);
  std::string line, notable;
  while (std::getline(in, line))
    if (line.rfind("car", 0) != 0 && line.rfind("clock", 0) != 0 && line.rfind("event", 0) != 0)
      notable += "  " + line + "\n";
  return notable;
}

// A stunt of two machines, a computer driver at each wheel: the first
// turn is the host's and the second the member's; each performs its
// player's turn and watches the other's through the stunt streams, and the
// performer's race events reach the watcher through its event log, which
// keeps those a watcher plays back and refuses the rest (a performer sends
// them all). Waits (while the host runs) until both are in the second turn.
inline void ExpectStuntTurnsAndWatchedEvents(pid_t hostPid, const HangLimits& limits, const std::string& hostTrace,
                                             const std::string& joinerTrace) {
  auto has = [](const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  WaitWhileChildRuns(hostPid, limits, [&] {
    return has(TraceLines(hostTrace, "turn"), "turn 2 remote") && has(TraceLines(joinerTrace, "turn"), "turn 2 local");
  });
  const std::string races = "host's race:\n" + NotableLines(hostTrace) + "joiner's race:\n" + NotableLines(joinerTrace);
  const std::vector<std::string> hostTurns = TraceLines(hostTrace, "turn"), joinerTurns = TraceLines(joinerTrace, "turn");
  for (const char* turn : {"turn 1 local", "turn 2 remote"}) EXPECT_TRUE(has(hostTurns, turn)) << turn << "\n" << races;
  for (const char* turn : {"turn 1 remote", "turn 2 local"}) EXPECT_TRUE(has(joinerTurns, turn)) << turn << "\n" << races;
  // The member watched the host's turn: its events came, and each was kept
  // exactly when a watcher plays it back.
  const std::vector<std::string> events = TraceLines(joinerTrace, "performer's event");
  EXPECT_FALSE(events.empty()) << races;
  for (const std::string& line : events) {
    const int id = std::atoi(line.c_str() + std::string("performer's event ").size());
    const bool playable = id == 6001 || id == 6004 || id == 6006 || id == 6007 || id == 6008 || id == 6031;
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), playable ? "kept" : "refused") << line;
  }
}

}  // namespace vv::test
