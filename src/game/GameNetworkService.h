#pragma once

// What the game flow and the front end need of networking: the update
// thread that serves the network while a mode loads, the network tick of
// each race and menu frame, the flag that tells the scripts an online race
// was left, and the content digest that joiners and hosts compare. The
// network subsystem implements it; start-up installs it.

#include <cstdint>

#include "core/RefCounted.h"

namespace vv {

class GameNetworkService : public RefCounted<GameNetworkService> {
 public:
  static constexpr int kDigestSize = 20;

  virtual ~GameNetworkService() = default;
  // Around every mode load; starting twice leaves one thread.
  virtual void StartUpdateThread() = 0;
  virtual void StopUpdateThread() = 0;
  // One network tick (it runs at most every 20 ms of its own timer).
  virtual void Tick() = 0;
  // An online race was left through its results (the scripts read it).
  virtual void SetShouldExitSession() = 0;
  // The SHA-1 digest of the content the front end's main script ran.
  virtual void StoreContentDigest(const uint8_t digest[kDigestSize]) = 0;
};

}  // namespace vv
