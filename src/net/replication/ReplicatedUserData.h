#pragma once

// A free text of the session, kept apart so that a change to it sends
// only its own body.

#include <cstdint>

#include "game/replication/ReplicatedObject.h"
#include "game/replication/ReplicatedStrings.h"

namespace vv {

class ReplicatedUserData : public ReplicatedObject {
 public:
  static constexpr uint16_t kType = 13;
  ReplicatedUserData() : ReplicatedObject("ReplicatedUserData") {}
  uint16_t NetworkTypeCode() const override { return kType; }

  ReplicatedString Data;
};

}  // namespace vv
