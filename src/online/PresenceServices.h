#pragma once

// Where the presence connection meets the network: the login that names
// the joining user (the session asks for it when it builds its join
// request), the session the status describes, and the status refresh and
// race report an online session asks for. Each reads the program's
// connection when it is asked, so none of them holds the connection alive
// and each does nothing while there is none.

#include <cstdint>

#include "net/peer/SessionServices.h"
#include "online/OnlineSessionParts.h"
#include "online/PresenceConnection.h"

namespace vv {

class NetContext;

// The program's presence login: logged in, and the profile id the join
// request carries as the user id.
class PresenceLogin : public net::SessionPresence {
 public:
  bool LoggedIn() const override;
  int32_t ProfileId() const override;
};

// The network's session of a context as the status sees it. A session is
// one the status names only once it is known (hosted, or joined with its
// replicated state in): before that its address block is empty.
class SessionPresenceSource : public PresenceSessionSource {
 public:
  explicit SessionPresenceSource(NetContext& context) : context_(context) {}
  bool SessionExists() const override;
  bool HostConnected() const override;
  net::NetAddressBlock NetworkId() const override;
  int32_t SessionId() const override;

 private:
  NetContext& context_;
};

// What an online session asks of a presence connection (null: the
// program's, whenever it exists). The refresh runs at the connection's
// next processing rather than at once: an online session asks for it from
// its destructor, while it still looks like the current session, and the
// status must show it gone.
class PresenceStatusOf : public OnlinePresenceStatus {
 public:
  explicit PresenceStatusOf(PresenceConnection* connection = nullptr) : connection_(connection) {}
  void RefreshStatus() override;
  bool ReportRaceResult(uint32_t session, uint32_t race, uint8_t position, uint16_t points) override;

 private:
  PresenceConnection* Connection() const;
  PresenceConnection* connection_;
};

// The parts an online session of the program gets: the presence status
// (the players list is not there yet).
OnlineSessionParts ProgramOnlineSessionParts();

// Makes the program's login the presence service of every new session and
// the program's session the status's source.
void InstallPresenceServices();

}  // namespace vv
