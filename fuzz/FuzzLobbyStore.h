#pragma once

// A lobby store in memory for the server's fuzz targets: the games table's
// one row, no database.

#include <map>
#include <string>
#include <utility>
#include <vector>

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

  // Listings and cookies in memory, at most a few hundred of each.
  bool LoadListing(const ListingKey& key, Listing* out, bool* found) override {
    *found = false;
    for (const Listing& l : listings_)
      if (l.key == key) {
        *out = l;
        *found = true;
      }
    return true;
  }
  bool SaveListing(const Listing& listing) override {
    for (Listing& l : listings_)
      if (l.key == listing.key) {
        l = listing;
        return true;
      }
    if (listings_.size() >= 256) listings_.erase(listings_.begin());
    listings_.push_back(listing);
    return true;
  }
  bool RemoveListing(const ListingKey& key) override {
    std::erase_if(listings_, [&](const Listing& l) { return l.key == key; });
    return true;
  }
  int ExpireListings(int64_t beforeMs) override {
    return int(std::erase_if(listings_, [&](const Listing& l) { return l.lastSeenMs < beforeMs; }));
  }
  bool ListedGames(const std::string& game, std::vector<Listing>* out) override {
    out->clear();
    for (const Listing& l : listings_)
      if (l.listed && l.game == game) out->push_back(l);
    return true;
  }
  bool PostNatCookie(const std::string& holder, const ListingKey& key, uint32_t cookie) override {
    if (cookies_.size() < 256) cookies_.push_back({holder, {key, cookie}});
    return true;
  }
  bool TakeNatCookies(const std::string& holder, std::vector<NatCookie>* out) override {
    out->clear();
    for (const auto& c : cookies_)
      if (c.first == holder) out->push_back(c.second);
    std::erase_if(cookies_, [&](const auto& c) { return c.first == holder; });
    return true;
  }
  void Clear() {
    listings_.clear();
    cookies_.clear();
  }

 protected:
  bool BeginMigration() override { return true; }
  bool EndMigration(bool) override { return true; }
  bool ExecFixed(const char*) override { return true; }
  int StoredVersion() override { return 1; }
  bool RecordVersion(int) override { return true; }

 private:
  int answer_ = 1;
  std::vector<Listing> listings_;
  std::vector<std::pair<std::string, NatCookie>> cookies_;
  std::map<std::pair<uint32_t, uint8_t>, NatParty> parties_;
};

}  // namespace vv::fuzz
