#include "online/StandInSessionServices.h"

#include "net/peer/Session.h"

namespace vv {

void InstallStandInSessionServices() {
  static StandInSessionPlayersList players;
  static StandInSessionPresence presence;
  net::Session::SetDefaultServices({net::Session::DefaultServices().voice, &players, &presence});
}

}  // namespace vv
