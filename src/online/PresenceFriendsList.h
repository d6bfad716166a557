#pragma once

// The program's friends list: the friends of the logged-in presence
// profile as the presence service reports them (room for 100, in arrival
// order), friend requests, answers, game invitations and their replies
// through the presence connection, and the join of a friend's session
// from the friend's location. The records change only through the
// operations and the kit's friend callbacks (a request, a status, a
// message, an invitation); every change sets resultsUpdated.
//
// The list follows the program's presence connection: each tick (before
// the connection's own processing) it attaches its callbacks to the
// connection that exists, is ready once that connection has logged in
// (the service sends the friends first), and is emptied at log-out.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "online/FriendsList.h"

namespace vv {

namespace net {
class Session;
struct NetAddressBlock;
}  // namespace net

class MessageQueue;
class PresenceConnection;

class PresenceFriendsList : public FriendsList {
 public:
  static constexpr size_t kMaxRecords = 100;
  static constexpr uint32_t kProduct = 1;
  static constexpr int32_t kJoinTimeoutMs = 10000;
  static constexpr const char* kGameName = "velvane2ps2";
  static constexpr const char* kAcceptText = "ACCEPT GAME INVITE";
  static constexpr const char* kDeclineText = "DECLINE GAME INVITE";
  static constexpr const char* kCancelText = "CANCEL GAME INVITE";
  static constexpr const char* kRequestReason = "Hello.";

  // Where it reaches the presence connection and the session to join or
  // invite to; null functions: the program's.
  struct Sources {
    std::function<PresenceConnection*()> presence;
    // The current session; `make` asks for one when none exists.
    std::function<net::Session*(bool make)> session;
    // Hands the join on (tests record it); null: Session::Join.
    std::function<void(net::Session&, const net::NetAddressBlock&, uint32_t sessionId, int32_t timeoutMs)> join;
  };
  explicit PresenceFriendsList(Sources sources = {});
  ~PresenceFriendsList() override;

  // Attaches to the current presence connection; call before its Process.
  void Tick();

  void Enumerate() override {}
  void EndEnumerate() override {}
  void SendInvite(const FriendRecord& f, bool flag) override;
  void SendRequestToUser(int64_t userId, bool flag) override;
  void SendRequestToName(const std::string& name, bool flag) override;
  void AnswerRequest(const FriendRecord& f, int32_t answer) override;
  void AnswerInvite(const FriendRecord& f, int32_t answer) override;
  void RemoveFriend(const FriendRecord& f) override;
  void CancelInvite(const FriendRecord& f) override;
  bool SameTitle(const FriendRecord& f) override;
  void JoinGame(const FriendRecord& f) override;
  std::u16string GetGameTitle(const FriendRecord& f) override;
  bool GetFriend(int32_t index, FriendRecord* out) override;
  int32_t GetNumFriends() override { return int32_t(records_.size()); }
  bool FindFriend(int64_t userId, FriendRecord* out) override;

  // The presence connection's friend request: FRR_SELF for the logged-in
  // profile itself, FRR_ALREADY_FRIEND when the service answers 1539 (at
  // once for a friend in the kit's list), FRR_LIST_FULL for a full list.
  void SendFriendRequest(PresenceConnection& presence, int64_t userId);

 private:
  PresenceConnection* Presence();
  FriendRecord* Find(int64_t userId);
  void Post(int32_t result);
  void OnFriendEvent(PresenceConnection& presence, int kind, int32_t profile, int index,
                     const std::string& text);
  void OnStatus(PresenceConnection& presence, int32_t profile, int index);
  // A record made by a request or an invitation: the profile's names
  // first.
  void AddAsked(PresenceConnection& presence, int32_t profile, bool request);
  // Appends when there is room; FRR_LIST_FULL otherwise.
  FriendRecord* Append(const FriendRecord& record);
  void Remove(int64_t userId);

  Sources sources_;
  std::vector<FriendRecord> records_;
  PresenceConnection* attached_ = nullptr;
  MessageQueue* messages_ = nullptr;
  bool wasLoggedIn_ = false;
  // The kit may answer after the list is gone (its requests fail when the
  // connection ends): answers look here first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vv
