#pragma once

// What the presence connection asks of the kit's presence client; the game
// uses the client, tests may put their own service behind it. Requests
// return 0 when taken (their callback follows inside Process), or a code
// at once when their arguments cannot be sent. Secrets given to a request
// are copied: the caller wipes its own.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/matchmaking/FriendsWire.h"
#include "platform/matchmaking/PresenceWire.h"

namespace vv::platform {

class PresenceOperations {
 public:
  using ErrorCallback = std::function<void(int code)>;
  // Result, the profile id, and a login token when one was asked for.
  using ProfileCallback = std::function<void(int result, int32_t profileId, const std::string& token)>;
  using NicksCallback =
      std::function<void(int result, const std::vector<lobby::PresenceNickPair>& nicks, const std::string& token)>;
  using FoundCallback = std::function<void(int result, bool found)>;
  using ResultCallback = std::function<void(int result, const std::string& token)>;

  virtual ~PresenceOperations() = default;
  virtual void SetErrorCallback(ErrorCallback callback) = 0;
  virtual void Process() = 0;
  virtual int NewUser(const std::string& nick, const std::string& email, const std::string& password, bool wantToken,
                      ProfileCallback done) = 0;
  virtual int Connect(const std::string& nick, const std::string& email, lobby::PresenceSecretKind kind,
                      const std::string& secret, bool wantToken, ProfileCallback done) = 0;
  virtual void Disconnect() = 0;
  virtual int UserNicks(const std::string& email, lobby::PresenceSecretKind kind, const std::string& secret,
                        bool wantToken, NicksCallback done) = 0;
  virtual int CheckEmail(const std::string& email, FoundCallback done) = 0;
  virtual int NewProfile(const std::string& nick, ProfileCallback done) = 0;
  virtual int RegisterUniqueNick(const std::string& nick, ResultCallback done) = 0;
  // A new password for the account logged in; the player gives the
  // current one too, which the service checks before it changes anything.
  virtual int SetPassword(const std::string& current, const std::string& password, bool wantToken,
                          ResultCallback done) = 0;
  virtual void SetStatus(uint32_t status, const std::string& text, const std::string& location) = 0;
  virtual void SetInvitableProducts(const std::vector<uint32_t>& products) = 0;
  virtual int IssueToken(ResultCallback done) = 0;
  virtual void RevokeTokens(const std::string& token) = 0;
  // A race result of the logged-in profile for the ladder; -1 when the
  // service cannot carry one (done is then never called).
  virtual int ReportResult(uint32_t /*session*/, uint32_t /*raceStart*/, uint8_t /*position*/, uint16_t /*points*/,
                           ResultCallback /*done*/) {
    return -1;
  }

  // Friends of the logged-in profile. The kit keeps them in a list by
  // index as the service reports them (cleared at each log-in); the
  // service's pushes reach the friend callback inside Process: kind 1 a
  // friend request (profile, reason in text), 2 a friend's status
  // (profile, its index), 3 a friend message (profile, text), 5 a game
  // invitation (profile, product, location). Requests return 0 when
  // taken, or a code at once; -1 when the service has no friends.
  enum FriendEventKind { kFriendRequestEvent = 1, kFriendStatusEvent = 2, kFriendMessageEvent = 3,
                         kFriendInvitationEvent = 5 };
  struct FriendEvent {
    int kind = 0;
    int32_t profile = 0;
    int index = -1;
    uint32_t product = 0;
    std::string text;
    std::string location;
  };
  using FriendEventCallback = std::function<void(const FriendEvent&)>;
  struct FriendStatus {
    int32_t profile = 0;
    uint32_t status = 0;  // 0 offline
    std::string text;
    std::string location;
  };
  using SearchCallback = std::function<void(int result, const std::vector<int32_t>& profiles)>;
  using InfoCallback =
      std::function<void(int result, int32_t profile, const std::string& nick, const std::string& uniqueNick)>;
  using DoneCallback = std::function<void(int result)>;
  virtual void SetFriendCallback(FriendEventCallback) {}
  virtual int GetNumFriends() const { return 0; }
  // Gives 0 with the status of the friend at the index, -1 when none.
  virtual int GetFriendStatus(int /*index*/, FriendStatus*) const { return -1; }
  // Answers 1539 at once for a profile in the list.
  virtual int SendFriendRequest(int32_t, const std::string& /*reason*/, DoneCallback) { return -1; }
  virtual int AuthoriseFriend(int32_t) { return -1; }
  virtual int DenyFriend(int32_t) { return -1; }
  virtual int RemoveFriend(int32_t) { return -1; }
  virtual int SendFriendMessage(int32_t, const std::string&) { return -1; }
  virtual int InvitePlayer(int32_t, uint32_t /*product*/, const std::string& /*location*/) { return -1; }
  virtual int SearchProfile(const std::string& /*uniqueNick*/, SearchCallback) { return -1; }
  virtual int GetProfileInfo(int32_t, InfoCallback) { return -1; }
};

}  // namespace vv::platform
