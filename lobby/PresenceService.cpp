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

class PresenceService::Session {
 public:
  uint64_t id = 0;
  uint32_t address = 0;       // the peer, host byte order
  int64_t lastHeardMs = 0;    // the last whole request
  std::string email;          // of the proved account (a password change looks it up)
  PresenceKey answerKey{};    // of the request being answered
  std::vector<unsigned char> in;
  std::vector<unsigned char> out;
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
    if (touched && out.empty()) touched->push_back(id);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  void NewChallenge() { randombytes_buf(challenge.data(), challenge.size()); }
};

bool LoadPresenceKeys(const std::string& path, PresenceKeyPair* out, std::string* error) {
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
  unsigned char bytes[crypto_box_SECRETKEYBYTES + 1];
  const ssize_t got = ::read(fd, bytes, sizeof bytes);
  ::close(fd);
  if (got != ssize_t(crypto_box_SECRETKEYBYTES)) {
    sodium_memzero(bytes, sizeof bytes);
    *error = "the presence key " + path + " is not one 32-byte key";
    return false;
  }
  std::memcpy(out->secretKey, bytes, sizeof out->secretKey);
  sodium_memzero(bytes, sizeof bytes);
  crypto_scalarmult_base(out->publicKey.data(), out->secretKey);
  return true;
}

std::string PresenceTokenHash(const std::string& token) {
  unsigned char hash[32];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
  char hex[2 * sizeof hash + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

PresenceService::PresenceService(LobbyStore& store, const PresenceKeyPair& keys, PresenceHashCost cost,
                                 int hashThreads)
    : store_(store),
      publicKey_(keys.publicKey),
      opsLimit_(cost == PresenceHashCost::kMinimum ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE),
      memLimit_(cost == PresenceHashCost::kMinimum ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE),
      pool_(hashThreads) {
  std::memcpy(secretKey_, keys.secretKey, sizeof secretKey_);
}

PresenceService::~PresenceService() {
  for (auto& [id, c] : connections_) p::CloseSocket(c.socket);
  sodium_memzero(secretKey_, sizeof secretKey_);
}

int64_t PresenceService::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

PresenceService::Session& PresenceService::Open(uint32_t address) {
  auto session = std::make_unique<Session>();
  session->id = nextId_++;
  session->address = address;
  session->lastHeardMs = NowMs();
  session->NewChallenge();
  session->Send(WritePresenceHello(publicKey_, session->challenge));
  Session& s = *session;
  sessions_[s.id] = std::move(session);
  return s;
}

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

bool PresenceService::Feed(Session& s, const unsigned char* bytes, size_t length) {
  if (s.broken) return false;
  if (s.closing) return true;  // told to go: what it says no longer counts
  if (times_ && s.in.empty()) s.readUs = RequestClockUs();
  s.in.insert(s.in.end(), bytes, bytes + length);
  // More than a frame waiting behind a hash job is a flood.
  if (s.busy && s.in.size() > 2 * kMaxFrame) return false;
  Resume(s);
  return !s.broken;
}

void PresenceService::Resume(Session& s) {
  // A request handled here can come back to this session (a job that ends
  // at once, a push that paces on): the reading under way goes on with the
  // frames after it, and a second reading would drop bytes the first one
  // still counts.
  if (s.resuming) return;
  s.resuming = true;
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
      if (observer_) observer_->OnFrame(s.id, s.profile, frame);
      Timed(s);
    }
  }
  // What is left keeps the time of the read it waits since (it came at
  // that read or later: never counted short).
  s.in.erase(s.in.begin(), s.in.begin() + long(used));
  s.resuming = false;
}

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

void PresenceService::Timed(Session& s) {
  if (!times_ || s.requestUs == 0) return;
  times_->Add(s.requestKind, RequestClockUs() - s.requestUs);
  s.requestUs = 0;
}

