#pragma once

// Stand-in: the players list's kicked flags and the presence status come
// with their own issues; until then an online session flags nobody and
// refreshes no status, and these record what it asked for.

#include <cstdint>
#include <utility>
#include <vector>

#include "online/OnlineSessionParts.h"

namespace vv {

class StandInOnlineKickFlags : public OnlineKickFlags {
 public:
  void SetKicked(uint64_t userId, bool kicked) override { calls.emplace_back(userId, kicked); }
  void Update() override { ++updates; }
  std::vector<std::pair<uint64_t, bool>> calls;
  int updates = 0;
};

class StandInOnlinePresenceStatus : public OnlinePresenceStatus {
 public:
  void RefreshStatus() override { ++refreshes; }
  int refreshes = 0;
};

}  // namespace vv
