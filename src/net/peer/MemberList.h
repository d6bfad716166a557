#pragma once

// The members of the peer group in member order: the index of a member is
// its place in the list, which the channel's streams follow. The first
// member added is the host member.

#include <cstdint>
#include <memory>
#include <vector>

namespace vv::net {

class MessageChannel;
class MemberStream;

struct Member {
  bool isSelf = false;
  bool isHost = false;
  int32_t peerId = -1;
  int32_t index = -1;
  MemberStream* stream = nullptr;
};

class MemberList {
 public:
  static constexpr int kRoom = 12;

  void Attach(MessageChannel* channel) { channel_ = channel; }
  Member* Add(bool isSelf, bool isHost, int32_t peerId);
  void Remove(int32_t peerId);
  void SetHost(int32_t peerId);

  int Count() const { return int(members_.size()); }
  Member* At(int index) { return index >= 0 && index < Count() ? members_[size_t(index)].get() : nullptr; }
  Member* Find(int32_t peerId);
  int32_t HostIndex() const { return hostIndex_; }
  int32_t OwnIndex() const { return ownIndex_; }
  Member* Self() { return At(ownIndex_); }
  Member* Host() { return At(hostIndex_); }

 private:
  std::vector<std::unique_ptr<Member>> members_;
  MessageChannel* channel_ = nullptr;
  int32_t hostIndex_ = -1;
  int32_t ownIndex_ = -1;
};

}  // namespace vv::net
