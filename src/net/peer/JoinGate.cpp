/*
 * Decides whether a join request from a source may open, and keeps the ones that did. MayOpen only
 * looks; Opened records the request and the time, and RemoveAt drops the request alone, so a
 * source stays paced after its entry is gone.
 */
#include "net/peer/JoinGate.h"

#include <cstring>

namespace vv::net {

bool JoinGate::MayOpen(const platform::Ipv4Endpoint& source, uint32_t nowMs, int waiting) const {
  if (count_ + waiting >= kMaxOpen) return false;
  for (int i = 0; i < count_; ++i)
    if (open_[size_t(i)].source == source) return false;
  // Unsigned subtraction survives a clock wrap: opened at 0xfffffff0 and asked at 0x10 gives 32
  // ms.
  for (const Seen& seen : seen_)
    if (seen.used && seen.source == source && nowMs - seen.openedMs < kPaceMs) return false;
  return true;
}

void JoinGate::Opened(int32_t peerId, const platform::Ipv4Endpoint& source, uint32_t nowMs,
                      const unsigned char* request) {
  if (count_ < kMaxOpen) {
    Open& open = open_[size_t(count_++)];
    open.peerId = peerId;
    open.source = source;
    open.waitedMs = 0;
    std::memcpy(open.request, request, MembershipOp::kRequestSize);
  }
  // The source's own entry, else a free one, else the oldest.
  Seen* slot = nullptr;
  for (Seen& seen : seen_)
    if (seen.used && seen.source == source) slot = &seen;
  for (Seen& seen : seen_)
    if (!slot && !seen.used) slot = &seen;
  if (!slot) {
    slot = &seen_[0];
    for (Seen& seen : seen_)
      if (int32_t(seen.openedMs - slot->openedMs) < 0) slot = &seen;
  }
  *slot = {source, nowMs, true};
}

void JoinGate::RemoveAt(int i) {
  if (i < 0 || i >= count_) return;
  // Later entries move down one, so a loop that removes at i must look at i again.
  for (int j = i + 1; j < count_; ++j) open_[size_t(j - 1)] = open_[size_t(j)];
  --count_;
}

}  // namespace vv::net
