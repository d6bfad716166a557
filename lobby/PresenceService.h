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
// tokens only as their hash, and a token goes back only sealed to the
// answer key of its request. A password change needs the current
// password, not a token.
//
// Against one machine shutting others out: each address holds at most
// kMaxPerAddress connections, a connection that has not logged in goes
// after the idle time-out, an address has at most two requests waiting
// for the hash pool (and the pool takes none while its oldest has waited
// a second), and wrong passwords slow further attempts
// (PresenceLoginLimit); a refused attempt answers kGpLoginTooManyAttempts
// with the seconds to wait.

#include <sodium.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ConnectionPoller.h"
#include "LobbyStore.h"
#include "PresenceHashPool.h"
#include "PresenceLoginLimit.h"
#include "StoreWorker.h"
#include "RequestTimes.h"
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
  static constexpr size_t kMaxConnections = 8192;
  static constexpr size_t kMaxPerAddress = 16;
  static constexpr size_t kMaxPendingOutput = 256 * 1024;
  // Requests waiting for the hash pool: none more while the oldest of them
  // (or of the store worker's jobs) has waited kHashWaitMs (the pool is
  // behind: a hash of the interactive
  // cost takes tens of milliseconds, the least cost a fraction of one, and
  // a busy machine slows either), and never more than kMaxHashWaiting.
  static constexpr int64_t kHashWaitMs = 1000;
  static constexpr size_t kMaxHashWaiting = 1024;
  static constexpr size_t kMaxHashWaitingPerAddress = 2;
  static constexpr int64_t kDefaultIdleMs = 20000;
  // Profiles one account may have.
  static constexpr size_t kMaxProfiles = 16;

  // Store work runs on `worker` (null: at once on `store`, on the
  // caller's thread).
  PresenceService(LobbyStore& store, const PresenceKeyPair& keys, PresenceHashCost cost, int hashThreads = 2,
                  StoreWorker* worker = nullptr);
  ~PresenceService();
  PresenceService(const PresenceService&) = delete;
  PresenceService& operator=(const PresenceService&) = delete;

  // One connection's protocol, without its socket: bytes in, bytes out.
  class Session;
  // A new session from `address` (host byte order), greeted (its hello is
  // in its output).
  Session& Open(uint32_t address = 0);
  void Close(Session& session);
  // Feeds bytes; false when the connection is to be closed.
  bool Feed(Session& session, const unsigned char* bytes, size_t length);
  std::vector<unsigned char>& Outgoing(Session& session);
  // Runs the completions of finished hash and store jobs (the pool's or
  // the worker's descriptor was readable).
  void RunFinished() {
    pool_.RunFinished();
    worker_.RunFinished();
  }
  int PoolDescriptor() const { return pool_.Descriptor(); }
  // The store worker, which friends share.
  StoreWorker& Worker() { return worker_; }

  // The server loop's side: accept on the presence listener, add the
  // pool's descriptor and the connections' ready set to the poll, then
  // serve what the poll reported (entries from `first` on, as added).
  void Accept(platform::SocketHandle listener);
  void AddPollEntries(std::vector<platform::PollEntry>& entries);
  void Serve(const std::vector<platform::PollEntry>& entries, size_t first);
  // Each request's time from its bytes read to its answer queued (null:
  // not measured).
  void SetTimes(RequestTimes* times) { times_ = times; }
  // A connection that has not logged in and sent no request this long is
  // closed.
  void SetIdleTimeout(int64_t ms) { idleMs_ = ms; }
  size_t Connections() const { return connections_.size(); }
  // Unsent output of a connection (0 when it is gone).
  size_t OutputBytes(uint64_t connection);

  // Whether the lobby lists `session` with `profile` among its players: a
  // race result of any other is refused (none set: every one is).
  using SessionCheck = std::function<bool(uint32_t session, int32_t profile)>;
  void SetSessionCheck(SessionCheck check) { sessionCheck_ = std::move(check); }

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
    bool wantsWrite = false;  // output waits for room
  };
  // Idle connections are looked for this often.
  static constexpr int64_t kSweepMs = 50;
  void Handle(Session& s, const PresenceRequest& q);
  void Answer(Session& s, PresenceAnswer answer);
  // The request under way on the session is answered: its time counted.
  void Timed(Session& s);
  // Opens the request's sealed secret with the session's challenge, which
  // is used up either way (a fresh one goes out).
  // A password change opens its new password too (`newPassword`).
  bool OpenSecret(Session& s, const PresenceRequest& q, PresenceSecretKind* kind, std::string* secret,
                  std::string* newPassword = nullptr);
  // A proof's outcome for the log-in limit.
  void Count(Session& s, int64_t account, bool held);
  // Whether the session may queue a hash job now; when not, the answer
  // says to wait.
  bool MayHash(Session& s, PresenceAnswer& a);
  // Answers kGpLoginTooManyAttempts when attempts on the account from the
  // session's address must wait.
  bool MustWait(Session& s, int64_t account, PresenceAnswer& a);
  // Proves the account with a password (on the pool) or a token, then
  // `then` runs on the loop with whether it held (the log-in limit counts
  // it).
  void Prove(Session& s, int64_t account, const std::string& hash, PresenceSecretKind kind, std::string secret,
             std::function<void(Session&, bool)> then);
  // Hashes a password on the pool; `then` gets the hash (empty on failure).
  void Hash(Session& s, std::string password, std::function<void(Session&, const std::string&)> then);
  // A finished job's completion for the session of that id, which then
  // takes its waiting input.
  void Back(uint64_t id, const std::function<void(Session&)>& then);
  // Queues a job on the pool for the session, counted while it waits.
  void Submit(Session& s, std::function<void()> work, std::function<void(Session&)> then);
  // Queues store work for the session: its input waits until `then` ran.
  void SubmitStore(Session& s, StoreWorker::Work work, std::function<void(Session&)> then);
  // Answers `a` once `work` filled it in on the store worker.
  void AnswerFromStore(Session& s, const PresenceAnswer& a, std::function<void(LobbyStore&, PresenceAnswer&)> work);
  // Handle's requests that read or write the store.
  void NewUser(Session& s, const PresenceRequest& q, PresenceAnswer a, std::string password);
  void LogInWith(Session& s, const PresenceRequest& q, PresenceAnswer a, PresenceSecretKind kind, std::string secret);
  void SetPassword(Session& s, PresenceAnswer a, std::string current, std::string password, bool wantToken);
  static int64_t NowMs();
  // A token for the account, its hash kept in `store`; empty on failure.
  static std::string IssueToken(LobbyStore& store, int64_t account);
  void LogIn(Session& s, int64_t account, int32_t profile);
  void LogOut(Session& s);
  Session* Find(uint64_t id);
  void Resume(Session& s);
  bool ReadConnection(Connection& c);
  bool Flush(Connection& c);
  void CloseConnection(uint64_t id);

  LobbyStore& store_;
  PresenceKey publicKey_;
  unsigned char secretKey_[crypto_box_SECRETKEYBYTES];
  unsigned long long opsLimit_;
  size_t memLimit_;
  PresenceHashPool pool_;
  std::unique_ptr<StoreWorker> ownWorker_;
  StoreWorker& worker_;
  uint64_t nextId_ = 1;
  std::map<uint64_t, std::unique_ptr<Session>> sessions_;
  // Which session holds each logged-in profile.
  std::map<int32_t, uint64_t> loggedIn_;
  // By session id.
  std::unordered_map<uint64_t, Connection> connections_;
  ConnectionPoller poller_;
  std::vector<ConnectionPoller::Ready> ready_;
  // Sessions whose output is new since the last flush.
  std::vector<uint64_t> touched_;
  int64_t lastSweepMs_ = 0;
  PresenceObserver* observer_ = nullptr;
  int64_t idleMs_ = kDefaultIdleMs;
  SessionCheck sessionCheck_;
  RequestTimes* times_ = nullptr;
  PresenceLoginLimit limit_;
  // Connections and waiting hash jobs by address, and all waiting jobs.
  std::map<uint32_t, size_t> perAddress_;
  std::map<uint32_t, size_t> hashingPerAddress_;
  size_t hashing_ = 0;
};

std::string PresenceTokenHash(const std::string& token);

}  // namespace vv::lobby
