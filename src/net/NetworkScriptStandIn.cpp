// Stand-in: until the LAN lobby and the online services install their
// makers, a LAN session is a plain session, no list or online session is
// made, and the presence connection is an empty object that only counts.

#include "net/NetContext.h"
#include "net/NetworkParts.h"
#include "net/NetworkScript.h"
#include "net/peer/Session.h"

namespace vv {

namespace {

class EmptyPresence : public NetTickPart {
 public:
  void Update(int32_t) override {}
};

NetworkScriptMakers MakeStandIns() {
  NetworkScriptMakers makers;
  makers.lanSession = [](NetContext& context) -> NetSessionPart* { return new net::Session(context); };
  makers.presence = [](NetContext&) -> std::unique_ptr<NetTickPart> { return std::make_unique<EmptyPresence>(); };
  return makers;
}

}  // namespace

NetworkScriptMakers& ScriptMakers() {
  static NetworkScriptMakers makers = MakeStandIns();
  return makers;
}

}  // namespace vv
