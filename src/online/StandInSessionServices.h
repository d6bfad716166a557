#pragma once

// What the session reaches of the online layer until the online players
// list exists: nobody is kicked. The presence login is the presence
// connection's (PresenceServices.h). The voice service is the network's
// voice manager, which sets itself as the sessions' voice when the
// network makes it (voice/ProgramVoice.h).

#include <cstdint>

#include "net/peer/SessionServices.h"

namespace vv {

// Stand-in: the online players list.
class StandInSessionPlayersList : public net::SessionPlayersList {
 public:
  bool IsKicked(uint64_t) const override { return false; }
};

// Makes it the players list of every new session, keeping the other
// services.
void InstallStandInSessionServices();

}  // namespace vv
