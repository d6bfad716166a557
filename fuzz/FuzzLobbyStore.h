/*
 * Keeps listings, NAT data, presence accounts and race results in plain containers behind the
 * LobbyStore interface, without locks. Profiles and tokens refer to their account by id, and
 * profile ids run in one sequence across all accounts. Standings are not stored but summed from
 * the race results on each lookup. Clear() drops only listings and cookies; everything else lasts
 * as long as the object.
 */
#pragma once

// A lobby store in memory for the server's fuzz targets: the games table's
// one row, no database.

#include <map>
#include <tuple>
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
    // A full map is emptied whole, not trimmed, so a party put earlier may be gone when it is
    // looked up.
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
    // SaveListing() keeps keys unique, so at most one listing matches. The return value only says
    // that the store answered; a miss shows in found and leaves out untouched.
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
    // An update above keeps its listing's place, so the one evicted here is the one first saved
    // longest ago, not the one least recently seen.
    if (listings_.size() >= 256) listings_.erase(listings_.begin());
    listings_.push_back(listing);
    return true;
  }
  bool RemoveListing(const ListingKey& key) override {
    std::erase_if(listings_, [&](const Listing& l) { return l.key == key; });
    return true;
  }
  int ExpireListings(int64_t beforeMs) override {
    // The bound is strict: with beforeMs 1000, a listing last seen at 999 goes and one at 1000
    // stays.
    return int(std::erase_if(listings_, [&](const Listing& l) { return l.lastSeenMs < beforeMs; }));
  }
  bool ListedGames(const std::string& game, std::vector<Listing>* out, const std::string& exceptHolder) override {
    out->clear();
    for (const Listing& l : listings_)
      if (l.listed && l.game == game && l.holder != exceptHolder) out->push_back(l);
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
    // Erasing what was just copied means a cookie is handed out once, in the order posted.
    std::erase_if(cookies_, [&](const auto& c) { return c.first == holder; });
    return true;
  }
  void Clear() {
    listings_.clear();
    cookies_.clear();
  }

  // Presence, in memory, with the rules of the database's keys.
  int FindPresenceAccount(const std::string& email, PresenceAccount* out) override {
    auto it = accounts_.find(email);
    if (it == accounts_.end()) return 0;
    *out = it->second;
    return 1;
  }
  int CreatePresenceAccount(const std::string& email, const std::string& hash, const std::string& nick,
                            int64_t* account, int32_t* profile) override {
    if (accounts_.count(email)) return 516;
    // Both checks come before any write, so a refused call leaves no half-made account. Profile
    // ids start at 100001, so passing 0 exempts no profile.
    if (UniqueTaken(nick, 0)) return 515;
    *account = int64_t(accounts_.size()) + 1;
    // The size-based id stays unique because accounts are never erased. The first profile takes
    // nick as its unique nick too.
    accounts_[email] = {*account, hash};
    *profile = AddProfile(*account, nick, nick);
    return 0;
  }
  bool PresenceProfiles(int64_t account, std::vector<PresenceProfile>* out) override {
    out->clear();
    for (const auto& [id, p] : profiles_)
      if (p.first == account) out->push_back(p.second);
    return true;
  }
  int CreatePresenceProfile(int64_t account, const std::string& nick, int32_t* profile) override {
    // Nicks need to differ only within one account, ignoring ASCII case. The new profile has an
    // empty unique nick until one is registered.
    for (const auto& [id, p] : profiles_)
      if (p.first == account && Lower(p.second.nick) == Lower(nick)) return 1025;
    *profile = AddProfile(account, nick, "");
    return 0;
  }
  int RegisterPresenceUniqueNick(int64_t account, int32_t profile, const std::string& unique) override {
    auto it = profiles_.find(profile);
    // The end() test must come before it->second is read. Exempting the profile itself lets it
    // register its own nick again, for instance in other case.
    if (UniqueTaken(unique, profile) || it == profiles_.end() || it->second.first != account) return 4097;
    it->second.second.uniqueNick = unique;
    return 0;
  }
  bool SetPresencePassword(int64_t account, const std::string& hash) override {
    for (auto& [email, a] : accounts_)
      if (a.id == account) a.passwordHash = hash;
    // A new password also ends the account's existing tokens.
    return RevokePresenceTokens(account);
  }
  bool AddPresenceToken(int64_t account, const std::string& hash) override {
    if (tokens_.size() < 4096) tokens_[hash] = account;
    return true;
  }
  int64_t FindPresenceToken(const std::string& hash) override {
    auto it = tokens_.find(hash);
    // Account ids start at 1, which leaves 0 free to mean no such token.
    return it == tokens_.end() ? 0 : it->second;
  }
  bool RevokePresenceTokens(int64_t account) override {
    // erase() returns the next iterator, so the loop never advances from an erased node.
    for (auto it = tokens_.begin(); it != tokens_.end();) it = it->second == account ? tokens_.erase(it) : ++it;
    return true;
  }

 protected:
  bool BeginMigration() override { return true; }
  bool EndMigration(bool) override { return true; }
  bool ExecFixed(const char*) override { return true; }
  int StoredVersion() override { return 1; }
  bool RecordVersion(int) override { return true; }

 public:
  // The ladder, in memory: one result per profile, session and start.
  int AddLadderResult(const LadderResult& r) override {
    const auto key = std::make_tuple(r.profile, r.session, r.raceStart);
    // A repeated result is refused with 1 and the first one stands, so its points are not counted
    // twice.
    if (ladder_.count(key)) return 1;
    ladder_[key] = r;
    return 0;
  }
  int FindLadderStanding(int32_t profile, LadderStanding* out) override {
    std::map<int32_t, int64_t> totals;
    LadderStanding mine;
    for (const auto& [key, r] : ladder_) {
      totals[r.profile] += r.points;
      if (r.profile != profile) continue;
      mine.points += r.points;
      ++mine.races;
      mine.wins += r.position == 1;
      mine.podiums += r.position <= 3;
    }
    // A profile without races has no standing, and out is left untouched.
    if (!mine.races) return 0;
    mine.position = 1;
    // Position is one plus the profiles ahead, ties going to the lower id. With totals 100001: 30,
    // 100002: 30 and 100003: 50, profile 100002 has both others ahead and gets position 3.
    for (const auto& [other, points] : totals)
      if (points > mine.points || (points == mine.points && other < profile)) ++mine.position;
    *out = mine;
    return 1;
  }
  size_t LadderRows() const { return ladder_.size(); }

 private:
  std::map<std::tuple<int32_t, int64_t, int64_t>, LadderResult> ladder_;
  static std::string Lower(std::string t) {
    for (char& c : t)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return t;
  }
  bool UniqueTaken(const std::string& unique, int32_t except) const {
    // Empty unique nicks are skipped, so many profiles can be without one.
    for (const auto& [id, p] : profiles_)
      if (id != except && !p.second.uniqueNick.empty() && Lower(p.second.uniqueNick) == Lower(unique)) return true;
    return false;
  }
  int32_t AddProfile(int64_t account, const std::string& nick, const std::string& unique) {
    // Profiles are never erased, so counting up from the map's size cannot reuse an id: 100001,
    // then 100002.
    const int32_t id = 100001 + int32_t(profiles_.size());
    profiles_[id] = {account, {id, nick, unique}};
    return id;
  }

  int answer_ = 1;
  std::vector<Listing> listings_;
  std::vector<std::pair<std::string, NatCookie>> cookies_;
  std::map<std::pair<uint32_t, uint8_t>, NatParty> parties_;
  std::map<std::string, PresenceAccount> accounts_;
  // Profile id to its owning account's id and the profile.
  std::map<int32_t, std::pair<int64_t, PresenceProfile>> profiles_;
  std::map<std::string, int64_t> tokens_;
};

}  // namespace vv::fuzz
