#pragma once

// What a remote participant needs of the network race and the session: the
// state of its replicated player and the race's start grid. The network
// race implements it; the tests give one by hand.

#include <cstdint>

#include "core/Matrix4.h"
#include "core/Vector3.h"

namespace vv {

class PhysicsWorld;

class RemotePlayerLink {
 public:
  enum class PeerState {
    kMissing,         // the registry is disabled, or no replicated player has the id
    kConnectionLost,  // the replicated player's connection is gone
    kNotReady,        // connected, but its status is still STATUS_INGAME_NOT_READY
    kLive,
    kInLobby,         // connected, but its player is back in the lobby (quit the race)
  };

  virtual ~RemotePlayerLink() = default;
  virtual PeerState Lookup(int32_t networkId) const = 0;
  // The race's start grid: its number of slots, and a slot's place.
  virtual int32_t StartGridSlots() const = 0;
  virtual bool StartGridSlot(int32_t index, Vector3& position, Matrix4& orientation) const = 0;
  // The race's physics world, or null.
  virtual PhysicsWorld* World() const = 0;
};

}  // namespace vv
