#pragma once

// Test doubles of the online session's parts: a players list and a
// presence connection that only record what the session asked of them.

#include <cstdint>
#include <utility>
#include <vector>

#include "online/OnlineSessionParts.h"

namespace vv::test {

class RecordingKickFlags : public OnlineKickFlags {
 public:
  void SetKicked(uint64_t userId, bool kicked) override { calls.emplace_back(userId, kicked); }
  void Update() override { ++updates; }
  std::vector<std::pair<uint64_t, bool>> calls;
  int updates = 0;
};

class RecordingPresenceStatus : public OnlinePresenceStatus {
 public:
  void RefreshStatus() override { ++refreshes; }
  int refreshes = 0;
};

}  // namespace vv::test
