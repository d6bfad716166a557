#pragma once

// What an online session reaches of the online layer's later services:
// the online players list (whose records carry the kicked flag, and which
// is updated once per tick) and the presence connection (whose status is
// refreshed when the hosted game or a failed join changes what friends
// see, and which carries the player's race results to the ladder). Either
// may stay null: nothing to flag, no presence connection.

#include <cstdint>
#include <functional>

namespace vv {

class OnlineKickFlags {
 public:
  virtual ~OnlineKickFlags() = default;
  // Sets or clears the kicked flag of that user's record.
  virtual void SetKicked(uint64_t userId, bool kicked) = 0;
  virtual void Update() = 0;
};

class OnlinePresenceStatus {
 public:
  virtual ~OnlinePresenceStatus() = default;
  virtual void RefreshStatus() = 0;
  // Reports the logged-in profile's result of a race for the ladder;
  // false when nobody is logged in or the report cannot go.
  virtual bool ReportRaceResult(uint32_t /*session*/, uint32_t /*race*/, uint8_t /*position*/,
                                uint16_t /*points*/) {
    return false;
  }
};

struct OnlineSessionParts {
  OnlineKickFlags* playersList = nullptr;
  OnlinePresenceStatus* presence = nullptr;
  // The class of the garage's car of that list index (key 106 for a car
  // chosen by number); null: the number itself is reported.
  std::function<int(int car)> carClassOf;
  // The game key reports are signed with; null: the game's own.
  const char* secretKey = nullptr;
};

}  // namespace vv
