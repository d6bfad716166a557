/*
 * Ties two replication registries to a peer group. Their outgoing records go to the group's
 * channel or to one peer, and incoming ones reach Heard, where the user pointer picks the
 * registry. The registries are built, updated and destroyed while the group context's replication
 * scope is in use.
 */
#include "net/peer/GroupReplication.h"

#include <mutex>

#include "game/replication/ReplicationScope.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"

namespace vv::net {

GroupReplication::GroupReplication(PeerGroup& group) : group_(group) {
  ReplicationScope::Use use(group.Context().replication);
  session_ = std::make_unique<ReplicationRegistry>(0, *this);
  race_ = std::make_unique<ReplicationRegistry>(1, *this);
  race_->Disable();
  for (ReplicationRegistry* registry : {session_.get(), race_.get()}) {
    registry->SetWriterPolicy(this);
    group_.MessageListeners().push_back({&GroupReplication::Heard, registry});
  }
}

GroupReplication::~GroupReplication() {
  // The listeners hold raw registry pointers, so they go first; a record heard after the resets
  // would reach a freed registry.
  for (ReplicationRegistry* registry : {session_.get(), race_.get()})
    group_.RemoveListener(&GroupReplication::Heard, registry);
  ReplicationScope::Use use(group_.Context().replication);
  race_.reset();
  session_.reset();
}

void GroupReplication::Update() {
  ReplicationScope::Use use(group_.Context().replication);
  session_->SendDeltas();
  race_->SendDeltas();
}

void GroupReplication::Heard(const unsigned char* record, int32_t senderId, const NetAddressBlock&, void* user) {
  // A record from no connection names no peer to believe.
  if (senderId < 0) return;
  auto* registry = static_cast<ReplicationRegistry*>(user);
  registry->OnRecord(record, uint32_t(senderId));
}

void GroupReplication::SendToAll(const uint8_t* record) { group_.Channel().Send(record); }

void GroupReplication::SendTo(uint32_t peer, const uint8_t* record) {
  group_.SendToPeer(int32_t(peer), record, true);
}

bool GroupReplication::PushReliable(uint32_t peer, const uint8_t* record) {
  NetTransport& transport = group_.Transport();
  // Held from the lookup through the queueing, so no thread taking this lock can remove the
  // connection in between. A peer without a connection gives false.
  std::lock_guard<std::recursive_mutex> hold(transport.Lock());
  NetConnection* connection = transport.Find(int32_t(peer));
  return connection && connection->Queue(record, true) != nullptr;
}

bool GroupReplication::IsHost(int32_t, uint32_t peer) const { return int32_t(peer) == group_.HostId(); }

}  // namespace vv::net
