#pragma once

// A lobby store in memory for the server's fuzz targets: the games table's
// one row, no database.

#include <map>
#include <string>
#include <utility>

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
  // NAT negotiation's parties, at most a few hundred kept.
  bool PutNatParty(const NatParty& party) override {
    if (parties_.size() >= 256) parties_.clear();
    parties_[{party.cookie, party.index}] = party;
    return true;
  }
  int FindNatParty(uint32_t cookie, uint8_t index, NatParty* out) override {
    auto it = parties_.find({cookie, index});
    if (it == parties_.end()) return 0;
    *out = it->second;
    return 1;
  }
  bool ForgetNatPartiesBefore(int64_t) override { return true; }

 protected:
  bool BeginMigration() override { return true; }
  bool EndMigration(bool) override { return true; }
  bool ExecFixed(const char*) override { return true; }
  int StoredVersion() override { return 1; }
  bool RecordVersion(int) override { return true; }

 private:
  int answer_ = 1;
  std::map<std::pair<uint32_t, uint8_t>, NatParty> parties_;
};

}  // namespace vv::fuzz
