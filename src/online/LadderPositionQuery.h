#pragma once

// Asks the lobby's web page for a player's ladder position. The player is
// the one the statistics list moved to, else the logged-in profile; with
// neither there is nothing to ask and no request is made.

#include <cstdint>
#include <string>

#include "online/WebQuery.h"

namespace vv {

class LadderPositionQuery : public WebQuery {
 public:
  static constexpr const char* kPath = "/games/st_ladder/web/playerposition.asp";
  // webHost: host and port of the lobby's web pages, "host:port".
  LadderPositionQuery(LockedList* clients, const std::string& webHost);
  // The manager's list and web host when a manager exists, else none and
  // the default lobby's.
  LadderPositionQuery();

  void Start() override;
  // The profile to ask for; 0 falls back to the logged-in profile.
  void SetProfile(int64_t profileId) { profileId_ = profileId; }
  // Whether the last Start made a request.
  bool Requested() const { return requested_; }

 private:
  int64_t profileId_ = 0;
  bool requested_ = false;
};

}  // namespace vv
