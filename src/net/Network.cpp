#include "net/Network.h"

#include <chrono>
#include <thread>

namespace vv {

Network::~Network() = default;

void Network::Destroy(Network* network) {
  network->StopSession();
  while (network->SessionBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  delete network;
}

}  // namespace vv
