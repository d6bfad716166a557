/*
 * Keeps failure counts for pairs and for whole addresses in one map, where account 0 marks an
 * address's own entry. WaitOf reads an entry, and Count raises it and sets the time until which
 * attempts are refused.
 */
#include "PresenceLoginLimit.h"

#include <algorithm>

namespace vv::lobby {

int64_t PresenceLoginLimit::WaitOf(const Key& key, int64_t nowMs) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return 0;
  if (nowMs - it->second.lastMs > kForgetMs) {
    entries_.erase(it);
    return 0;
  }
  return std::max<int64_t>(0, it->second.untilMs - nowMs);
}

int64_t PresenceLoginLimit::Wait(int64_t account, uint32_t address, int64_t nowMs) {
  // The longer of the two delays counts, so a fresh pair still waits out its address's delay.
  const int64_t byAddress = WaitOf({0, address}, nowMs);
  return account > 0 ? std::max(byAddress, WaitOf({account, address}, nowMs)) : byAddress;
}

void PresenceLoginLimit::Count(const Key& key, int free, int64_t nowMs) {
  if (entries_.size() >= kMaxEntries && !entries_.count(key)) {
    // Full: the quietest entries go (a sweep, so a flood pays it rarely).
    for (auto it = entries_.begin(); it != entries_.end();)
      it = nowMs - it->second.lastMs > kForgetMs / 16 ? entries_.erase(it) : std::next(it);
    if (entries_.size() >= kMaxEntries) entries_.erase(std::min_element(
        entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.second.lastMs < b.second.lastMs; }));
  }
  Entry& e = entries_[key];
  if (nowMs - e.lastMs > kForgetMs) e = {};
  ++e.failures;
  e.lastMs = nowMs;
  const int over = e.failures - free;
  // With 3 free attempts the fourth failure gives 1000 << 0, or 1 s, the fifth 2 s, and the tenth
  // 64 s, cut to 60 s.
  if (over > 0) e.untilMs = nowMs + std::min<int64_t>(kMaxDelayMs, int64_t(1000) << std::min(over - 1, 16));
}

void PresenceLoginLimit::Failed(int64_t account, uint32_t address, int64_t nowMs) {
  Count({0, address}, kFreeAttemptsPerAddress, nowMs);
  if (account > 0) Count({account, address}, kFreeAttempts, nowMs);
}

void PresenceLoginLimit::Succeeded(int64_t account, uint32_t address) { entries_.erase({account, address}); }

}  // namespace vv::lobby
