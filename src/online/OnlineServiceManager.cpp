#include "online/OnlineServiceManager.h"

namespace vv {

// Stand-in: the matchmaking kit's context, once the online client runs.
void* OnlineServiceManager::KitContext() { return nullptr; }

OnlineServiceManager* OnlineServiceManager::Create() {
  void* context = KitContext();
  return context ? new OnlineServiceManager(context) : nullptr;
}

}  // namespace vv
