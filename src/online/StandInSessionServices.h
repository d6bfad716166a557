#pragma once

// What the session reaches of the online layer until the online players
// list and the presence login exist: nobody is kicked, nobody is logged
// in. The voice service is the network's voice manager, which sets itself
// as the sessions' voice when the network makes it (voice/ProgramVoice.h).

#include <cstdint>

#include "net/peer/SessionServices.h"

namespace vv {

// Stand-in: the online players list.
class StandInSessionPlayersList : public net::SessionPlayersList {
 public:
  bool IsKicked(uint64_t) const override { return false; }
};

// Stand-in: the presence connection's login.
class StandInSessionPresence : public net::SessionPresence {
 public:
  bool LoggedIn() const override { return false; }
  int32_t ProfileId() const override { return 0; }
};

// Makes the two the services of every new session, with no voice service.
void InstallStandInSessionServices();

}  // namespace vv
