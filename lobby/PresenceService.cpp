/*
 * Serves players' presence connections: bytes read in Serve go through Feed and Resume to Handle,
 * and answers collect in the session's output until a flush. Password hashing and database calls
 * run as jobs through Submit and SubmitStore, and their completions come back through Back on the
 * serving thread, which alone changes session state. While a job runs the session is busy and its
 * later input waits, so its requests are handled in order. A longer request is a chain in which
 * each completion starts the next job. Completions find their session again by id, because the
 * connection may have closed meanwhile.
 */
#include "PresenceService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace vv::lobby {

namespace p = platform;

namespace {

// A store's answer as a result: its code, or 263 when the database failed.
uint16_t StoreCode(int result) { return result < 0 ? uint16_t(kGpLoginConnectionFailed) : uint16_t(result); }

}  // namespace

// The state of one connection, owned by sessions_. Jobs on other threads must not touch it, except
// for `open`, which they hold through a shared pointer of their own so that the flag outlives the
// session.
class PresenceService::Session {
 public:
  uint64_t id = 0;
  uint32_t address = 0;       // the peer, host byte order
  int64_t lastHeardMs = 0;    // the last whole request
  std::string email;          // of the proved account (a password change looks it up)
  PresenceKey answerKey{};    // of the request being answered
  std::vector<unsigned char> in;
  std::vector<unsigned char> out;
  // A secret must be sealed against this value; OpenSecret replaces it after each use.
  PresenceChallenge challenge{};
  bool busy = false;     // a hash job runs for it: its input waits
  bool resuming = false;  // its frames are being read: a nested read leaves them to it
  bool closing = false;  // close once the output is out
  bool broken = false;   // a frame past the limit: close at once
  int64_t account = 0;   // the proved account, 0 before log-in
  int32_t profile = 0;
  uint32_t status = 0;
  std::string statusText;
  std::string location;
  std::vector<uint32_t> products;
  // When the oldest input not handled yet was read, and the request under
  // way (its kind) since when (0: none is timed).
  int64_t readUs = 0;
  int64_t requestUs = 0;
  RequestTimes::Kind requestKind = RequestTimes::kPresenceOther;
  // Cleared when the connection closes: its queued hash jobs are skipped,
  // so players who gave up and left do not hold up the ones still waiting.
  std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(true);

  // Sessions of a connection: output newly waiting puts the session on
  // the list the loop flushes (null: a session without a socket).
  std::vector<uint64_t>* touched = nullptr;

  void Send(const std::vector<unsigned char>& frame) {
    // Only the step from empty to waiting lists the session, so many frames in one round add its
    // id once. Bytes left over by a partial flush go out when the poller reports the socket
    // writable.
    if (touched && out.empty()) touched->push_back(id);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  void NewChallenge() { randombytes_buf(challenge.data(), challenge.size()); }
};

// Reads the secret key from `path`, or makes one when no such file exists. Only the secret half is
// stored, since the public half can be computed from it each time. On failure `error` holds the
// reason.
bool LoadPresenceKeys(const std::string& path, PresenceKeyPair* out, std::string* error) {
  // sodium_init gives 1 when the library was started before, so only a negative value is a
  // failure.
  if (sodium_init() < 0) {
    *error = "the crypto library cannot start";
    return false;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // Made once, for the owner's eyes only; never overwritten.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      randombytes_buf(out->secretKey, sizeof out->secretKey);
      const bool written = ::write(fd, out->secretKey, sizeof out->secretKey) == ssize_t(sizeof out->secretKey);
      // Close can be the first call to report that a write was lost, so it counts as part of the
      // write. On either failure the file is removed, or the next start would find a short key and
      // refuse it.
      const bool closed = ::close(fd) == 0;
      if (!written || !closed) {
        ::unlink(path.c_str());
        *error = "cannot write the presence key " + path;
        return false;
      }
      crypto_scalarmult_base(out->publicKey.data(), out->secretKey);
      return true;
    }
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // another server made it first
  }
  if (fd < 0) {
    *error = "cannot open the presence key " + path + ": " + std::strerror(errno);
    return false;
  }
  // One byte more than a key, so that a longer file reads as 33 bytes and is refused instead of
  // being silently cut to 32.
  unsigned char bytes[crypto_box_SECRETKEYBYTES + 1];
  const ssize_t got = ::read(fd, bytes, sizeof bytes);
  ::close(fd);
  if (got != ssize_t(crypto_box_SECRETKEYBYTES)) {
    sodium_memzero(bytes, sizeof bytes);
    *error = "the presence key " + path + " is not one 32-byte key";
    return false;
  }
  std::memcpy(out->secretKey, bytes, sizeof out->secretKey);
  // sodium_memzero is used because a compiler may drop a plain memset on a buffer that is not read
  // again.
  sodium_memzero(bytes, sizeof bytes);
  crypto_scalarmult_base(out->publicKey.data(), out->secretKey);
  return true;
}

