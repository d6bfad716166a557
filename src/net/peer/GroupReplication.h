#pragma once

// The peer group's two replication registries (0 the session's, 1 the
// race's, made disabled) joined to the group: creations and deltas go on
// the ordered channel, a new peer's catch-up on its own connection, and
// the records of both kinds come back through the group's message
// listeners. Until the session installs its own policy, only the group's
// host is believed for creations and full bodies.

#include <cstdint>
#include <memory>

#include "net/replication/ReplicationLink.h"
#include "net/replication/ReplicationRegistry.h"
#include "net/transport/NetAddressBlock.h"

namespace vv::net {

class PeerGroup;

class GroupReplication : public ReplicationLink, public ReplicationWriterPolicy {
 public:
  // Made in the group's context's scope; appends the registries' listeners.
  explicit GroupReplication(PeerGroup& group);
  ~GroupReplication() override;
  GroupReplication(const GroupReplication&) = delete;
  GroupReplication& operator=(const GroupReplication&) = delete;

  ReplicationRegistry& Registry(int index) { return index == 0 ? *session_ : *race_; }
  // The tick's step: each enabled registry sends its deltas.
  void Update();

  void SendToAll(const uint8_t* record) override;
  void SendTo(uint32_t peer, const uint8_t* record) override;
  bool PushReliable(uint32_t peer, const uint8_t* record) override;
  bool IsHost(int32_t registryIndex, uint32_t peer) const override;

 private:
  static void Heard(const unsigned char* record, int32_t senderId, const NetAddressBlock& sender, void* user);

  PeerGroup& group_;
  std::unique_ptr<ReplicationRegistry> session_;
  std::unique_ptr<ReplicationRegistry> race_;
};

}  // namespace vv::net
