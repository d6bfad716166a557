/*
 * Ties each listener to one delegate in its peer group's message list, entered on construction and
 * removed on destruction, so the group has to outlive its listeners.
 */
#include "net/peer/SessionListener.h"

#include <algorithm>

#include "net/peer/PeerGroup.h"

namespace vv::net {

SessionListener::SessionListener(PeerGroup* group) : group_(group) {
  if (group_ != nullptr) group_->MessageListeners().push_back({&SessionListener::Forward, this});
}

SessionListener::~SessionListener() {
  if (group_ == nullptr) return;
  auto& listeners = group_->MessageListeners();
  // Callback and user pointer must both match, so the delegates of other listeners stay.
  std::erase_if(listeners, [this](const auto& d) { return d.user == this && d.callback == &SessionListener::Forward; });
}

void SessionListener::Forward(const unsigned char* record, int32_t senderId, const NetAddressBlock&, void* user) {
  static_cast<SessionListener*>(user)->OnMessage(record, senderId);
}

}  // namespace vv::net
