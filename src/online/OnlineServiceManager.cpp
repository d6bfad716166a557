#include "online/OnlineServiceManager.h"

namespace vv {

void* OnlineServiceManager::KitContext() { return nullptr; }

OnlineServiceManager* OnlineServiceManager::Create() {
  void* context = KitContext();
  return context ? new OnlineServiceManager(context) : nullptr;
}

}  // namespace vv
