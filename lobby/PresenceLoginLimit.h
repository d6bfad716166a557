#pragma once

// How often a password or token may be tried: every wrong one for an
// account from an address, and every wrong one from an address, adds to a
// delay before the next attempt of that pair (or that address) is heard,
// growing with the count. The owner of an account that is being guessed
// from elsewhere logs in unhindered, and one address cannot try many
// accounts quickly either. Counts fade after a quiet spell; the table is
// bounded, the quietest entries going first.

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

namespace vv::lobby {

class PresenceLoginLimit {
 public:
  // Wrong attempts that cost nothing (for a pair, and from an address,
  // which players behind one router share); then the delay doubles from
  // 1 s up to kMaxDelayMs.
  static constexpr int kFreeAttempts = 3;
  static constexpr int kFreeAttemptsPerAddress = 10;
  static constexpr int64_t kMaxDelayMs = 60000;
  // An entry without a wrong attempt for this long is forgotten.
  static constexpr int64_t kForgetMs = 15 * 60000;
  static constexpr size_t kMaxEntries = 65536;

  // The milliseconds until an attempt on `account` (0: none known yet)
  // from `address` is heard; 0 when it may go now.
  int64_t Wait(int64_t account, uint32_t address, int64_t nowMs);
  void Failed(int64_t account, uint32_t address, int64_t nowMs);
  // A right password or token: the pair's count goes (the address keeps
  // its own, so guessing many accounts stays slow).
  void Succeeded(int64_t account, uint32_t address);

 private:
  struct Entry {
    int failures = 0;
    int64_t lastMs = 0;
    int64_t untilMs = 0;
  };
  using Key = std::pair<int64_t, uint32_t>;  // account 0: the address alone
  int64_t WaitOf(const Key& key, int64_t nowMs);
  void Count(const Key& key, int free, int64_t nowMs);

  std::map<Key, Entry> entries_;
};

}  // namespace vv::lobby
