/*
 * Resets one machine's stream for a race and maintains the short list of peers it is relayed to,
 * which holds each peer once.
 */
#include "net/peer/PeerStream.h"

namespace vv::net {

void PeerStream::Start() {
  history.Reset();
  ticksReceived = 0;
  active = true;
  gone = false;
  departureRecorded = false;
  redirect = -1;
  relay = -1;
  // Old entries stay in the array but are unreachable, since both subscriber loops stop at the
  // count.
  subscriberCount = 0;
  leaveTime = -1;
  stopped = false;
  left = false;
  leftAt = 0;
  for (int i = 0; i < kSlots; ++i) {
    acknowledged[i] = 0;
    unreachable[i] = false;
  }
}

bool PeerStream::AddSubscriber(int32_t peer, uint32_t next) {
  for (int i = 0; i < subscriberCount; ++i)
    if (subscribers[i].peerId == peer) return false;
  if (subscriberCount >= kMostSubscribers) return false;
  subscribers[subscriberCount++] = {peer, next};
  return true;
}

void PeerStream::RemoveSubscriber(int32_t peer) {
  for (int i = 0; i < subscriberCount; ++i) {
    if (subscribers[i].peerId != peer) continue;
    // Shifting the later entries down keeps the order in which peers were added.
    for (int k = i + 1; k < subscriberCount; ++k) subscribers[k - 1] = subscribers[k];
    --subscriberCount;
    return;
  }
}

}  // namespace vv::net
