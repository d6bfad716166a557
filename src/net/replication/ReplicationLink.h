#pragma once

// How a replication registry reaches the other machines: the peer group's
// ordered channel to every peer, and one peer's transport connection for
// the catch-up of a newly added peer. Records are framed as the transport
// frames them: [type][payload length][payload].

#include <cstdint>

#include "game/replication/ReplicatedObject.h"

namespace vv {

class ReplicationLink {
 public:
  virtual ~ReplicationLink() = default;
  // To every peer, in order (creations 45, deltas 46).
  virtual void SendToAll(const uint8_t* record) = 0;
  // To one peer, reliably (creations 29), under the transport's lock.
  virtual void SendTo(uint32_t peer, const uint8_t* record) = 0;
  // Into the reliable queue of one peer's connection (full bodies 28),
  // under the transport's lock. False when the connection is closed or
  // its queue refused the record (the connection is then marked closed).
  virtual bool PushReliable(uint32_t peer, const uint8_t* record) = 0;
};

// Whom a registry believes. Creations and full bodies come only from the
// host of the session (in the race registry also from the in-race host);
// deltas also from an object's creator or from the peer the object names
// as its writer. The session installs the policy.
class ReplicationWriterPolicy {
 public:
  virtual ~ReplicationWriterPolicy() = default;
  virtual bool IsHost(int32_t registryIndex, uint32_t peer) const = 0;
  // A delta (46) from a peer that is not the host: by default only from
  // the object's creator or its named writer. A policy may look at what
  // the record changes.
  virtual bool MayWriteDelta(int32_t /*registryIndex*/, const ReplicatedObject& object, const uint8_t* /*record*/,
                             uint32_t peer) const {
    return peer != 0 && (peer == object.creatorPeer || peer == object.writerPeer);
  }
};

}  // namespace vv
