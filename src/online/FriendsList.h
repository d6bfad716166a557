#pragma once

// The list of the player's friends that the menus show and act on: the
// friend records, the friend chosen to join, and the script table
// `Friends` (its functions take no self: there is one friends list, the
// program-wide current one). A concrete list (the presence friends list)
// fills the records and carries out the requests.

#include <cstdint>
#include <string>
#include <vector>

#include "script/Lua.h"

namespace vv {

struct FriendRecord {
  std::string location;
  bool online = false;
  bool playing = false;
  bool joinable = false;
  bool voice = false;
  bool receivedRequest = false;
  bool sentRequest = false;
  bool receivedInvite = false;
  bool sentInvite = false;
  int64_t userId = 0;  // the profile id, sign-extended
  std::string name;
};

class FriendsList {
 public:
  static constexpr int32_t FRR_SUCCESS = 0;
  static constexpr int32_t FRR_ALREADY_FRIEND = 1;
  static constexpr int32_t FRR_SELF = 2;
  static constexpr int32_t FRR_LIST_FULL = 3;
  static constexpr int32_t FRR_USER_NOT_FOUND = 4;
  enum RequestAnswer : int32_t { kAnswerNo = 0, kAnswerYes = 1, kAnswerBlock = 2 };
  enum InviteAnswer : int32_t { kInviteNo = 0, kInviteYes = 1, kInviteRemove = 2 };

  // Becomes the current friends list.
  FriendsList();
  // Clears the current friends list.
  virtual ~FriendsList();
  FriendsList(const FriendsList&) = delete;
  FriendsList& operator=(const FriendsList&) = delete;

  static FriendsList* Current();

  virtual void Enumerate() = 0;
  virtual void EndEnumerate() = 0;
  virtual void SendInvite(const FriendRecord& f, bool flag) = 0;
  virtual void SendRequestToUser(int64_t userId, bool flag) = 0;
  virtual void SendRequestToName(const std::string& name, bool flag) = 0;
  virtual void AnswerRequest(const FriendRecord& f, int32_t answer) = 0;
  virtual void AnswerInvite(const FriendRecord& f, int32_t answer) = 0;
  virtual void RemoveFriend(const FriendRecord& f) = 0;
  virtual void CancelInvite(const FriendRecord& f) = 0;
  virtual bool SameTitle(const FriendRecord& f) = 0;
  virtual void JoinGame(const FriendRecord& f) = 0;
  virtual std::u16string GetGameTitle(const FriendRecord& f) = 0;
  // False (and nothing copied) outside the list.
  virtual bool GetFriend(int32_t index, FriendRecord* out) = 0;
  virtual int32_t GetNumFriends() = 0;
  virtual void SetUserIndex(int32_t index) { userIndex = index; }
  virtual bool FindFriend(int64_t userId, FriendRecord* out) = 0;
  virtual void PushFriendTable(const FriendRecord& f, lua_State* L, int32_t index);

  // Whether the list holds a friend of that user id (IsFriend of the
  // players list); false until the list is ready.
  bool IsFriend(int64_t userId);

  // The table `Friends` with its functions and the FRR_ constants, in a
  // script state; the functions act on the current list (nothing, nil or
  // false without one).
  static void RegisterScript(lua_State* L);

  bool resultsUpdated = false;
  // Set once the list arrived after log-in, cleared at log-out.
  bool resultsReady = false;
  FriendRecord friendToJoin;
  bool shouldJoin = false;
  int32_t userIndex = -1;
};

}  // namespace vv
