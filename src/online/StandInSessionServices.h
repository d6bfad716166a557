#pragma once

// What the session reaches of the online layer until the presence login
// is wired in: nobody is logged in. The players list is the online-service
// manager's (none before it is made: nobody is kicked). The voice service is the network's voice manager, which sets itself
// as the sessions' voice when the network makes it (voice/ProgramVoice.h).

#include <cstdint>

#include "net/peer/SessionServices.h"

namespace vv {

// Stand-in: the presence connection's login.
class StandInSessionPresence : public net::SessionPresence {
 public:
  bool LoggedIn() const override { return false; }
  int32_t ProfileId() const override { return 0; }
};

// Makes the presence stand-in a service of every new session, keeping the
// voice service and players list installed before.
void InstallStandInSessionServices();

}  // namespace vv
