#include "online/StandInSessionServices.h"

#include "net/peer/Session.h"

namespace vv {

void InstallStandInSessionServices() {
  static StandInSessionVoice voice;
  static StandInSessionPlayersList players;
  static StandInSessionPresence presence;
  net::Session::SetDefaultServices({&voice, &players, &presence});
}

}  // namespace vv
