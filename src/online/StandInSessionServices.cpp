#include "online/StandInSessionServices.h"

#include "net/peer/Session.h"

namespace vv {

void InstallStandInSessionServices() {
  static StandInSessionPresence presence;
  // The players list is the online-service manager's, when it was made.
  const net::SessionServices now = net::Session::DefaultServices();
  net::Session::SetDefaultServices({now.voice, now.playersList, &presence});
}

}  // namespace vv
