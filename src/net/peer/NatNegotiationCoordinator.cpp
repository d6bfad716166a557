/*
 * Turns a member's plea for a direct path into one negotiation on each side of a pair, with every
 * message passing through the host. Request sends the plea, OnRequest on the host answers both
 * members with a shared cookie, and OnAnswer queues that answer until Update hands it to the kit.
 * Each outcome ends in Complete, which reports it to the link and frees the place in active_.
 * Answers can arrive before a kit is set; they wait in the queue until SetSdk supplies one.
 */
#include "net/peer/NatNegotiationCoordinator.h"

#include <algorithm>

#include "core/LittleEndian.h"
#include "net/transport/NetRecordCatalogue.h"

namespace vv::net {

namespace p = platform;

NatNegotiationCoordinator::NatNegotiationCoordinator(NatCoordinatorLink& link) : link_(link) {}

NatNegotiationCoordinator::~NatNegotiationCoordinator() {
  // The completions capture this object, so they must be cancelled before it goes.
  CancelActive();
  recentPairs_.clear();
  pendingAnswers_.clear();
}

void NatNegotiationCoordinator::CancelActive() {
  if (sdk_)
    for (const Active& a : active_) sdk_->CancelNegotiation(a.cookie);
  active_.clear();
}

void NatNegotiationCoordinator::SetSdk(NatNegotiationSdk* sdk) {
  if (sdk == sdk_) return;
  // Negotiations of a kit that goes away never call back.
  CancelActive();
  // Assigned only after the cancelling, which has to reach the old kit.
  sdk_ = sdk;
}

void NatNegotiationCoordinator::Request(int32_t targetPeerId, int32_t ownPeerId) {
  unsigned char record[2 + kRequestLength] = {kRecordNatRequest, kRequestLength};
  // The payload is the asker at bytes 2 to 5, then the target at 6 to 9. The host drops the record
  // unless the asker's id matches the sender's.
  StoreLE32(record + 2, uint32_t(ownPeerId));
  StoreLE32(record + 6, uint32_t(targetPeerId));
  link_.SendReliable(link_.HostPeerId(), record);
}

void NatNegotiationCoordinator::OnRequest(const unsigned char* record, int32_t senderId) {
  if (!link_.IsHostMachine() || record[1] != kRequestLength) return;
  const int32_t requester = int32_t(LoadLE32(record + 2));
  const int32_t target = int32_t(LoadLE32(record + 6));
  // A member asks for itself only: a request naming another requester
  // would let any member start negotiations between two others.
  if (requester != senderId || target == requester) return;
  // Either direction counts as the same pair: after 3 asks for 7, a request from 7 for 3 is
  // ignored, since both already hold a cookie.
  for (const Pair& pair : recentPairs_)
    if ((pair.requester == requester && pair.target == target) ||
        (pair.requester == target && pair.target == requester))
      return;
  const uint32_t cookie = p::SystemRandom32();
  if (recentPairs_.size() >= kCapacity) recentPairs_.pop_front();
  recentPairs_.push_back({requester, target, cookie});
  unsigned char answer[2 + kAnswerLength] = {kRecordNatAnswer, kAnswerLength};
  StoreLE32(answer + 2, uint32_t(target));
  StoreLE32(answer + 6, cookie);
  answer[10] = 0;
  link_.SendReliable(requester, answer);
  // The cookie at bytes 6 to 9 stays; only the other member's id and the role change.
  StoreLE32(answer + 2, uint32_t(requester));
  answer[10] = 1;
  link_.SendReliable(target, answer);
}

void NatNegotiationCoordinator::OnAnswer(const unsigned char* record, int32_t senderId) {
  // Only the host hands out cookies.
  if (record[1] != kAnswerLength || link_.IsHostMachine() || senderId != link_.HostPeerId()) return;
  const Answer answer{int32_t(LoadLE32(record + 2)), LoadLE32(record + 6), record[10]};
  if (pendingAnswers_.size() >= kCapacity) pendingAnswers_.pop_front();
  pendingAnswers_.push_back(answer);
  link_.SetNatState(answer.other, NetConnection::kNatNegotiating, {});
}

void NatNegotiationCoordinator::Update() {
  if (!sdk_) return;
  if (!pendingAnswers_.empty() && active_.size() < kCapacity) {
    const Answer next = pendingAnswers_.front();
    pendingAnswers_.pop_front();
    // Listed before the start, so a completion called from within StartNegotiation finds its entry
    // to remove.
    active_.push_back({next.cookie, next.other});
    const int32_t other = next.other;
    const int started = sdk_->StartNegotiation(
        link_.NegotiationSocket(), next.cookie, next.role,
        [this, other](int result, const p::Ipv4Endpoint& remote) { Complete(other, result, remote); });
    // A negotiation that cannot start would hold its place for ever: it
    // fails at once instead.
    if (started != 0) Complete(other, -1, {});
  }
  // Runs on every update with a kit, even when nothing was started.
  sdk_->NegotiationWork();
}

void NatNegotiationCoordinator::Complete(int32_t other, int result, const p::Ipv4Endpoint& remote) {
  if (result == 0)
    link_.SetNatState(other, NetConnection::kNatNegotiated, remote);
  else
    link_.SetNatState(other, NetConnection::kNatFailed, {});
  auto it = std::find_if(active_.begin(), active_.end(), [other](const Active& a) { return a.other == other; });
  if (it != active_.end()) active_.erase(it);
}

void NatNegotiationCoordinator::RecordListener(const unsigned char* record, int32_t senderId, const NetAddressBlock&,
                                               void* user) {
  auto* self = static_cast<NatNegotiationCoordinator*>(user);
  if (record[0] == kRecordNatRequest)
    self->OnRequest(record, senderId);
  else if (record[0] == kRecordNatAnswer)
    self->OnAnswer(record, senderId);
}

}  // namespace vv::net
