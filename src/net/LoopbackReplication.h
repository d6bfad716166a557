#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "game/GameReplication.h"

namespace vv {

// The replicated objects of a session as every machine of one process
// sees them: what one registry registers, every registry of the hub finds,
// and each announcement (the creation message every peer gets) is kept in
// order.
// Stand-in: the replication layer's registry, its wire format and the peer channel.
class ReplicationHub {
 public:
  static constexpr uint8_t kCreationMessage = 45;
  static constexpr uint8_t kCreateOperation = 5;
  ReplicationHub() = default;
  ReplicationHub(const ReplicationHub&) = delete;
  ReplicationHub& operator=(const ReplicationHub&) = delete;
  // Every object goes with the hub (or with the last handle to it).
  ~ReplicationHub();

  std::map<uint16_t, ReplicatedObject*> objects;
  // [45][5][registry byte][id, 16 bits][type code, 16 bits], most
  // significant byte first.
  std::vector<std::vector<uint8_t>> announced;
};

// One machine's registry on a hub; disabled, it registers and finds
// nothing (a machine without a session).
class LoopbackReplication : public GameReplication {
 public:
  LoopbackReplication(ReplicationHub& hub, uint8_t registryByte) : hub_(hub), registryByte_(registryByte) {}
  bool Enabled() const override { return enabled; }
  uint16_t Add(ReplicatedObject& object, uint16_t id) override;
  ReplicatedObject* FindById(uint16_t id) override;

  bool enabled = true;

 private:
  ReplicationHub& hub_;
  uint8_t registryByte_;
};

}  // namespace vv
