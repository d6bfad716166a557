#pragma once

// The kit's presence client: accounts, profiles, log-in and status on the
// lobby's presence port. Requests queue and go out one at a time over one
// TCP connection, made when the first request comes; their callbacks run
// inside Process. The server's key, which the greeting carries, is pinned
// per lobby host in a file ("Savegame/lobby_keys") on first use; a
// greeting with another key fails every waiting request with 264.
// Passwords and tokens leave only sealed to that key with the server's
// one-time challenge, and the client's copy is wiped once answered; tokens
// come back sealed to a key pair the client makes for each connection.
// An answer that says to wait a few seconds (4355 with a wait of at most
// kMostWaitSeconds: a busy server, or a log-in limit's short wait) sends
// the request again after the wait, up to kMostWaits times.
//
// Failures: no connection, or one lost before the greeting, 263; no
// greeting or answer within 10 s, 257; the server's key changed, 264; the
// connection lost while logged in, 7; another log-in of the profile, 6.
// Each failure reaches the request's callback and the error callback,
// except a new user's own result codes, which only its callback gets.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/matchmaking/PresenceOperations.h"
#include "platform/matchmaking/PresenceWire.h"

namespace vv::platform {

// The stream socket calls the client makes, BSD-shaped; `lastError` tells
// a failed call's error number (the socket proxy's in the game).
struct PresenceSocketCalls {
  std::function<int(int family, int type, int protocol)> socket;
  std::function<int(int s, const void* address, int length)> connect;
  std::function<int(int s, const void* bytes, int length, int flags)> send;
  std::function<int(int s, void* buffer, int size, int flags)> recv;
  std::function<int(int s)> closeSocket;
  std::function<int(int s)> lastError;
};

// The pinned server keys: one line per lobby host, "HOST HEX".
class PresenceKeyPins {
 public:
  explicit PresenceKeyPins(std::string path) : path_(std::move(path)) {}
  // Answers 1 when `key` is the host's pinned key, 0 when the host had none
  // (the key is pinned now), -1 when the host's pinned key differs or the
  // file cannot be read whole (over 64 KiB, unreadable: said on standard
  // error, the file left as it is).
  int Check(const std::string& host, const lobby::PresenceKey& key);

 private:
  std::string path_;
};

class PresenceClient : public PresenceOperations {
 public:
  static constexpr int64_t kAnswerTimeoutMs = 10000;
  static constexpr size_t kMaxQueued = 32;
  static constexpr int kMostWaitSeconds = 4;
  static constexpr int kMostWaits = 5;
  using Clock = std::function<int64_t()>;  // milliseconds

  PresenceClient(PresenceSocketCalls calls, std::string pinsPath, Clock clock = nullptr);
  ~PresenceClient() override;
  PresenceClient(const PresenceClient&) = delete;
  PresenceClient& operator=(const PresenceClient&) = delete;

  // Where the presence port is: the lobby host's name (the pins' key), its
  // IPv4 address (network order) and the port (host order).
  void SetServer(const std::string& host, uint32_t address, uint16_t port);
  // In place of the pins file (the fuzz target's): as PresenceKeyPins::Check.
  using PinCheck = std::function<int(const std::string& host, const lobby::PresenceKey& key)>;
  void SetPinCheck(PinCheck check) { pinCheck_ = std::move(check); }

