#pragma once

// What the network tick advances, each part installed into the network
// context by its own subsystem when it exists: the peer group, the current
// session, the voice manager, the current session list and the
// online-service manager.

#include <cstdint>

namespace vv {

class NetTickPart {
 public:
  virtual ~NetTickPart() = default;
  virtual void Update(int32_t elapsedMs) = 0;
};

class NetSessionPart : public NetTickPart {
 public:
  // A live session runs the voice manager itself.
  virtual bool IsLive() const { return false; }
  // Starts leaving the session; Idle() answers once it has.
  virtual void Reset() = 0;
  virtual bool Idle() const = 0;
};

}  // namespace vv
