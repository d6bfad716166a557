#include "online/StandInSessionServices.h"

#include "net/peer/Session.h"

namespace vv {

void InstallStandInSessionServices() {
  static StandInSessionPlayersList players;
  net::SessionServices services = net::Session::DefaultServices();
  services.playersList = &players;
  net::Session::SetDefaultServices(services);
}

}  // namespace vv
