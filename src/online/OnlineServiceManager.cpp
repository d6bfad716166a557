#include "online/OnlineServiceManager.h"

namespace vv {

namespace {

OnlineServiceManager* g_manager = nullptr;
int g_references = 0;

}  // namespace

void* OnlineServiceManager::KitContext() { return nullptr; }

OnlineServiceManager* OnlineServiceManager::Acquire() {
  ++g_references;
  if (!g_manager) {
    if (void* context = KitContext()) g_manager = new OnlineServiceManager(context);
  }
  return g_manager;
}

void OnlineServiceManager::Release() {
  if (g_references == 0) return;
  if (--g_references == 0) {
    delete g_manager;
    g_manager = nullptr;
  }
}

OnlineServiceManager* OnlineServiceManager::Instance() { return g_manager; }

int OnlineServiceManager::References() { return g_references; }

}  // namespace vv
