#pragma once

// The in-race status object: the host creates it in the race's registry
// with id 0 once per race, and every machine waits for it before the
// start.

#include <cstdint>

#include "game/replication/ReplicatedObject.h"
#include "game/replication/ReplicatedValues.h"

namespace vv {

class IngameReplicationStatus : public ReplicatedObject {
 public:
  static constexpr uint16_t kType = 8;
  static constexpr uint16_t kId = 0;
  // The race's registry.
  static constexpr int kRegistry = 1;
  IngameReplicationStatus() : ReplicatedObject("IngameReplicationStatus") {}
  uint16_t NetworkTypeCode() const override { return kType; }

  ReplicatedBool Created;
};

}  // namespace vv