// The store keeps and looks up this text in place of the token. The hash takes no salt or key, so
// the same token gives the same text each time, which the lookup needs.
std::string PresenceTokenHash(const std::string& token) {
  unsigned char hash[32];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
  // Two digits for each of the 32 bytes and the closing zero: 65 characters.
  char hex[2 * sizeof hash + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

// Makes a store worker of its own only when the caller passes none. The hash cost chosen here
// applies to new passwords; checking an old one uses the cost written in its hash.
PresenceService::PresenceService(LobbyStore& store, const PresenceKeyPair& keys, PresenceHashCost cost,
                                 int hashThreads, StoreWorker* worker)
    : store_(store),
      publicKey_(keys.publicKey),
      opsLimit_(cost == PresenceHashCost::kMinimum ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE),
      memLimit_(cost == PresenceHashCost::kMinimum ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE),
      pool_(hashThreads),
      ownWorker_(worker ? nullptr : std::make_unique<StoreWorker>(store)),
      worker_(worker ? *worker : *ownWorker_) {
  std::memcpy(secretKey_, keys.secretKey, sizeof secretKey_);
}

// Closes the sockets directly and not through CloseConnection, so the observer hears no log-outs
// while the service goes down.
PresenceService::~PresenceService() {
  for (auto& [id, c] : connections_) p::CloseSocket(c.socket);
  sodium_memzero(secretKey_, sizeof secretKey_);
}

// Steady time, so a change of the system clock neither stretches nor cuts the log-in delays and
// the idle limit.
int64_t PresenceService::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Makes a session whose first output is the greeting, with the public key and the challenge that
// the client needs before it can seal a secret.
PresenceService::Session& PresenceService::Open(uint32_t address) {
  auto session = std::make_unique<Session>();
  session->id = nextId_++;
  session->address = address;
  session->lastHeardMs = NowMs();
  session->NewChallenge();
  // `touched` is still null at this point, so the greeting does not list the session for a flush;
  // Accept does that itself.
  session->Send(WritePresenceHello(publicKey_, session->challenge));
  // Taken before the pointer moves into the map; the session itself stays where it is on the heap.
  Session& s = *session;
  sessions_[s.id] = std::move(session);
  return s;
}

// Destroys the session, so `s` must not be used afterwards. Jobs still queued see the cleared flag
// and skip their work; their completions run all the same and stop in Back.
void PresenceService::Close(Session& s) {
  s.open->store(false);
  LogOut(s);
  sessions_.erase(s.id);
}

PresenceService::Session* PresenceService::Find(uint64_t id) {
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second.get();
}

std::vector<unsigned char>& PresenceService::Outgoing(Session& s) { return s.out; }

// Takes bytes as they arrive, in pieces of any size. False tells the caller to close the
// connection at once, without waiting for its output to go out.
bool PresenceService::Feed(Session& s, const unsigned char* bytes, size_t length) {
  if (s.broken) return false;
  if (s.closing) return true;  // told to go: what it says no longer counts
  // Only bytes that arrive in an empty buffer set the time. Later ones keep the earlier time, so a
  // request's measured wait is never too short.
  if (times_ && s.in.empty()) s.readUs = RequestClockUs();
  s.in.insert(s.in.end(), bytes, bytes + length);
  // More than a frame waiting behind a hash job is a flood.
  if (s.busy && s.in.size() > 2 * kMaxFrame) return false;
  Resume(s);
  return !s.broken;
}

// Handles the whole frames in the input, in order, until it runs out or a request starts a job;
// Back calls this again when the job is over. `s` is used after Handle returns, so a handler may
// mark the session as closing but must not destroy it.
void PresenceService::Resume(Session& s) {
  // A request handled here can come back to this session (a job that ends
  // at once, a push that paces on): the reading under way goes on with the
  // frames after it, and a second reading would drop bytes the first one
  // still counts.
  if (s.resuming) return;
  s.resuming = true;
  // An offset into s.in. The handled bytes are erased together after the loop, so nothing may
  // remove input while it runs.
  size_t used = 0;
  while (!s.busy && !s.closing && !s.broken) {
    FrameView frame;
    const FrameStatus status = ReadFrame(s.in.data() + used, s.in.size() - used, &frame);
    if (status == kFrameTooLong) {
      s.broken = true;
      break;
    }
    if (status == kFrameIncomplete) break;
    used += frame.frameBytes;
    // Any whole frame counts as a sign of life, even one that cannot be read as a request.
    s.lastHeardMs = NowMs();
    PresenceRequest q;
    s.requestUs = s.readUs;
    // Malformed frames and unknown types are dropped.
    if (ReadPresenceRequest(frame, &q)) {
      s.requestKind = q.type == kPresenceNewUser                                      ? RequestTimes::kNewAccount
                      : q.type == kPresenceConnect || q.type == kPresenceUserNicks ? RequestTimes::kLogIn
                                                                                    : RequestTimes::kPresenceOther;
      Handle(s, q);
      // Requests without an answer are done once handled.
      if (!PresenceRequestAnswered(q.type)) Timed(s);
    } else {
      s.requestKind = RequestTimes::kPresenceOther;
      // The observer gets the frames this service does not read itself. Before a log-in the
      // profile passed along is 0.
      if (observer_) observer_->OnFrame(s.id, s.profile, frame);
      Timed(s);
    }
  }
  // What is left keeps the time of the read it waits since (it came at
  // that read or later: never counted short).
  s.in.erase(s.in.begin(), s.in.begin() + long(used));
  s.resuming = false;
}

// Seals the token if there is one, queues the frame and ends the request's timing. answerKey still
// belongs to the right request after a job, because a busy session reads no further request that
// could replace it.
void PresenceService::Answer(Session& s, PresenceAnswer answer) {
  // A token goes only sealed to the key its request carried.
  if (!answer.token.empty()) {
    answer.sealedToken = SealPresenceToken(s.answerKey, answer.token);
    sodium_memzero(answer.token.data(), answer.token.size());
    answer.token.clear();
  }
  s.Send(WritePresenceAnswer(answer));
  Timed(s);
}

// Clearing requestUs makes a second call for the same request add nothing.
void PresenceService::Timed(Session& s) {
  if (!times_ || s.requestUs == 0) return;
  times_->Add(s.requestKind, RequestClockUs() - s.requestUs);
  s.requestUs = 0;
}

// Opens the request's sealed secret and, when `newPassword` is given, the sealed new password,
// both against the current challenge. The secrets may be used only when this returns true.
bool PresenceService::OpenSecret(Session& s, const PresenceRequest& q, PresenceSecretKind* kind, std::string* secret,
                                 std::string* newPassword) {
  bool ok = OpenPresenceSecret(publicKey_, secretKey_, q.sealed, s.challenge, kind, secret);
  if (ok && newPassword) {
    PresenceSecretKind newKind;
    ok = OpenPresenceSecret(publicKey_, secretKey_, q.sealedNew, s.challenge, &newKind, newPassword) &&
         newKind == kSecretPassword;
    // Both or neither: a current password without a usable new one is wiped here, since the
    // request cannot go on.
    if (!ok) sodium_memzero(secret->data(), secret->size());
  }
  // Replaced whether or not the secret opened, so the same sealed bytes sent again no longer open.
  // The new challenge is queued ahead of the request's answer, and the client must seal its next
  // secret to it.
  s.NewChallenge();
  s.Send(WritePresenceChallenge(s.challenge));
  return ok;
}

// Checks a token in the store or a password on the hash pool, wipes it, counts the outcome with
// the limiter and then calls `then` with that outcome. The count comes first, so whatever `then`
// does already meets the new delay.
void PresenceService::Prove(Session& s, int64_t account, const std::string& hash, PresenceSecretKind kind,
                            std::string secret, std::function<void(Session&, bool)> then) {
  // Written by the job on its own thread and read by the completion after the job is over, so the
  // two never touch it at the same time.
  auto held = std::make_shared<bool>(false);
  auto proof = std::make_shared<std::string>(std::move(secret));
  auto counted = [this, account, held, then = std::move(then)](Session& back) {
    Count(back, account, *held);
    then(back, *held);
  };
  // A token needs only a lookup by its hash, no slow password check. It must belong to the account
  // that was named: a valid token of another account does not hold.
  if (kind == kSecretToken) {
    SubmitStore(
        s,
        [held, proof, account](LobbyStore& store) {
          *held = store.FindPresenceToken(PresenceTokenHash(*proof)) == account;
          sodium_memzero(proof->data(), proof->size());
        },
        std::move(counted));
    return;
  }
  Submit(
      s,
      [held, proof, hash, open = s.open] {
        // The check returns 0 for a match. The stored text carries its own salt and cost, so
        // hashes made at another cost still verify.
        if (open->load()) *held = crypto_pwhash_str_verify(hash.c_str(), proof->data(), proof->size()) == 0;
        sodium_memzero(proof->data(), proof->size());
      },
      std::move(counted));
}

void PresenceService::Count(Session& s, int64_t account, bool held) {
  if (held)
    limit_.Succeeded(account, s.address);
  else
    limit_.Failed(account, s.address, NowMs());
}

// Runs `work` on the hash pool, then `then` on the serving thread. The id and address are copied
// because the session may be gone by then. The counters go down even in that case, or a player who
// left would use up MayHash's limits for good.
void PresenceService::Submit(Session& s, std::function<void()> work, std::function<void(Session&)> then) {
  const uint64_t id = s.id;
  const uint32_t address = s.address;
  // Must come before the job is handed over: a pool without threads runs the job and its
  // completion inside that call, and Back clears the flag. Set afterwards, it would stay on and
  // the session would read nothing more.
  s.busy = true;
  ++hashing_;
  ++hashingPerAddress_[address];
  pool_.Submit(std::move(work), [this, id, address, then = std::move(then)] {
    --hashing_;
    // An address without jobs leaves the map, so the map grows only with the addresses that have
    // some under way.
    if (--hashingPerAddress_[address] == 0) hashingPerAddress_.erase(address);
    Back(id, then);
  });
}

// The same round trip for database work. These jobs are not counted in hashing_; a slow store
// shows in MayHash through the worker's oldest wait.
void PresenceService::SubmitStore(Session& s, StoreWorker::Work work, std::function<void(Session&)> then) {
  const uint64_t id = s.id;
  s.busy = true;
  // A player who gave up and left costs the store nothing more.
  worker_.Submit(
      id, [work = std::move(work), open = s.open](LobbyStore& store) { if (open->load()) work(store); },
      [this, id, then = std::move(then)] { Back(id, then); });
}

// Turns work away while too many hash jobs are under way, in all or from one address, or while a
// job has waited too long in either queue. When this returns false the refusal is already queued,
// so the caller only wipes its secrets and returns.
bool PresenceService::MayHash(Session& s, PresenceAnswer& a) {
  auto it = hashingPerAddress_.find(s.address);
  // hashing_ counts the jobs from Submit until their completion, so those running are in it along
  // with those waiting.
  if (hashing_ < kMaxHashWaiting && pool_.OldestWaitMs() < kHashWaitMs && worker_.OldestWaitMs() < kHashWaitMs &&
      (it == hashingPerAddress_.end() || it->second < kMaxHashWaitingPerAddress))
    return true;
  a.result = kGpLoginTooManyAttempts;
  a.waitSeconds = 1;
  Answer(s, a);
  return false;
}

// True means the attempt is refused and the answer already queued. Account 0 asks for the
// address's delay alone.
bool PresenceService::MustWait(Session& s, int64_t account, PresenceAnswer& a) {
  const int64_t wait = limit_.Wait(account, s.address, NowMs());
  if (wait <= 0) return false;
  a.result = kGpLoginTooManyAttempts;
  // Rounded up, so a client that waits as told is not early: 1 ms gives 1 s and 1001 ms gives 2 s.
  // The cap is the largest value 16 bits hold.
  a.waitSeconds = uint16_t(std::min<int64_t>(65535, (wait + 999) / 1000));
  Answer(s, a);
  return true;
}

// Gives `then` the finished hash text, or an empty string when hashing failed, as it does when the
// memory it needs cannot be had. Callers must check for the empty text.
void PresenceService::Hash(Session& s, std::string password, std::function<void(Session&, const std::string&)> then) {
  auto hash = std::make_shared<std::string>();
  auto typed = std::make_shared<std::string>(std::move(password));
  // Copied so that the job reads nothing of the service from another thread.
  const unsigned long long ops = opsLimit_;
  const size_t mem = memLimit_;
  Submit(
      s,
      [hash, typed, ops, mem, open = s.open] {
        char text[crypto_pwhash_STRBYTES];
        if (open->load() && crypto_pwhash_str(text, typed->data(), typed->size(), ops, mem) == 0) *hash = text;
        sodium_memzero(typed->data(), typed->size());
      },
      [hash, then](Session& back) { then(back, *hash); });
}

void PresenceService::Back(uint64_t id, const std::function<void(Session&)>& then) {
  // The connection may have gone while its job ran.
  Session* back = Find(id);
  if (!back) return;
  // Cleared before `then`, which may start the chain's next job and set it again. Resume then
  // finds the session busy and leaves its input alone; otherwise it goes on with the frames that
  // waited.
  back->busy = false;
  then(*back);
  Resume(*back);
}

// Called from store jobs, so it must not use the service's own state. Only the token's hash is
// stored; the token itself exists just in the returned string, which is empty when it could not be
// made or stored.
std::string PresenceService::IssueToken(LobbyStore& store, int64_t account) {
  std::string token = NewPresenceToken();
  if (token.empty() || !store.AddPresenceToken(account, PresenceTokenHash(token))) return {};
  return token;
}

// Makes this connection the one that speaks for `profile`. loggedIn_ maps a profile to a single
// session, so an older holder is pushed out before the entry is written.
void PresenceService::LogIn(Session& s, int64_t account, int32_t profile) {
  // Comes first so that a session logging in again to the profile it already has does not find
  // itself below and kick itself out.
  LogOut(s);
  // The profile's other connection is told and closed.
  if (auto it = loggedIn_.find(profile); it != loggedIn_.end())
    if (Session* other = Find(it->second)) {
      // The other session is cleared by hand and not through LogOut: the observer hears no log-out
      // for the profile, only the log-in that follows. Flush closes the connection once this
      // notice is out.
      other->Send(WritePresenceNotice(kGpForcedDisconnect));
      other->account = 0;
      other->profile = 0;
      other->closing = true;
      loggedIn_.erase(it);
    }
  s.account = account;
  s.profile = profile;
  loggedIn_[profile] = s.id;
  if (observer_) observer_->OnLogIn(s.id, profile);
}

// Removes the map entry only while it names this session, so a log-in of the same profile
// elsewhere stays. A second call finds profile 0 and tells the observer nothing.
void PresenceService::LogOut(Session& s) {
  if (auto it = loggedIn_.find(s.profile); it != loggedIn_.end() && it->second == s.id) loggedIn_.erase(it);
  if (observer_ && s.profile != 0) observer_->OnLogOut(s.id, s.profile);
  s.account = 0;
  s.profile = 0;
}

// Routes one request. What can be refused without the database is answered at once, and the rest
// goes on in jobs. Those must copy what they need from `q`, which lives only as long as this round
// of Resume's loop.
void PresenceService::Handle(Session& s, const PresenceRequest& q) {
  PresenceAnswer a;
  a.type = q.type;
  a.id = q.id;
  if (PresenceRequestHasAnswerKey(q.type)) s.answerKey = q.answerKey;
  const bool answered = PresenceRequestAnswered(q.type);
  // Requests that need a log-in name no account: they act on the one this
  // connection proved, or are refused.
  const bool needsLogIn = q.type == kPresenceNewProfile || q.type == kPresenceRegisterUniqueNick ||
                          q.type == kPresenceSetPassword || q.type == kPresenceSetStatus ||
                          q.type == kPresenceInvitableProducts || q.type == kPresenceIssueToken ||
                          q.type == kPresenceReportResult;
  if (needsLogIn && s.account == 0) {
    // The secrets are opened only to be thrown away: this moves the challenge on and sends the new
    // one, just as the request does after a log-in, so the client's next sealed secret still fits.
    if (q.type == kPresenceSetPassword) {
      PresenceSecretKind kind;
      std::string ignored, ignoredNew;
      OpenSecret(s, q, &kind, &ignored, &ignoredNew);
      sodium_memzero(ignored.data(), ignored.size());
      sodium_memzero(ignoredNew.data(), ignoredNew.size());
    }
    a.result = kGpLoginBadProfile;
    if (answered) Answer(s, a);
    return;
  }
  auto fail = [&](uint16_t code) {
    a.result = code;
    Answer(s, a);
  };
  // Copies for the store jobs, which run on another thread while the session's own fields may
  // change.
  const int64_t account = s.account;
  const int32_t profile = s.profile;
  switch (q.type) {
    case kPresenceNewUser: {
      PresenceSecretKind kind;
      std::string password;
      // A sealed token opens as well, so its kind is checked too: it must not become an account's
      // password.
      if (!OpenSecret(s, q, &kind, &password) || kind != kSecretPassword) return fail(kGpNewUserBadPassword);
      return NewUser(s, q, a, std::move(password));
    }
    case kPresenceConnect:
    case kPresenceUserNicks: {
      PresenceSecretKind kind;
      std::string secret;
      if (!OpenSecret(s, q, &kind, &secret)) return fail(kGpLoginBadPassword);
      return LogInWith(s, q, a, kind, std::move(secret));
    }
    // Ends the log-in but not the connection, which may log in again or goes in the idle sweep.
    case kPresenceDisconnect:
      return LogOut(s);
    case kPresenceCheckEmail:
      // The e-mail is looked up in the same PresenceLower form in which NewUser stores it.
      return AnswerFromStore(s, a, [email = PresenceLower(q.email)](LobbyStore& store, PresenceAnswer& answer) {
        LobbyStore::PresenceAccount found;
        const int result = store.FindPresenceAccount(email, &found);
        // Above 0 an account was found, 0 means none and below 0 the database failed. A missing
        // account is a proper answer here, not an error.
        answer.found = result > 0;
        answer.result = result < 0 ? kGpLoginConnectionFailed : kGpNoError;
      });
    case kPresenceNewProfile: {
      if (!IsValidPresenceNick(q.nick)) return fail(kGpNewProfileBadNick);
      // Holds the request's type and id from the start, so the completion can answer without the
      // request.
      auto answer = std::make_shared<PresenceAnswer>(a);
      SubmitStore(
          s,
          [answer, account, nick = q.nick](LobbyStore& store) {
            std::vector<LobbyStore::PresenceProfile> profiles;
            if (!store.PresenceProfiles(account, &profiles))
              answer->result = kGpLoginConnectionFailed;
            else if (profiles.size() >= kMaxProfiles)
              answer->result = kGpNewProfileBadNick;
            else
              answer->result = StoreCode(store.CreatePresenceProfile(account, nick, &answer->profileId));
          },
          [this, answer, account](Session& back) {
            // While the store worked, a kick or a log-in elsewhere may have cleared this session's
            // account. The profile then exists but must not be logged in here.
            Answer(back, *answer);
            // The new profile is the one this connection now speaks for
            // (unless it was logged out meanwhile).
            if (answer->result == kGpNoError && back.account == account) LogIn(back, account, answer->profileId);
          });
      return;
    }
    case kPresenceRegisterUniqueNick: {
      if (!IsValidPresenceNick(q.nick)) return fail(kGpUniqueNickReserved);
      return AnswerFromStore(s, a, [account, profile, nick = q.nick](LobbyStore& store, PresenceAnswer& answer) {
        answer.result = StoreCode(store.RegisterPresenceUniqueNick(account, profile, nick));
      });
    }
    case kPresenceSetPassword: {
      // The current password proves the change: a token, which a stolen
      // save or a captured log-in may give away, does not.
      PresenceSecretKind kind;
      std::string current, password;
      if (!OpenSecret(s, q, &kind, &current, &password) || kind != kSecretPassword) {
        sodium_memzero(current.data(), current.size());
        return fail(kGpLoginBadPassword);
      }
      return SetPassword(s, a, std::move(current), std::move(password), q.wantToken);
    }
    case kPresenceSetStatus:
      s.status = q.status;
      s.statusText = q.text;
      s.location = q.location;
      if (observer_ && s.profile != 0) observer_->OnStatus(s.id, s.profile, s.status, s.statusText, s.location);
      return;
    case kPresenceInvitableProducts:
      s.products = q.products;
      return;
    case kPresenceIssueToken:
      return AnswerFromStore(s, a, [account](LobbyStore& store, PresenceAnswer& answer) {
        answer.token = IssueToken(store, account);
        answer.result = answer.token.empty() ? kGpLoginConnectionFailed : kGpNoError;
      });
    case kPresenceReportResult: {
      if (s.profile == 0) return fail(kGpLoginBadProfile);
      // Only a player of a session the lobby lists may report its race.
      if (!sessionCheck_ || !sessionCheck_(q.session, s.profile)) return fail(kGpResultNotInSession);
      // The result is the logged-in profile's own: the request names none.
      const LobbyStore::LadderResult result{s.profile, q.session, q.raceStart, q.position, q.points};
      return AnswerFromStore(s, a, [result](LobbyStore& store, PresenceAnswer& answer) {
        const int kept = store.AddLadderResult(result);
        // 0 means the result was kept and 1 that it was reported before; any other value is
        // treated as a database failure.
        answer.result = kept == 0 ? kGpNoError : kept == 1 ? kGpResultAlreadyReported : kGpLoginConnectionFailed;
      });
    }
    // Needs no log-in, because the token itself leads to its account. A password is refused.
    case kPresenceRevokeTokens: {
      PresenceSecretKind kind;
      std::string token;
      if (!OpenSecret(s, q, &kind, &token) || kind != kSecretToken) return fail(kGpLoginBadPassword);
      // Shared, so that the wipe in the job reaches the one string that each copy of the closure
      // points to.
      auto held = std::make_shared<std::string>(std::move(token));
      return AnswerFromStore(s, a, [held](LobbyStore& store, PresenceAnswer& answer) {
        // Whoever holds a token may end every token of its account.
        const int64_t owner = store.FindPresenceToken(PresenceTokenHash(*held));
        sodium_memzero(held->data(), held->size());
        // An unknown token (owner 0) also gets kGpNoError, since nothing is left to revoke. Only a
        // failed lookup or a failed revocation is an error.
        answer.result =
            owner < 0 || (owner > 0 && !store.RevokePresenceTokens(owner)) ? kGpLoginConnectionFailed : kGpNoError;
      });
    }
    default:
      return;
  }
}

// Serves requests that need one store job and then just an answer. `work` runs on the store's side
// and may use only the store and the answer, which the serving thread leaves alone until the job
// is over.
void PresenceService::AnswerFromStore(Session& s, const PresenceAnswer& a,
                                      std::function<void(LobbyStore&, PresenceAnswer&)> work) {
  auto answer = std::make_shared<PresenceAnswer>(a);
  SubmitStore(
      s, [answer, work = std::move(work)](LobbyStore& store) { work(store, *answer); },
      [this, answer](Session& back) { Answer(back, *answer); });
}

// Checks the names, hashes the password on the pool, then creates the account and its first
// profile in the store. The answer carries the profile's id but nobody is logged in by it; the
// client connects for that.
void PresenceService::NewUser(Session& s, const PresenceRequest& q, PresenceAnswer a, std::string password) {
  const std::string email = PresenceLower(q.email);
  auto fail = [&](uint16_t code) {
    sodium_memzero(password.data(), password.size());
    a.result = code;
    Answer(s, a);
  };
  if (!IsValidPresenceNick(q.nick)) return fail(kGpNewUserBadNick);
  if (!IsValidPresenceEmail(email)) return fail(kGpLoginBadEmail);
  // The checks that cost nothing come before this one, so bad names never take up hash capacity.
  // MayHash has already answered when it refuses.
  if (!MayHash(s, a)) return sodium_memzero(password.data(), password.size());
  Hash(s, std::move(password), [this, a, email, nick = q.nick, wantToken = q.wantToken](Session& back,
                                                                                       const std::string& hash) {
    auto answer = std::make_shared<PresenceAnswer>(a);
    // An empty hash must not reach the store: it would make an account that no password can open.
    if (hash.empty()) {
      answer->result = kGpLoginConnectionFailed;
      return Answer(back, *answer);
    }
    SubmitStore(
        back,
        [answer, email, nick, hash, wantToken](LobbyStore& store) {
          int64_t account = 0;
          answer->result = StoreCode(store.CreatePresenceAccount(email, hash, nick, &account, &answer->profileId));
          // When no token can be made the account still stands, and the answer goes out without
          // one.
          if (answer->result == kGpNoError && wantToken) answer->token = IssueToken(store, account);
        },
        [this, answer](Session& done) { Answer(done, *answer); });
  });
}

// Looks the account up by e-mail, proves the secret, then reads the profiles, each step started by
// the completion before it. A nick request takes the same way and needs the same proof, but gets
// the list of nicks and logs nobody in.
void PresenceService::LogInWith(Session& s, const PresenceRequest& q, PresenceAnswer a, PresenceSecretKind kind,
                                std::string secret) {
  auto wipe = [](std::string& text) { sodium_memzero(text.data(), text.size()); };
  // A store or hash pool that is behind takes no more log-ins for now.
  if (MustWait(s, 0, a) || !MayHash(s, a)) return wipe(secret);
  const std::string email = PresenceLower(q.email);
  // Starts at -1, so a lookup that did not run reads as a database failure and not as a missing
  // account.
  auto found = std::make_shared<int>(-1);
  auto account = std::make_shared<LobbyStore::PresenceAccount>();
  // One shared string for the whole chain, so each way out wipes the same copy.
  auto typed = std::make_shared<std::string>(std::move(secret));
  SubmitStore(
      s, [found, account, email](LobbyStore& store) { *found = store.FindPresenceAccount(email, account.get()); },
      [this, a, found, account, typed, kind, email, nick = q.nick, wantAsked = q.wantToken](Session& back) mutable {
        auto wipe = [](std::string& text) { sodium_memzero(text.data(), text.size()); };
        if (*found <= 0) {
          wipe(*typed);
          // Guessing e-mails counts against the address.
          if (*found == 0) limit_.Failed(0, back.address, NowMs());
          a.result = *found < 0 ? kGpLoginConnectionFailed : kGpLoginBadEmail;
          return Answer(back, a);
        }
        // The address alone could be checked before; now the pair's own delay is known too. The
        // limits are asked again because other attempts may have failed or queued up during the
        // lookup. A token is not hashed on the pool and skips MayHash.
        if (MustWait(back, account->id, a) || (kind == kSecretPassword && !MayHash(back, a))) return wipe(*typed);
        // A token log-in gets no further token, so holding one token is not enough to obtain more.
        const bool wantToken = wantAsked && kind == kSecretPassword;
        const int64_t id = account->id;
        Prove(back, id, account->passwordHash, kind, std::move(*typed),
              [this, a, id, wantToken, email, nick](Session& proved, bool held) {
                auto answer = std::make_shared<PresenceAnswer>(a);
                if (!held) {
                  answer->result = kGpLoginBadPassword;
                  return Answer(proved, *answer);
                }
                // The store job only notes the profile here. LogIn changes other sessions and
                // calls the observer, so it has to wait for the completion on the serving thread.
                auto logIn = std::make_shared<int32_t>(0);
                SubmitStore(
                    proved,
                    [answer, logIn, id, wantToken, nick](LobbyStore& store) {
                      std::vector<LobbyStore::PresenceProfile> profiles;
                      if (!store.PresenceProfiles(id, &profiles)) {
                        answer->result = kGpLoginConnectionFailed;
                      } else if (answer->type == kPresenceUserNicks) {
                        for (const auto& profile : profiles)
                          if (answer->nicks.size() < kMaxPresenceNicks)
                            answer->nicks.push_back({profile.nick, profile.uniqueNick.empty() ? "@unregistered"
                                                                                              : profile.uniqueNick});
                      } else {
                        const std::string key = PresenceLower(nick);
                        // Stands unless a profile matches below. Both nicks pass through
                        // PresenceLower, so they are compared in the same form.
                        answer->result = kGpLoginBadNick;
                        for (const auto& profile : profiles)
                          if (PresenceLower(profile.nick) == key) {
                            answer->result = kGpNoError;
                            answer->profileId = *logIn = profile.id;
                            break;
                          }
                      }
                      // Comes last, so a log-in that fails on its nick or on the profile read
                      // leaves no unused token in the store.
                      if (answer->result == kGpNoError && wantToken) answer->token = IssueToken(store, id);
                    },
                    [this, answer, logIn, id, email](Session& done) {
                      Answer(done, *answer);
                      // The log-in's answer first: what friends push at a
                      // log-in follows it.
                      if (*logIn != 0) {
                        // logIn stays 0 for a nick request and for a failed one, so neither
                        // touches a log-in the connection already has.
                        LogIn(done, id, *logIn);
                        done.email = email;
                      }
                    });
              });
      });
}

// Looks the account up by the session's e-mail, proves the current password, hashes the new one
// and stores it. The connection can be logged out between any two steps, so each completion looks
// at the account again before it goes on.
void PresenceService::SetPassword(Session& s, PresenceAnswer a, std::string current, std::string password,
                                  bool wantToken) {
  auto found = std::make_shared<int>(-1);
  auto account = std::make_shared<LobbyStore::PresenceAccount>();
  auto old = std::make_shared<std::string>(std::move(current));
  auto typed = std::make_shared<std::string>(std::move(password));
  SubmitStore(
      s, [found, account, email = s.email](LobbyStore& store) { *found = store.FindPresenceAccount(email, account.get()); },
      [this, a, found, account, old, typed, wantToken](Session& back) mutable {
        // The lookup went by e-mail, so the id must still be that of the account this connection
        // proved. The tests run from left to right, and no delay or hash limit is asked for an
        // account that does not match.
        if (*found <= 0 || account->id != back.account || MustWait(back, account->id, a) || !MayHash(back, a)) {
          sodium_memzero(old->data(), old->size());
          sodium_memzero(typed->data(), typed->size());
          // MustWait and MayHash set this code and have answered already; a second answer must not
          // follow. The other two causes are answered below.
          if (a.result == kGpLoginTooManyAttempts) return;
          a.result = kGpLoginConnectionFailed;
          return Answer(back, a);
        }
        Prove(back, account->id, account->passwordHash, kSecretPassword, std::move(*old),
              [this, a, wantToken, typed](Session& proved, bool held) mutable {
                // Another connection may have taken the profile, or a kick come, during the check;
                // a right password does not help then.
                if (!held || proved.account == 0) {
                  sodium_memzero(typed->data(), typed->size());
                  a.result = kGpLoginBadPassword;
                  return Answer(proved, a);
                }
                Hash(proved, std::move(*typed), [this, a, wantToken](Session& hashed, const std::string& hash) {
                  auto answer = std::make_shared<PresenceAnswer>(a);
                  // Read afresh, as hashing takes time: 0 means the log-in ended meanwhile, and
                  // the password stays as it was.
                  const int64_t id = hashed.account;
                  if (hash.empty() || id == 0) {
                    answer->result = kGpLoginConnectionFailed;
                    return Answer(hashed, *answer);
                  }
                  // The token is made after the new password is stored. The other way round it
                  // would be ended together with the old ones.
                  SubmitStore(
                      hashed,
                      [answer, id, hash, wantToken](LobbyStore& store) {
                        // The account's tokens go with the old password.
                        if (!store.SetPresencePassword(id, hash))
                          answer->result = kGpLoginConnectionFailed;
                        else if (wantToken)
                          answer->token = IssueToken(store, id);
                      },
                      [this, answer](Session& done) { Answer(done, *answer); });
                });
              });
      });
}

// Takes waiting connections until the listener has none left, and closes those past the limit in
// all or for their address.
void PresenceService::Accept(p::SocketHandle listener) {
  for (;;) {
    const p::SocketHandle s = p::Accept(listener);
    if (s == p::kNoSocket) return;
    p::Ipv4Endpoint peer;
    // Peers whose address cannot be read count as address 0 and share one limit.
    const uint32_t address = p::PeerEndpoint(s, &peer) ? p::NetToHost32(peer.address) : 0;
    // Watched under the id Open is about to give its session.
    if (connections_.size() >= kMaxConnections || perAddress_[address] >= kMaxPerAddress ||
        !poller_.Add(s, nextId_)) {
      // Looking up a count with [] creates an entry of 0, which a refused connection must not
      // leave behind.
      if (perAddress_[address] == 0) perAddress_.erase(address);
      p::CloseSocket(s);
      continue;
    }
    ++perAddress_[address];
    // Takes the nextId_ that the poller was just given, so no other session may be opened between
    // the two; otherwise events would go to the wrong one.
    Session& session = Open(address);
    session.touched = &touched_;
    // Its greeting waits to go.
    touched_.push_back(session.id);
    connections_.emplace(session.id, Connection{s, &session});
  }
}

// 0 stands for a connection that is gone as well as for one with nothing waiting.
size_t PresenceService::OutputBytes(uint64_t connection) {
  Session* s = Find(connection);
  return s ? s->out.size() : 0;
}

// The order is fixed: Serve finds the hash pool at `first`, the poller at `first + 1` and the
// store worker at `first + 2`.
void PresenceService::AddPollEntries(std::vector<p::PollEntry>& entries) {
  entries.push_back({pool_.Descriptor(), true, false});
  entries.push_back({poller_.Descriptor(), true, false});
  entries.push_back({worker_.Descriptor(), true, false});
}

// False tells the caller to close: the peer has ended, the socket failed, Feed refused the bytes
// or too much output waits. At most 16 reads of 4096 bytes, 64 KiB, are taken in a round, so one
// busy connection cannot hold up the others.
bool PresenceService::ReadConnection(Connection& c) {
  unsigned char buffer[4096];
  // A few reads a round: the rest waits for the next (it stays ready).
  for (int n = 0; n < 16; ++n) {
    const int got = p::Recv(c.socket, buffer, sizeof buffer, 0);
    if (got == 0) return false;
    // Would-block means only that everything there has been read; other errors end the connection.
    if (got < 0) return p::LastSocketError() == p::kErrWouldBlock;
    if (!Feed(*c.session, buffer, size_t(got))) return false;
    // A client that keeps asking but does not read its answers would otherwise make the output
    // grow without end.
    if (c.session->out.size() > kMaxPendingOutput) return false;
  }
  return true;
}

// Only reports whether the connection may stay; the callers hold references into connections_ and
// do the closing themselves.
bool PresenceService::Flush(Connection& c) {
  if (!poller_.Flush(c.socket, c.session->id, c.session->out, &c.wantsWrite)) return false;
  // A connection told to go closes once its last words are out.
  return !c.session->out.empty() || !c.session->closing;
}

void PresenceService::CloseConnection(uint64_t id) {
  auto it = connections_.find(id);
  // The same id can come up twice in a round, so closing it again does nothing.
  if (it == connections_.end()) return;
  // Copied because the erase ends the map's entry, while the socket and session are still needed
  // below.
  const Connection c = it->second;
  connections_.erase(it);
  if (auto a = perAddress_.find(c.session->address); a != perAddress_.end() && --a->second == 0) perAddress_.erase(a);
  // Unwatched before it is closed, since the system may give the same descriptor number to the
  // next socket.
  poller_.Remove(c.socket);
  p::CloseSocket(c.socket);
  // Last, because it destroys the session. Its log-out reaches the observer, which may push frames
  // to others; by then this connection is no longer in the map.
  Close(*c.session);
}

// One round of the loop: completions first, then input, then all output, then the idle sweep.
// Answers made by the first two steps so leave in the same round. `first` is where AddPollEntries
// put its three entries.
void PresenceService::Serve(const std::vector<p::PollEntry>& entries, size_t first) {
  if (first < entries.size() && entries[first].readable) pool_.RunFinished();
  if (first + 2 < entries.size() && entries[first + 2].readable) worker_.RunFinished();
  if (first + 1 < entries.size() && entries[first + 1].readable) {
    poller_.Take(&ready_);
    for (const ConnectionPoller::Ready& r : ready_) {
      auto it = connections_.find(r.id);
      // The connection may have been closed since the poller noted it.
      if (it == connections_.end()) continue;
      // Output it made goes out with the others' below.
      bool open = !r.readable || ReadConnection(it->second);
      if (open && r.writable) open = Flush(it->second);
      if (!open) CloseConnection(r.id);
    }
  }
  // Answers, completions, pushes and kicks, to whichever connections they
  // went; a connection closed here may tell its friends, which adds more.
  while (!touched_.empty()) {
    std::vector<uint64_t> round;
    // The list is taken out before it is walked, because closing a connection can add to touched_.
    // The outer loop runs until no more is added.
    round.swap(touched_);
    for (uint64_t id : round) {
      auto it = connections_.find(id);
      if (it != connections_.end() && !Flush(it->second)) CloseConnection(id);
    }
  }
  // A slot held without a log-in or a request goes after a while; looked
  // for a few times a second, not every round.
  const int64_t now = NowMs();
  if (now - lastSweepMs_ < kSweepMs && now >= lastSweepMs_) return;
  lastSweepMs_ = now;
  // Collected first, since CloseConnection erases from the map being walked here.
  std::vector<uint64_t> idle;
  for (const auto& [id, c] : connections_) {
    const Session& s = *c.session;
    // Sessions with a log-in never time out here, and a busy one is spared because its client is
    // waiting for an answer.
    if (s.profile == 0 && !s.busy && now - s.lastHeardMs > idleMs_) idle.push_back(id);
  }
  for (uint64_t id : idle) CloseConnection(id);
}

// Queues a frame if the connection still speaks for `profile`; a negative one accepts any log-in.
// With 7, a session that has since changed to profile 9 is refused. True means queued, not yet
// sent.
bool PresenceService::SendTo(uint64_t connection, int32_t profile, const std::vector<unsigned char>& frame) {
  Session* s = Find(connection);
  if (!s || s->closing || (profile < 0 ? s->profile == 0 : s->profile != profile)) return false;
  s->Send(frame);
  return true;
}

// Kicks a connection if it still has `profile`, or any profile when that is negative. It only
// marks the session, so it can be called while that session's frames are being handled; Flush
// closes the connection after the notice.
void PresenceService::ForceOut(uint64_t connection, int32_t profile) {
  Session* s = Find(connection);
  if (!s || s->closing || s->profile == 0 || (profile >= 0 && s->profile != profile)) return;
  s->Send(WritePresenceNotice(kGpForcedDisconnect));
  LogOut(*s);
  s->closing = true;
}

}  // namespace vv::lobby
