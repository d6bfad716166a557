#pragma once

// A started velvane-lobby whose services all stand on one base port of its
// own (a kit finds its masters and NAT servers there from the base port
// alone), for tests of games and kits against the whole lobby.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "LobbyProcess.h"

namespace vv::test {

// A lobby on a base port of its own, so that one kit finds both its
// reporting (UDP) and browsing (TCP) master there.
struct Lobby {
  explicit Lobby(std::vector<std::string> extra = {}) {
    std::mt19937 pick(std::random_device{}());
    for (int attempt = 0; attempt < 8 && !(process && process->Ok()); ++attempt) {
      base = uint16_t(20000 + pick() % 30000);
      std::vector<std::string> args = {"--data", folder.path, "--listen", "127.0.0.1:" + std::to_string(base)};
      args.insert(args.end(), extra.begin(), extra.end());
      process.reset();
      process = std::make_unique<LobbyProcess>(args, folder.path);
    }
  }
  bool Ok() const { return process && process->Ok() && process->Port("udp-availability") == base; }
  TempFolder folder;
  std::unique_ptr<LobbyProcess> process;
  uint16_t base = 0;
};

}  // namespace vv::test
