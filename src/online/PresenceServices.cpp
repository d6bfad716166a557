/*
 * Connects sessions and the presence connection in both directions through small adapter objects.
 * InstallPresenceServices gives new sessions a login to ask and gives the connection a source that
 * describes the program's session; ProgramOnlineSessionParts supplies the status object for
 * refreshes and race reports. The adapters handed out are function statics, because their
 * addresses are kept after the installing call returns.
 */
#include "online/PresenceServices.h"

#include "core/LittleEndian.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"
#include "net/replication/ReplicatedSession.h"

namespace vv {

bool PresenceLogin::LoggedIn() const {
  int32_t id = 0;
  return PresenceConnection::LoggedInProfile(&id);
}

// Gives 0 while nobody is logged in, so ask LoggedIn to tell the cases apart.
int32_t PresenceLogin::ProfileId() const {
  int32_t id = 0;
  return PresenceConnection::LoggedInProfile(&id) ? id : 0;
}

namespace {

// The context's session once it is known, with its replicated state.
net::Session* KnownSession(NetContext& context, ReplicatedSession** state) {
  // A session is returned only together with a non-null replicated state, so callers test one
  // result and may then use both.
  net::Session* session = net::Session::Of(context);
  if (!session || !(session->Flags() & net::Session::kFlagSessionKnown)) return nullptr;
  *state = session->Replicated();
  return *state ? session : nullptr;
}

}  // namespace

bool SessionPresenceSource::SessionExists() const {
  // Opened before the lookup and held until return, so that every read of replicated state falls
  // inside it. The other methods of this class keep the same order.
  ReplicationScope::Use use(context_.replication);
  ReplicatedSession* state = nullptr;
  return KnownSession(context_, &state) != nullptr;
}

bool SessionPresenceSource::HostConnected() const {
  ReplicationScope::Use use(context_.replication);
  ReplicatedSession* state = nullptr;
  net::Session* session = KnownSession(context_, &state);
  return session && session->Group().IsHostConnected();
}

net::NetAddressBlock SessionPresenceSource::NetworkId() const {
  ReplicationScope::Use use(context_.replication);
  ReplicatedSession* state = nullptr;
  if (!KnownSession(context_, &state)) return {};
  return net::NetAddressBlock::Read(state->NetworkId.Get().data());
}

int32_t SessionPresenceSource::SessionId() const {
  ReplicationScope::Use use(context_.replication);
  ReplicatedSession* state = nullptr;
  if (!KnownSession(context_, &state)) return 0;
  // The id is stored low byte first: bytes 01 02 00 00 give 513. Ids from 0x80000000 up come out
  // negative with the same bits.
  return int32_t(LoadLE32(state->SessionId.Get().data()));
}

PresenceConnection* PresenceStatusOf::Connection() const {
  // Without a fixed connection the program's is looked up at every call, so one made or replaced
  // later is picked up.
  return connection_ ? connection_ : PresenceConnection::Instance();
}

void PresenceStatusOf::RefreshStatus() {
  if (PresenceConnection* connection = Connection()) connection->RequestStatusRefresh();
}

bool PresenceStatusOf::ReportRaceResult(uint32_t session, uint32_t race, uint8_t position, uint16_t points) {
  PresenceConnection* connection = Connection();
  return connection && connection->ReportRaceResult(session, race, position, points, nullptr);
}

OnlineSessionParts ProgramOnlineSessionParts() {
  static PresenceStatusOf status;
  OnlineSessionParts parts;
  parts.presence = &status;
  return parts;
}

void InstallPresenceServices() {
  static PresenceLogin login;
  static SessionPresenceSource source(NetContext::Program());
  // Starts from the current defaults and changes one field, which keeps the other services as they
  // were set.
  net::SessionServices services = net::Session::DefaultServices();
  services.presence = &login;
  net::Session::SetDefaultServices(services);
  PresenceConnection::SetSessionSource(&source);
}

}  // namespace vv
