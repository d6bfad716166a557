#pragma once

// A lobby store in memory for the server's fuzz targets: the games table's
// one row, no database.

#include <string>

#include "LobbyStore.h"
#include "platform/matchmaking/LobbyWire.h"

namespace vv::fuzz {

class MemoryLobbyStore : public lobby::LobbyStore {
 public:
  bool Migrate(const std::vector<lobby::Migration>&) override { return true; }
  int SchemaVersion() override { return 1; }
  int Availability(const std::string& game) override { return game == lobby::kGameName ? answer_ : 2; }
  bool SetAvailability(const std::string& game, int answer) override {
    if (game != lobby::kGameName) return false;
    answer_ = answer;
    return true;
  }
  std::string GameKey(const std::string& game) override { return game == lobby::kGameName ? lobby::kGameKey : ""; }

 private:
  int answer_ = 1;
};

}  // namespace vv::fuzz