  void SetErrorCallback(ErrorCallback callback) override { error_ = std::move(callback); }
  void Process() override;
  int NewUser(const std::string& nick, const std::string& email, const std::string& password, bool wantToken,
              ProfileCallback done) override;
  int Connect(const std::string& nick, const std::string& email, lobby::PresenceSecretKind kind,
              const std::string& secret, bool wantToken, ProfileCallback done) override;
  void Disconnect() override;
  int UserNicks(const std::string& email, lobby::PresenceSecretKind kind, const std::string& secret, bool wantToken,
                NicksCallback done) override;
  int CheckEmail(const std::string& email, FoundCallback done) override;
  int NewProfile(const std::string& nick, ProfileCallback done) override;
  int RegisterUniqueNick(const std::string& nick, ResultCallback done) override;
  int SetPassword(const std::string& current, const std::string& password, bool wantToken,
                  ResultCallback done) override;
  void SetStatus(uint32_t status, const std::string& text, const std::string& location) override;
  void SetInvitableProducts(const std::vector<uint32_t>& products) override;
  int IssueToken(ResultCallback done) override;
  void RevokeTokens(const std::string& token) override;
  // Reports a race result of the logged-in profile for the ladder; done
  // gets 0, or 4353 when that race was reported already.
  int ReportResult(uint32_t session, uint32_t raceStart, uint8_t position, uint16_t points,
                   ResultCallback done) override;

  // Friends (PresenceOperations); the list is at most kMaxFriendsKept
  // long whatever the service says.
  static constexpr size_t kMaxFriendsKept = 2 * lobby::kMaxFriends;
  void SetFriendCallback(FriendEventCallback callback) override { friendEvent_ = std::move(callback); }
  int GetNumFriends() const override { return int(friends_.size()); }
  int GetFriendStatus(int index, FriendStatus* out) const override;
  int SendFriendRequest(int32_t profile, const std::string& reason, DoneCallback done) override;
  int AuthoriseFriend(int32_t profile) override;
  int DenyFriend(int32_t profile) override;
  int RemoveFriend(int32_t profile) override;
  int SendFriendMessage(int32_t profile, const std::string& text) override;
  int InvitePlayer(int32_t profile, uint32_t product, const std::string& location) override;
  int SearchProfile(const std::string& uniqueNick, SearchCallback done) override;
  int GetProfileInfo(int32_t profile, InfoCallback done) override;

  bool Connected() const { return state_ == kReady; }
  bool LoggedIn() const { return loggedIn_; }

 private:
  enum State { kClosed, kConnecting, kReady };
  struct Pending;
  int Queue(lobby::PresenceRequest request, lobby::PresenceSecretKind kind, const std::string& secret,
            std::function<void(const lobby::PresenceAnswer&)> done);
  void Open();
  void CloseConnection();
  void ReadSocket();
  void TakeFrame(const lobby::FrameView& frame);
  void SendNext();
  // Ends the request with a failure (its callback, and the error callback
  // where the rule above says).
  void Fail(Pending& p, uint16_t code, bool transport);
  void FailAll(uint16_t code);
  void Lost();
  void Error(int code);
  int QueueFriend(lobby::FriendRequestFrame request, std::function<void(const lobby::FriendAnswerFrame&)> done);
  void TakeFriendPush(const lobby::FriendPushFrame& push);
  int64_t Now() const;

  PresenceSocketCalls calls_;
  PresenceKeyPins pins_;
  PinCheck pinCheck_;
  Clock clock_;
  std::string host_ = "127.0.0.1";
  uint32_t address_ = 0;
  uint16_t port_ = 0;
  ErrorCallback error_;
  State state_ = kClosed;
  int socket_ = -1;
  int64_t openedMs_ = 0;
  bool greeted_ = false;
  bool haveChallenge_ = false;
  lobby::PresenceKey serverKey_{};
  lobby::PresenceChallenge challenge_{};
  // This connection's key pair for the tokens answers carry.
  std::unique_ptr<lobby::PresenceAnswerKeys> answerKeys_;
  std::vector<unsigned char> in_;
  std::vector<unsigned char> out_;
  std::deque<std::unique_ptr<Pending>> queue_;
  std::unique_ptr<Pending> inFlight_;
  int64_t sentMs_ = 0;
  uint32_t nextId_ = 1;
  bool loggedIn_ = false;
  FriendEventCallback friendEvent_;
  std::vector<FriendStatus> friends_;
};

}  // namespace vv::platform