bool PresenceService::OpenSecret(Session& s, const PresenceRequest& q, PresenceSecretKind* kind, std::string* secret,
                                 std::string* newPassword) {
  bool ok = OpenPresenceSecret(publicKey_, secretKey_, q.sealed, s.challenge, kind, secret);
  if (ok && newPassword) {
    PresenceSecretKind newKind;
    ok = OpenPresenceSecret(publicKey_, secretKey_, q.sealedNew, s.challenge, &newKind, newPassword) &&
         newKind == kSecretPassword;
    if (!ok) sodium_memzero(secret->data(), secret->size());
  }
  s.NewChallenge();
  s.Send(WritePresenceChallenge(s.challenge));
  return ok;
}

void PresenceService::Prove(Session& s, int64_t account, const std::string& hash, PresenceSecretKind kind,
                            std::string secret, std::function<void(Session&, bool)> then) {
  if (kind == kSecretToken) {
    const bool held = store_.FindPresenceToken(PresenceTokenHash(secret)) == account;
    sodium_memzero(secret.data(), secret.size());
    Count(s, account, held);
    then(s, held);
    return;
  }
  auto held = std::make_shared<bool>(false);
  auto password = std::make_shared<std::string>(std::move(secret));
  Submit(
      s,
      [held, password, hash, open = s.open] {
        if (open->load()) *held = crypto_pwhash_str_verify(hash.c_str(), password->data(), password->size()) == 0;
        sodium_memzero(password->data(), password->size());
      },
      [this, account, held, then](Session& back) {
        Count(back, account, *held);
        then(back, *held);
      });
}

void PresenceService::Count(Session& s, int64_t account, bool held) {
  if (held)
    limit_.Succeeded(account, s.address);
  else
    limit_.Failed(account, s.address, NowMs());
}

void PresenceService::Submit(Session& s, std::function<void()> work, std::function<void(Session&)> then) {
  const uint64_t id = s.id;
  const uint32_t address = s.address;
  s.busy = true;
  ++hashing_;
  ++hashingPerAddress_[address];
  pool_.Submit(std::move(work), [this, id, address, then = std::move(then)] {
    --hashing_;
    if (--hashingPerAddress_[address] == 0) hashingPerAddress_.erase(address);
    Back(id, then);
  });
}

bool PresenceService::MayHash(Session& s, PresenceAnswer& a) {
  auto it = hashingPerAddress_.find(s.address);
  if (hashing_ < kMaxHashWaiting && pool_.OldestWaitMs() < kHashWaitMs && (it == hashingPerAddress_.end() || it->second < kMaxHashWaitingPerAddress))
    return true;
  a.result = kGpLoginTooManyAttempts;
  a.waitSeconds = 1;
  Answer(s, a);
  return false;
}

bool PresenceService::MustWait(Session& s, int64_t account, PresenceAnswer& a) {
  const int64_t wait = limit_.Wait(account, s.address, NowMs());
  if (wait <= 0) return false;
  a.result = kGpLoginTooManyAttempts;
  a.waitSeconds = uint16_t(std::min<int64_t>(65535, (wait + 999) / 1000));
  Answer(s, a);
  return true;
}

void PresenceService::Hash(Session& s, std::string password, std::function<void(Session&, const std::string&)> then) {
  auto hash = std::make_shared<std::string>();
  auto typed = std::make_shared<std::string>(std::move(password));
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
  back->busy = false;
  then(*back);
  Resume(*back);
}

std::string PresenceService::IssueToken(int64_t account) {
  std::string token = NewPresenceToken();
  if (token.empty() || !store_.AddPresenceToken(account, PresenceTokenHash(token))) return {};
  return token;
}

