// The script objects' makers: LAN sessions and the LAN list are the
// network's own. Start-up installs the online session's and the online
// list's makers and the presence connection's hooks (the online layer sits
// above the network).

#include "net/NetContext.h"
#include "net/NetworkParts.h"
#include "net/NetworkScript.h"
#include "net/Network.h"
#include "net/peer/LanSession.h"
#include "net/peer/LanSessionList.h"
#include "net/peer/Session.h"

namespace vv {

namespace {

NetworkScriptMakers MakeNetworkOwn() {
  NetworkScriptMakers makers;
  makers.lanSession = [](NetContext& context) -> NetSessionPart* { return new net::LanSession(context); };
  makers.lanSessionList = [](NetContext& context) -> NetTickPart* { return new net::LanSessionList(context); };
  // Joining from the LAN list makes a LAN session in place of the current
  // one, as the script method does.
  net::LanSessionList::SetSessionMaker([](NetContext& context) {
    if (Network* network = Network::Instance()) network->DeleteSession();
    ScriptMakers().lanSession(context);
  });
  return makers;
}

}  // namespace

NetworkScriptMakers& ScriptMakers() {
  static NetworkScriptMakers makers = MakeNetworkOwn();
  return makers;
}

}  // namespace vv
