#include "net/peer/SessionTrust.h"

#include "net/peer/GroupReplication.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"

namespace vv::net {

bool SessionTrust::IsHost(int32_t registryIndex, uint32_t peer) const {
  return group_.Replication().IsHost(registryIndex, peer);
}

bool SessionTrust::ChangesHostOnlyMembers(const ReplicatedPlayer&, const uint8_t*) { return true; }

bool SessionTrust::MayWriteDelta(int32_t registryIndex, const ReplicatedObject& object, const uint8_t* record,
                                 uint32_t peer) const {
  return ReplicationWriterPolicy::MayWriteDelta(registryIndex, object, record, peer);
}

}  // namespace vv::net
