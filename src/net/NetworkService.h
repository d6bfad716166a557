#pragma once

#include "game/GameNetworkService.h"

namespace vv {

// The game's way to the program's network manager and socket layer; calls
// made while no manager exists do nothing.
class NetworkService : public GameNetworkService {
 public:
  void StartUpdateThread() override;
  void StopUpdateThread() override;
  void Tick() override;
  void SetShouldExitSession() override;
  void StoreContentDigest(const uint8_t digest[kDigestSize]) override;
};

}  // namespace vv