void PresenceService::LogIn(Session& s, int64_t account, int32_t profile) {
  LogOut(s);
  // The profile's other connection is told and closed.
  if (auto it = loggedIn_.find(profile); it != loggedIn_.end())
    if (Session* other = Find(it->second)) {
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

void PresenceService::LogOut(Session& s) {
  if (auto it = loggedIn_.find(s.profile); it != loggedIn_.end() && it->second == s.id) loggedIn_.erase(it);
  if (observer_ && s.profile != 0) observer_->OnLogOut(s.id, s.profile);
  s.account = 0;
  s.profile = 0;
}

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
  auto wipe = [](std::string& secret) { sodium_memzero(secret.data(), secret.size()); };
  const std::string email = PresenceLower(q.email);
  switch (q.type) {
    case kPresenceNewUser: {
      PresenceSecretKind kind;
      std::string password;
      if (!OpenSecret(s, q, &kind, &password) || kind != kSecretPassword) return fail(kGpNewUserBadPassword);
      if (!IsValidPresenceNick(q.nick)) return fail(kGpNewUserBadNick);
      if (!IsValidPresenceEmail(email)) return fail(kGpLoginBadEmail);
      if (!MayHash(s, a)) return wipe(password);
      const bool wantToken = q.wantToken;
      return Hash(s, std::move(password), [this, a, email, nick = q.nick, wantToken](Session& back,
                                                                                   const std::string& hash) mutable {
        int64_t account = 0;
        const int result = hash.empty() ? -1 : store_.CreatePresenceAccount(email, hash, nick, &account, &a.profileId);
        a.result = StoreCode(result);
        if (a.result == kGpNoError && wantToken) a.token = IssueToken(account);
        Answer(back, a);
      });
    }
    case kPresenceConnect:
    case kPresenceUserNicks: {
      PresenceSecretKind kind;
      std::string secret;
      if (!OpenSecret(s, q, &kind, &secret)) return fail(kGpLoginBadPassword);
      if (MustWait(s, 0, a)) return wipe(secret);
      LobbyStore::PresenceAccount account;
      const int found = store_.FindPresenceAccount(email, &account);
      if (found <= 0) {
        wipe(secret);
        // Guessing e-mails counts against the address.
        if (found == 0) limit_.Failed(0, s.address, NowMs());
        return fail(found < 0 ? kGpLoginConnectionFailed : kGpLoginBadEmail);
      }
      if (MustWait(s, account.id, a) || (kind == kSecretPassword && !MayHash(s, a))) return wipe(secret);
      const bool wantToken = q.wantToken && kind == kSecretPassword;
      return Prove(s, account.id, account.passwordHash, kind, std::move(secret),
                   [this, a, account, wantToken, email, nick = q.nick](Session& back, bool held) mutable {
                     int32_t logIn = 0;
                     std::vector<LobbyStore::PresenceProfile> profiles;
                     if (!held) {
                       a.result = kGpLoginBadPassword;
                     } else if (!store_.PresenceProfiles(account.id, &profiles)) {
                       a.result = kGpLoginConnectionFailed;
                     } else if (a.type == kPresenceUserNicks) {
                       for (const auto& profile : profiles)
                         if (a.nicks.size() < kMaxPresenceNicks)
                           a.nicks.push_back({profile.nick, profile.uniqueNick.empty() ? "@unregistered"
                                                                                       : profile.uniqueNick});
                     } else {
                       const std::string key = PresenceLower(nick);
                       a.result = kGpLoginBadNick;
                       for (const auto& profile : profiles)
                         if (PresenceLower(profile.nick) == key) {
                           a.result = kGpNoError;
                           a.profileId = logIn = profile.id;
                           break;
                         }
                     }
                     if (a.result == kGpNoError && wantToken) a.token = IssueToken(account.id);
                     Answer(back, a);
                     // The log-in's answer first: what friends push at a
                     // log-in follows it.
                     if (logIn != 0) {
                       LogIn(back, account.id, logIn);
                       back.email = email;
                     }
                   });
    }
    case kPresenceDisconnect:
      return LogOut(s);
    case kPresenceCheckEmail: {
      LobbyStore::PresenceAccount account;
      const int found = store_.FindPresenceAccount(email, &account);
      a.found = found > 0;
      return fail(found < 0 ? kGpLoginConnectionFailed : kGpNoError);
    }
    case kPresenceNewProfile: {
      if (!IsValidPresenceNick(q.nick)) return fail(kGpNewProfileBadNick);
      std::vector<LobbyStore::PresenceProfile> profiles;
      if (!store_.PresenceProfiles(s.account, &profiles)) return fail(kGpLoginConnectionFailed);
      if (profiles.size() >= kMaxProfiles) return fail(kGpNewProfileBadNick);
      const int result = store_.CreatePresenceProfile(s.account, q.nick, &a.profileId);
      fail(StoreCode(result));
      // The new profile is the one this connection now speaks for.
      if (result == 0) LogIn(s, s.account, a.profileId);
      return;
    }
    case kPresenceRegisterUniqueNick: {
      if (!IsValidPresenceNick(q.nick)) return fail(kGpUniqueNickReserved);
      const int result = store_.RegisterPresenceUniqueNick(s.account, s.profile, q.nick);
      return fail(StoreCode(result));
    }
    case kPresenceSetPassword: {
      // The current password proves the change: a token, which a stolen
      // save or a captured log-in may give away, does not.
      PresenceSecretKind kind;
      std::string current, password;
      if (!OpenSecret(s, q, &kind, &current, &password) || kind != kSecretPassword) {
        wipe(current);
        return fail(kGpLoginBadPassword);
      }
      LobbyStore::PresenceAccount account;
      const int found = store_.FindPresenceAccount(s.email, &account);
      if (found <= 0 || account.id != s.account || MustWait(s, account.id, a) || !MayHash(s, a)) {
        wipe(current);
        wipe(password);
        if (a.result == kGpLoginTooManyAttempts) return;
        return fail(kGpLoginConnectionFailed);
      }
      const bool wantToken = q.wantToken;
      auto typed = std::make_shared<std::string>(std::move(password));
      return Prove(s, account.id, account.passwordHash, kSecretPassword, std::move(current),
                   [this, a, wantToken, typed](Session& back, bool held) mutable {
                     if (!held || back.account == 0) {
                       sodium_memzero(typed->data(), typed->size());
                       a.result = kGpLoginBadPassword;
                       return Answer(back, a);
                     }
                     Hash(back, std::move(*typed), [this, a, wantToken](Session& done, const std::string& hash) mutable {
                       // The account's tokens go with the old password.
                       if (hash.empty() || done.account == 0 || !store_.SetPresencePassword(done.account, hash))
                         a.result = kGpLoginConnectionFailed;
                       else if (wantToken)
                         a.token = IssueToken(done.account);
                       Answer(done, a);
                     });
                   });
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
      a.token = IssueToken(s.account);
      return fail(a.token.empty() ? kGpLoginConnectionFailed : kGpNoError);
    case kPresenceReportResult: {
      if (s.profile == 0) return fail(kGpLoginBadProfile);
      // Only a player of a session the lobby lists may report its race.
      if (!sessionCheck_ || !sessionCheck_(q.session, s.profile)) return fail(kGpResultNotInSession);
      // The result is the logged-in profile's own: the request names none.
      const int kept = store_.AddLadderResult({s.profile, q.session, q.raceStart, q.position, q.points});
      return fail(kept == 0 ? kGpNoError : kept == 1 ? kGpResultAlreadyReported : kGpLoginConnectionFailed);
    }
    case kPresenceRevokeTokens: {
      PresenceSecretKind kind;
      std::string token;
      if (!OpenSecret(s, q, &kind, &token) || kind != kSecretToken) return fail(kGpLoginBadPassword);
      // Whoever holds a token may end every token of its account.
      const int64_t account = store_.FindPresenceToken(PresenceTokenHash(token));
      sodium_memzero(token.data(), token.size());
      if (account > 0 && !store_.RevokePresenceTokens(account)) return fail(kGpLoginConnectionFailed);
      return fail(account < 0 ? kGpLoginConnectionFailed : kGpNoError);
    }
    default:
      return;
  }
}

void PresenceService::Accept(p::SocketHandle listener) {
  for (;;) {
    const p::SocketHandle s = p::Accept(listener);
    if (s == p::kNoSocket) return;
    p::Ipv4Endpoint peer;
    const uint32_t address = p::PeerEndpoint(s, &peer) ? p::NetToHost32(peer.address) : 0;
    // Watched under the id Open is about to give its session.
    if (connections_.size() >= kMaxConnections || perAddress_[address] >= kMaxPerAddress ||
        !poller_.Add(s, nextId_)) {
      if (perAddress_[address] == 0) perAddress_.erase(address);
      p::CloseSocket(s);
      continue;
    }
    ++perAddress_[address];
    Session& session = Open(address);
    session.touched = &touched_;
    // Its greeting waits to go.
    touched_.push_back(session.id);
    connections_.emplace(session.id, Connection{s, &session});
  }
}

size_t PresenceService::OutputBytes(uint64_t connection) {
  Session* s = Find(connection);
  return s ? s->out.size() : 0;
}

void PresenceService::AddPollEntries(std::vector<p::PollEntry>& entries) {
  entries.push_back({pool_.Descriptor(), true, false});
  entries.push_back({poller_.Descriptor(), true, false});
}

bool PresenceService::ReadConnection(Connection& c) {
  unsigned char buffer[4096];
  // A few reads a round: the rest waits for the next (it stays ready).
  for (int n = 0; n < 16; ++n) {
    const int got = p::Recv(c.socket, buffer, sizeof buffer, 0);
    if (got == 0) return false;
    if (got < 0) return p::LastSocketError() == p::kErrWouldBlock;
    if (!Feed(*c.session, buffer, size_t(got))) return false;
    if (c.session->out.size() > kMaxPendingOutput) return false;
  }
  return true;
}

bool PresenceService::Flush(Connection& c) {
  if (!poller_.Flush(c.socket, c.session->id, c.session->out, &c.wantsWrite)) return false;
  // A connection told to go closes once its last words are out.
  return !c.session->out.empty() || !c.session->closing;
}

void PresenceService::CloseConnection(uint64_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  const Connection c = it->second;
  connections_.erase(it);
  if (auto a = perAddress_.find(c.session->address); a != perAddress_.end() && --a->second == 0) perAddress_.erase(a);
  poller_.Remove(c.socket);
  p::CloseSocket(c.socket);
  Close(*c.session);
}

void PresenceService::Serve(const std::vector<p::PollEntry>& entries, size_t first) {
  if (first < entries.size() && entries[first].readable) RunFinished();
  if (first + 1 < entries.size() && entries[first + 1].readable) {
    poller_.Take(&ready_);
    for (const ConnectionPoller::Ready& r : ready_) {
      auto it = connections_.find(r.id);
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
  std::vector<uint64_t> idle;
  for (const auto& [id, c] : connections_) {
    const Session& s = *c.session;
    if (s.profile == 0 && !s.busy && now - s.lastHeardMs > idleMs_) idle.push_back(id);
  }
  for (uint64_t id : idle) CloseConnection(id);
}

bool PresenceService::SendTo(uint64_t connection, int32_t profile, const std::vector<unsigned char>& frame) {
  Session* s = Find(connection);
  if (!s || s->closing || (profile < 0 ? s->profile == 0 : s->profile != profile)) return false;
  s->Send(frame);
  return true;
}

void PresenceService::ForceOut(uint64_t connection, int32_t profile) {
  Session* s = Find(connection);
  if (!s || s->closing || s->profile == 0 || (profile >= 0 && s->profile != profile)) return;
  s->Send(WritePresenceNotice(kGpForcedDisconnect));
  LogOut(*s);
  s->closing = true;
}

}  // namespace vv::lobby
