#include "net/peer/PeerGroupSender.h"

#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"

namespace vv {

void PeerGroupSender::SendToAll(const uint8_t* bytes, size_t size) {
  // A record is its type, its length byte and that many bytes.
  if (size < 2 || size_t(bytes[1]) + 2 != size) return;
  net::PeerGroup* group = net::PeerGroup::Of(context_ ? *context_ : NetContext::Program());
  if (group) group->SendToAllExcept(bytes, true, nullptr, 0);
}

}  // namespace vv
