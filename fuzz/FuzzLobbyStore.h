#pragma once

// A lobby store in memory for the server's fuzz targets: the games table's
// one row, no database.

#include <string>

#include "LobbyStore.h"
#include "platform/matchmaking/LobbyWire.h"

namespace vv::fuzz {

class MemoryLobbyStore : public lobby::LobbyStore {
 public:
  int SchemaVersion() override { return 1; }
  int Availability(const std::string& game) override { return game == lobby::kGameName ? answer_ : 2; }
  bool SetAvailability(const std::string& game, int answer) override {
    if (game != lobby::kGameName) return false;
    answer_ = answer;
    return true;
  }
  std::string GameKey(const std::string& game) override { return game == lobby::kGameName ? lobby::kGameKey : ""; }

 protected:
  bool BeginMigration() override { return true; }
  bool EndMigration(bool) override { return true; }
  bool ExecFixed(const char*) override { return true; }
  int StoredVersion() override { return 1; }
  bool RecordVersion(int) override { return true; }

 private:
  int answer_ = 1;
};

}  // namespace vv::fuzz
