/*
 * Forwards the game's calls to the network manager, which is looked up anew each time.
 */
#include "net/NetworkService.h"

#include "net/NetContext.h"
#include "net/Network.h"

namespace vv {

// The digest is passed on as a bare pointer, so only this check keeps both sizes equal.
static_assert(GameNetworkService::kDigestSize == SocketLayer::kDigestSize);

void NetworkService::StartUpdateThread() {
  if (Network* network = Network::Instance()) network->CreateUpdateThread();
}

void NetworkService::StopUpdateThread() {
  if (Network* network = Network::Instance()) network->DeleteUpdateThread();
}

void NetworkService::Tick() {
  if (Network* network = Network::Instance()) network->Update();
}

void NetworkService::SetShouldExitSession() {
  if (Network* network = Network::Instance()) network->SetShouldExitSession(true);
}

// Works without a manager, since the socket layer belongs to the context.
void NetworkService::StoreContentDigest(const uint8_t digest[kDigestSize]) {
  NetContext::Program().sockets.StoreContentDigest(digest);
}

}  // namespace vv
