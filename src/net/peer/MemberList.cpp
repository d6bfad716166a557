/*
 * Keeps the group's members in order, with the places of the host and of this machine as indices
 * that Add and Remove adjust.
 */
#include "net/peer/MemberList.h"

#include "net/peer/MessageChannel.h"

namespace vv::net {

Member* MemberList::Add(bool isSelf, bool isHost, int32_t peerId) {
  auto member = std::make_unique<Member>();
  member->isSelf = isSelf;
  member->isHost = isHost;
  member->peerId = peerId;
  member->index = Count();
  if (isSelf) ownIndex_ = member->index;
  if (hostIndex_ < 0) hostIndex_ = member->index;
  members_.push_back(std::move(member));
  Member* added = members_.back().get();
  if (channel_) channel_->OnMemberAdded(*added);
  return added;
}

void MemberList::Remove(int32_t peerId) {
  Member* member = Find(peerId);
  if (!member) return;
  // With the host at 3, removing member 1 moves the host index to 2. The channel is told while the
  // member still exists under its old index; only then is it erased and the rest renumbered.
  const int32_t index = member->index;
  if (hostIndex_ >= index) --hostIndex_;
  if (ownIndex_ >= index) --ownIndex_;
  if (channel_) channel_->OnMemberRemoved(*member);
  members_.erase(members_.begin() + index);
  for (int i = 0; i < Count(); ++i) members_[size_t(i)]->index = i;
}

void MemberList::SetHost(int32_t peerId) {
  if (Member* old = Host()) old->isHost = false;
  if (Member* member = Find(peerId)) {
    member->isHost = true;
    hostIndex_ = member->index;
  }
}

Member* MemberList::Find(int32_t peerId) {
  for (auto& member : members_)
    if (member->peerId == peerId) return member.get();
  return nullptr;
}

}  // namespace vv::net
