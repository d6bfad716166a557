#pragma once

// The lobby's presence service on TCP B+3: accounts (e-mail, password),
// their profiles (nick, unique nick, ids from 100001), log-in, status and
// login tokens. Every connection is greeted with the server's X25519
// public key and a one-time challenge; a password or token arrives only
// sealed to that key with the current challenge, and each such request
// uses the challenge up (a fresh one follows), so a captured request is
// refused when played again. A connection acts only on the account it
// proved: profiles, unique nicks, status and password change all need its
// log-in and name no account themselves. Passwords are kept as
// crypto_pwhash_str (Argon2id) text, hashed and checked on the hash pool;
// tokens only as their hash.

#include <sodium.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LobbyStore.h"
#include "PresenceHashPool.h"
#include "platform/Sockets.h"
#include "platform/matchmaking/PresenceWire.h"

namespace vv::lobby {

// The server's long-lived key pair.
struct PresenceKeyPair {
  PresenceKey publicKey{};
  unsigned char secretKey[crypto_box_SECRETKEYBYTES] = {};
  ~PresenceKeyPair() { sodium_memzero(secretKey, sizeof secretKey); }
};
// The key pair kept in `path` (its 32-byte secret key, readable by the
// owner only), made on first use; false with a message when the file
// cannot be read or made, or holds anything but one key.
bool LoadPresenceKeys(const std::string& path, PresenceKeyPair* out, std::string* error);

// How hard the password hash is: the library's interactive cost, or its
// least (tests only: --hash-cost min).
enum class PresenceHashCost { kInteractive, kMinimum };

// What another service of the presence port (friends) learns of its
// connections: log-ins, log-outs (the connection's profile), statuses,
// and the frames presence does not know.
class PresenceObserver {
 public:
  virtual ~PresenceObserver() = default;
  virtual void OnLogIn(uint64_t connection, int32_t profile) = 0;
  virtual void OnLogOut(uint64_t connection, int32_t profile) = 0;
  virtual void OnStatus(uint64_t connection, int32_t profile, uint32_t status, const std::string& text,
                        const std::string& location) = 0;
  // `profile` is 0 while the connection is not logged in.
  virtual void OnFrame(uint64_t connection, int32_t profile, const FrameView& frame) = 0;
};

class PresenceService {
 public:
  static constexpr size_t kMaxConnections = 512;
  static constexpr size_t kMaxPendingOutput = 256 * 1024;

  PresenceService(LobbyStore& store, const PresenceKeyPair& keys, PresenceHashCost cost, int hashThreads = 2);
  ~PresenceService();
  PresenceService(const PresenceService&) = delete;
  PresenceService& operator=(const PresenceService&) = delete;

  // One connection's protocol, without its socket: bytes in, bytes out.
  class Session;
  // A new session, greeted (its hello is in its output).
  Session& Open();
  void Close(Session& session);
  // Feeds bytes; false when the connection is to be closed.
  bool Feed(Session& session, const unsigned char* bytes, size_t length);
  std::vector<unsigned char>& Outgoing(Session& session);
  // Runs the completions of finished hash jobs (the pool's descriptor was
  // readable).
  void RunFinished() { pool_.RunFinished(); }
  int PoolDescriptor() const { return pool_.Descriptor(); }

  // The server loop's side: accept on the presence listener, add the
  // pool's descriptor and every connection to the poll, then serve what
  // the poll reported (entries from `first` on, as added).
  void Accept(platform::SocketHandle listener);
  void AddPollEntries(std::vector<platform::PollEntry>& entries);
  void Serve(const std::vector<platform::PollEntry>& entries, size_t first);

  // Friends: the observer (null: none), and what it does to connections.
  void SetObserver(PresenceObserver* observer) { observer_ = observer; }
  // Sends a frame on the connection while it is logged in as `profile`
  // (0: while not logged in; -1: as any profile); false when it is not.
  bool SendTo(uint64_t connection, int32_t profile, const std::vector<unsigned char>& frame);
  // Logs the connection out with error 6 and closes it, when it is still
  // logged in as `profile` (-1: as any) (a log-in on another server
  // process).
  void ForceOut(uint64_t connection, int32_t profile);

 private:
  friend class Session;
  struct Connection {
    platform::SocketHandle socket;
    Session* session;
  };
  void Handle(Session& s, const PresenceRequest& q);
  void Answer(Session& s, PresenceAnswer answer);
  // Opens the request's sealed secret with the session's challenge, which
  // is used up either way (a fresh one goes out).
  bool OpenSecret(Session& s, const PresenceRequest& q, PresenceSecretKind* kind, std::string* secret);
  // Proves the account with a password (on the pool) or a token, then
  // `then` runs on the loop with whether it held.
  void Prove(Session& s, int64_t account, const std::string& hash, PresenceSecretKind kind, std::string secret,
             std::function<void(Session&, bool)> then);
  // Hashes a password on the pool; `then` gets the hash (empty on failure).
  void Hash(Session& s, std::string password, std::function<void(Session&, const std::string&)> then);
  // A finished job's completion for the session of that id, which then
  // takes its waiting input.
  void Back(uint64_t id, const std::function<void(Session&)>& then);
  // A token for the account, its hash kept; empty on failure.
  std::string IssueToken(int64_t account);
  void LogIn(Session& s, int64_t account, int32_t profile);
  void LogOut(Session& s);
  Session* Find(uint64_t id);
  void Resume(Session& s);
  bool ReadConnection(Connection& c);
  bool Flush(Connection& c);

  LobbyStore& store_;
  PresenceKey publicKey_;
  unsigned char secretKey_[crypto_box_SECRETKEYBYTES];
  unsigned long long opsLimit_;
  size_t memLimit_;
  PresenceHashPool pool_;
  uint64_t nextId_ = 1;
  std::map<uint64_t, std::unique_ptr<Session>> sessions_;
  // Which session holds each logged-in profile.
  std::map<int32_t, uint64_t> loggedIn_;
  std::vector<Connection> connections_;
  PresenceObserver* observer_ = nullptr;
};

std::string PresenceTokenHash(const std::string& token);

}  // namespace vv::lobby
