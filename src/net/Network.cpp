#include "net/Network.h"

#include <chrono>
#include <new>
#include <thread>

namespace vv {

namespace {

alignas(Network) unsigned char g_storage[sizeof(Network)];
Network* g_network = nullptr;

}  // namespace

Network::~Network() = default;

Network* Network::Create() {
  if (g_network) g_network->~Network();
  g_network = new (g_storage) Network();
  return g_network;
}

Network* Network::Instance() { return g_network; }

void RegisterNetworkScriptClasses(lua_State*) {}

void ReleaseNetwork() {
  if (!g_network) return;
  g_network->StopSession();
  while (g_network->SessionBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  g_network->~Network();
  g_network = nullptr;
}

}  // namespace vv
