/*
 * Talks to the lobby's presence server over one TCP connection, with one request awaiting an
 * answer at a time. The public calls check their arguments and queue a request; Process, called
 * regularly, connects when something waits, reads frames, checks time limits, then seals and sends
 * the next request. The server's hello must come first: its key is checked against the pinned one,
 * and its challenge seals the first secret. Answers are matched to the request in flight and
 * handed to its callback from inside Process. Friend requests share the same queue, and pushed
 * friend news updates a local list.
 */
#include "platform/matchmaking/PresenceClient.h"

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/File.h"
#include "core/SaveFile.h"
#include "platform/Sockets.h"

namespace vv::platform {

namespace l = lobby;

// One queued request with what is needed to send it again. It sits in queue_, then in inFlight_
// while an answer is awaited, and can go back to the front of the queue.
struct PresenceClient::Pending {
  l::PresenceRequest request;
  l::PresenceSecretKind kind = l::kSecretPassword;
  // Kept (and wiped) until the request's answer comes: a request the
  // server asks to send again is sealed anew to its next challenge.
  std::string secret;
  std::string newSecret;  // a password change's new password, likewise
  std::function<void(const l::PresenceAnswer&)> done;
  int64_t notBeforeMs = 0;  // told to wait: not sent again before this
  int waits = 0;
  // A friends request travels in its own frame and its answer comes whole.
  bool isFriend = false;
  l::FriendRequestFrame friendRequest;
  std::function<void(const l::FriendAnswerFrame&)> friendDone;
  // Runs however the request ends, so the secrets are overwritten before the strings give up their
  // memory.
  ~Pending() {
    sodium_memzero(secret.data(), secret.size());
    sodium_memzero(newSecret.data(), newSecret.size());
  }
};

namespace {

constexpr size_t kMaxPinsFile = 64 * 1024;

// The pins file holds one "host key" line for each host, so a space or line break in a host name
// would break its format.
bool IsHostText(const std::string& host) {
  if (host.empty() || host.size() > 255) return false;
  for (unsigned char c : host)
    if (c <= ' ' || c == 0x7F) return false;
  return true;
}

}  // namespace

// Gives 1 when the key matches the host's pin, 0 when the host had none and the key is handed to
// SaveFile, and -1 when the key differs, the host name is unfit or the file cannot be read. A
// missing file counts as empty.
int PresenceKeyPins::Check(const std::string& host, const l::PresenceKey& key) {
  if (!IsHostText(host)) return -1;
  std::vector<uint8_t> bytes;
  // A pins file that cannot be read whole is refused and kept as it is:
  // saved back with this host's key alone it would lose every other pin,
  // and a changed key would pass for a first use.
  if (FileExists(path_.c_str(), kOpenDiskOnly)) {
    std::string error;
    if (!ReadWholeFile(path_.c_str(), kOpenDiskOnly, &bytes, &error, kMaxPinsFile) || bytes.size() > kMaxPinsFile) {
      if (error.empty()) error = "over " + std::to_string(kMaxPinsFile / 1024) + " KiB";
      std::fprintf(stderr, "Velvane 2: the lobby keys in %s cannot be read (%s): no lobby is trusted until it is\n",
                   path_.c_str(), error.c_str());
      return -1;
    }
  }
  const std::string text(bytes.begin(), bytes.end());
  char hex[2 * l::kPresenceKeyBytes + 1];
  sodium_bin2hex(hex, sizeof hex, key.data(), key.size());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t space = line.find(' ');
    if (space == std::string::npos || line.substr(0, space) != host) continue;
    // The first line for the host decides; a different key is refused, not replaced.
    return line.substr(space + 1) == hex ? 1 : -1;
  }
  std::string kept = text;
  // Without this a file lacking its last line break would run the new pin into the previous line.
  if (!kept.empty() && kept.back() != '\n') kept += '\n';
  kept += host + " " + hex + "\n";
  SaveFile(path_, kept.data(), kept.size(), "the lobby's key");
  return 0;
}

PresenceClient::PresenceClient(PresenceSocketCalls calls, std::string pinsPath, Clock clock)
    : calls_(std::move(calls)), pins_(std::move(pinsPath)), clock_(std::move(clock)) {}

// Requests still waiting are dropped without their callbacks.
PresenceClient::~PresenceClient() { CloseConnection(); }

int64_t PresenceClient::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void PresenceClient::SetServer(const std::string& host, uint32_t address, uint16_t port) {
  if (host != host_ || address != address_ || port != port_) CloseConnection();
  host_ = host;
  address_ = address;
  port_ = port;
}

void PresenceClient::Error(int code) {
  if (error_) error_(code);
}

// Anything but 0 means nothing was queued and `done` will not be called. The request in flight
// does not count towards kMaxQueued.
int PresenceClient::Queue(l::PresenceRequest request, l::PresenceSecretKind kind, const std::string& secret,
                          std::function<void(const l::PresenceAnswer&)> done) {
  if (queue_.size() >= kMaxQueued) return l::kGpLoginConnectionFailed;
  auto p = std::make_unique<Pending>();
  request.id = nextId_++;
  p->request = std::move(request);
  p->kind = kind;
  p->secret = secret;
  p->done = std::move(done);
  queue_.push_back(std::move(p));
  return 0;
}

namespace {

// SendNext takes an empty secret to mean there is nothing to seal, so the calls that need one
// refuse it here.
bool SecretFits(const std::string& secret) { return !secret.empty() && secret.size() <= l::kMaxPresencePassword; }
bool TextFits(const std::string& text, size_t limit) {
  return text.size() <= limit && l::IsValidUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

}  // namespace

// A return other than 0 refuses the call at once; otherwise the result comes through `done`, which
// is called without a test and so must hold a function.
int PresenceClient::NewUser(const std::string& nick, const std::string& email, const std::string& password,
                            bool wantToken, ProfileCallback done) {
  if (!TextFits(nick, l::kMaxPresenceNick) || nick.empty()) return l::kGpNewUserBadNick;
  if (!TextFits(email, l::kMaxPresenceEmail)) return l::kGpLoginBadEmail;
  if (!SecretFits(password)) return l::kGpNewUserBadPassword;
  l::PresenceRequest q;
  q.type = l::kPresenceNewUser;
  q.nick = nick;
  q.email = email;
  q.wantToken = wantToken;
  return Queue(std::move(q), l::kSecretPassword, password,
               [done](const l::PresenceAnswer& a) { done(a.result, a.profileId, a.token); });
}

int PresenceClient::Connect(const std::string& nick, const std::string& email, l::PresenceSecretKind kind,
                            const std::string& secret, bool wantToken, ProfileCallback done) {
  if (!TextFits(nick, l::kMaxPresenceNick)) return l::kGpLoginBadNick;
  if (!TextFits(email, l::kMaxPresenceEmail)) return l::kGpLoginBadEmail;
  if (!SecretFits(secret)) return l::kGpLoginBadPassword;
  l::PresenceRequest q;
  q.type = l::kPresenceConnect;
  q.nick = nick;
  q.email = email;
  q.wantToken = wantToken;
  return Queue(std::move(q), kind, secret, [this, done](const l::PresenceAnswer& a) {
    if (a.result == l::kGpNoError) loggedIn_ = true;
    done(a.result, a.profileId, a.token);
  });
}

// The local state ends at once, while the request waits its turn behind what is queued. With no
// callback, it fails quietly.
void PresenceClient::Disconnect() {
  loggedIn_ = false;
  friends_.clear();
  // Nothing to tell a server this client is not connected to.
  if (state_ == kClosed && queue_.empty()) return;
  l::PresenceRequest q;
  q.type = l::kPresenceDisconnect;
  Queue(std::move(q), l::kSecretPassword, {}, nullptr);
}

int PresenceClient::UserNicks(const std::string& email, l::PresenceSecretKind kind, const std::string& secret,
                              bool wantToken, NicksCallback done) {
  if (!TextFits(email, l::kMaxPresenceEmail)) return l::kGpLoginBadEmail;
  if (!SecretFits(secret)) return l::kGpLoginBadPassword;
  l::PresenceRequest q;
  q.type = l::kPresenceUserNicks;
  q.email = email;
  q.wantToken = wantToken;
  return Queue(std::move(q), kind, secret,
               [done](const l::PresenceAnswer& a) { done(a.result, a.nicks, a.token); });
}

int PresenceClient::CheckEmail(const std::string& email, FoundCallback done) {
  if (!TextFits(email, l::kMaxPresenceEmail)) return l::kGpLoginBadEmail;
  l::PresenceRequest q;
  q.type = l::kPresenceCheckEmail;
  q.email = email;
  return Queue(std::move(q), l::kSecretPassword, {}, [done](const l::PresenceAnswer& a) { done(a.result, a.found); });
}

int PresenceClient::NewProfile(const std::string& nick, ProfileCallback done) {
  if (!TextFits(nick, l::kMaxPresenceNick)) return l::kGpNewProfileBadNick;
  l::PresenceRequest q;
  q.type = l::kPresenceNewProfile;
  q.nick = nick;
  return Queue(std::move(q), l::kSecretPassword, {},
               [done](const l::PresenceAnswer& a) { done(a.result, a.profileId, a.token); });
}

int PresenceClient::RegisterUniqueNick(const std::string& nick, ResultCallback done) {
  if (!TextFits(nick, l::kMaxPresenceNick)) return l::kGpUniqueNickReserved;
  l::PresenceRequest q;
  q.type = l::kPresenceRegisterUniqueNick;
  q.nick = nick;
  return Queue(std::move(q), l::kSecretPassword, {}, [done](const l::PresenceAnswer& a) { done(a.result, a.token); });
}

int PresenceClient::SetPassword(const std::string& current, const std::string& password, bool wantToken,
                                ResultCallback done) {
  if (!SecretFits(current)) return l::kGpLoginBadPassword;
  if (!SecretFits(password)) return l::kGpNewUserBadPassword;
  l::PresenceRequest q;
  q.type = l::kPresenceSetPassword;
  q.wantToken = wantToken;
  const int queued = Queue(std::move(q), l::kSecretPassword, current,
                           [done](const l::PresenceAnswer& a) { done(a.result, a.token); });
  // Queue takes a single secret, so the new password is added to the entry it has just put at the
  // back; had it refused, back() would be another request.
  if (queued == 0) queue_.back()->newSecret = password;
  return queued;
}

void PresenceClient::SetStatus(uint32_t status, const std::string& text, const std::string& location) {
  if (!TextFits(text, l::kMaxPresenceText) || !TextFits(location, l::kMaxPresenceText)) return;
  l::PresenceRequest q;
  q.type = l::kPresenceSetStatus;
  q.status = status;
  q.text = text;
  q.location = location;
  Queue(std::move(q), l::kSecretPassword, {}, nullptr);
}

void PresenceClient::SetInvitableProducts(const std::vector<uint32_t>& products) {
  if (products.empty() || products.size() > l::kMaxPresenceProducts) return;
  l::PresenceRequest q;
  q.type = l::kPresenceInvitableProducts;
  q.products = products;
  Queue(std::move(q), l::kSecretPassword, {}, nullptr);
}

int PresenceClient::IssueToken(ResultCallback done) {
  l::PresenceRequest q;
  q.type = l::kPresenceIssueToken;
  return Queue(std::move(q), l::kSecretPassword, {}, [done](const l::PresenceAnswer& a) { done(a.result, a.token); });
}

int PresenceClient::ReportResult(uint32_t session, uint32_t raceStart, uint8_t position, uint16_t points,
                                 ResultCallback done) {
  l::PresenceRequest q;
  q.type = l::kPresenceReportResult;
  q.session = session;
  q.raceStart = raceStart;
  q.position = position;
  q.points = points;
  return Queue(std::move(q), l::kSecretPassword, {}, [done](const l::PresenceAnswer& a) { done(a.result, a.token); });
}

void PresenceClient::RevokeTokens(const std::string& token) {
  if (!SecretFits(token)) return;
  l::PresenceRequest q;
  q.type = l::kPresenceRevokeTokens;
  // The empty callback matters: a request without one fails silently, while this one lets a
  // connection failure reach the error callback.
  Queue(std::move(q), l::kSecretToken, token, [](const l::PresenceAnswer&) {});
}

// Buffers, greeting, challenge and answer keys begin afresh, so nothing from an earlier connection
// is used in this one.
void PresenceClient::Open() {
  in_.clear();
  out_.clear();
  answerKeys_ = std::make_unique<l::PresenceAnswerKeys>();
  greeted_ = false;
  haveChallenge_ = false;
  socket_ = calls_.socket ? calls_.socket(kAfInet, kSockStream, 0) : -1;
  Ipv4Endpoint to{address_, HostToNet16(port_)};
  uint8_t address[kSockAddrSize];
  EndpointToSockAddr(to, address);
  // The connect call is reached only with a socket, an address and a port. A would-block error
  // means it is still under way; the hello will show that it succeeded.
  if (socket_ < 0 || address_ == 0 || port_ == 0 ||
      (calls_.connect(socket_, address, kSockAddrSize) != 0 && calls_.lastError(socket_) != kErrWouldBlock)) {
    // Closed first, so that callbacks run by FailAll find a closed client and what they queue
    // opens a new connection.
    CloseConnection();
    FailAll(l::kGpLoginConnectionFailed);
    return;
  }
  state_ = kConnecting;
  openedMs_ = Now();
}

// Can be called when already closed. It leaves the queue, the request in flight and loggedIn_
// alone: each caller decides what becomes of them.
void PresenceClient::CloseConnection() {
  if (socket_ >= 0 && calls_.closeSocket) calls_.closeSocket(socket_);
  socket_ = -1;
  state_ = kClosed;
  greeted_ = false;
  haveChallenge_ = false;
  if (out_.size()) sodium_memzero(out_.data(), out_.size());
  out_.clear();
  in_.clear();
}

void PresenceClient::Fail(Pending& p, uint16_t code, bool transport) {
  l::PresenceAnswer a;
  a.type = p.request.type;
  a.id = p.request.id;
  a.result = code;
  if (p.done) p.done(a);
  if (transport || p.request.type != l::kPresenceNewUser) Error(code);
}

// Fails the request in flight first, then the queue in order. With three requests of which the
// second has no callback, the first and third are called, with one error between them.
void PresenceClient::FailAll(uint16_t code) {
  // Callbacks may queue more requests: take the list first.
  std::deque<std::unique_ptr<Pending>> failed;
  if (inFlight_) failed.push_back(std::move(inFlight_));
  for (auto& p : queue_) failed.push_back(std::move(p));
  queue_.clear();
  bool told = false;
  for (auto& p : failed) {
    if (!p->done) continue;  // unanswered requests fail quietly
    l::PresenceAnswer a;
    a.type = p->request.type;
    a.id = p->request.id;
    a.result = code;
    p->done(a);
    // One error for one failure of the connection.
    if (!told) Error(code);
    told = true;
  }
}

// Before the hello, everything waiting fails, or Process would connect again on each call to a
// server that does not answer. After it, only the request in flight fails, and the queue goes out
// on a new connection.
void PresenceClient::Lost() {
  const bool wasLoggedIn = loggedIn_;
  const bool greeted = greeted_;
  loggedIn_ = false;
  CloseConnection();
  if (!greeted) {
    FailAll(l::kGpLoginConnectionFailed);
    return;
  }
  std::unique_ptr<Pending> p = std::move(inFlight_);
  if (p && p->done) {
    Fail(*p, l::kGpConnectionClosed, true);
  } else if (wasLoggedIn) {
    Error(l::kGpConnectionClosed);
  }
}

void PresenceClient::ReadSocket() {
  unsigned char buffer[4096];
  // At most 64 reads of 4 KiB, 256 KiB in all, so a steady stream cannot hold up the caller.
  for (int reads = 0; reads < 64 && socket_ >= 0; ++reads) {
    const int got = calls_.recv(socket_, buffer, sizeof buffer, 0);
    if (got == 0) return Lost();
    if (got < 0) {
      if (calls_.lastError(socket_) != kErrWouldBlock) Lost();
      return;
    }
    // A read can end inside a frame or hold several: one and a half frames give one to TakeFrame,
    // and the half stays in in_ for the next read.
    in_.insert(in_.end(), buffer, buffer + got);
    size_t used = 0;
    for (;;) {
      l::FrameView frame;
      const l::FrameStatus status = l::ReadFrame(in_.data() + used, in_.size() - used, &frame);
      if (status == l::kFrameTooLong) return Lost();
      if (status == l::kFrameIncomplete) break;
      used += frame.frameBytes;
      // TakeFrame may close the connection, which empties in_; `used` would then count bytes that
      // are gone.
      const int before = socket_;
      TakeFrame(frame);
      if (socket_ != before || socket_ < 0) return;  // closed by what the frame said
    }
    in_.erase(in_.begin(), in_.begin() + long(used));
  }
}

// Frames that do not read correctly, or that nothing waits for, are ignored and leave the
// connection open.
void PresenceClient::TakeFrame(const l::FrameView& frame) {
  switch (frame.type) {
    case l::kPresenceHello: {
      l::PresenceKey key;
      l::PresenceChallenge challenge;
      // A second hello is ignored, so the key that was checked stays for the whole connection.
      if (greeted_ || !l::ReadPresenceHello(frame, &key, &challenge)) return;
      // Only a negative result refuses the key: a first use (0) goes on like a match (1).
      if ((pinCheck_ ? pinCheck_(host_, key) : pins_.Check(host_, key)) < 0) {
        CloseConnection();
        FailAll(l::kGpLoginServerAuthFailed);
        return;
      }
      serverKey_ = key;
      challenge_ = challenge;
      greeted_ = true;
      haveChallenge_ = true;
      state_ = kReady;
      return;
    }
    case l::kPresenceChallenge:
      if (greeted_ && l::ReadPresenceChallenge(frame, &challenge_)) haveChallenge_ = true;
      return;
    case l::kPresenceNotice: {
      uint16_t code;
      if (!l::ReadPresenceNotice(frame, &code) || code != l::kGpForcedDisconnect) return;
      // Another log-in of the profile: this one is over, and no "closed"
      // follows when the server hangs up.
      loggedIn_ = false;
      CloseConnection();
      // The unanswered request goes back to the front and is sent first on the next connection,
      // sealed anew from the secrets it kept.
      if (inFlight_) queue_.push_front(std::move(inFlight_));
      Error(code);
      return;
    }
    case l::kPresenceAnswer: {
      l::PresenceAnswer a;
      if (!inFlight_ || !l::ReadPresenceAnswer(frame, &a) || a.id != inFlight_->request.id ||
          a.type != inFlight_->request.type)
        return;
      // A token that does not open with this connection's key is no answer.
      if (!a.sealedToken.empty() && !l::OpenPresenceToken(*answerKeys_, a.sealedToken, &a.token)) return;
      std::unique_ptr<Pending> p = std::move(inFlight_);
      // A server whose store or hash queue is behind, or a log-in limit's
      // short wait, says when to ask again without judging the request: it
      // goes again then, rather than failing a player who did nothing wrong.
      if (a.result == l::kGpLoginTooManyAttempts && a.waitSeconds > 0 && a.waitSeconds <= kMostWaitSeconds &&
          p->waits < kMostWaits) {
        // A wait of 3 seconds told at 10000 ms holds the request until 13000. Once kMostWaits are
        // used up, or for a longer wait than kMostWaitSeconds, the refusal goes to the caller.
        ++p->waits;
        p->notBeforeMs = Now() + int64_t(a.waitSeconds) * 1000;
        queue_.push_front(std::move(p));
        return;
      }
      if (p->done) p->done(a);
      // The token is wiped once the callback returns, so a callback that wants it must take a
      // copy.
      sodium_memzero(a.token.data(), a.token.size());
      if (a.result != l::kGpNoError && p->request.type != l::kPresenceNewUser) Error(a.result);
      return;
    }
    case l::kFriendAnswer: {
      l::FriendAnswerFrame a;
      if (!inFlight_ || !inFlight_->isFriend || !l::ReadFriendAnswer(frame, &a) || a.id != inFlight_->request.id ||
          a.type != inFlight_->request.type)
        return;
      // A refusal reaches only this callback; unlike other answers, it does not raise the error
      // callback.
      std::unique_ptr<Pending> p = std::move(inFlight_);
      if (p->friendDone) p->friendDone(a);
      return;
    }
    case l::kFriendPushRequest:
    case l::kFriendPushStatus:
    case l::kFriendPushMessage:
    case l::kFriendPushInvitation: {
      l::FriendPushFrame push;
      if (l::ReadFriendPush(frame, &push)) TakeFriendPush(push);
      return;
    }
    default:
      return;
  }
}

// Requests that expect no answer go out one after another; the first that expects one ends the
// loop until TakeFrame has its answer.
void PresenceClient::SendNext() {
  while (state_ == kReady && !inFlight_ && !queue_.empty()) {
    Pending& next = *queue_.front();
    const bool sealed = !next.secret.empty();
    if (sealed && !haveChallenge_) return;  // the fresh challenge is on its way
    if (next.notBeforeMs > Now()) return;  // the server asked for a wait; order is kept
    if (sealed) {
      next.request.sealed = l::SealPresenceSecret(serverKey_, challenge_, next.kind, next.secret);
      if (!next.newSecret.empty())
        next.request.sealedNew = l::SealPresenceSecret(serverKey_, challenge_, l::kSecretPassword, next.newSecret);
      // One challenge seals one request, the two secrets of a password change together; the next
      // sealed request waits for a new one.
      haveChallenge_ = false;
    }
    // A token in the answer comes sealed to this connection's own key.
    if (l::PresenceRequestHasAnswerKey(next.request.type)) next.request.answerKey = answerKeys_->publicKey;
    // A new log-in brings its own friends.
    if (next.request.type == l::kPresenceConnect || next.request.type == l::kPresenceNewProfile) friends_.clear();
    const std::vector<unsigned char> frame = next.isFriend ? l::WriteFriendRequest(next.friendRequest)
                                                           : l::WritePresenceRequest(next.request);
    out_.insert(out_.end(), frame.begin(), frame.end());
    std::unique_ptr<Pending> p = std::move(queue_.front());
    queue_.pop_front();
    // A request without an answer is finished here, and its secrets are wiped as `p` goes.
    if (p->isFriend || l::PresenceRequestAnswered(p->request.type)) {
      inFlight_ = std::move(p);
      sentMs_ = Now();
    }
  }
}

// Reading comes before SendNext, so a hello, challenge or answer that has just arrived lets the
// next request leave in the same call. An idle client with nothing queued stays closed.
void PresenceClient::Process() {
  if (state_ == kClosed && !queue_.empty()) Open();
  if (state_ == kClosed) return;
  ReadSocket();
  if (state_ == kClosed) return;  // what still waits connects again next time
  const int64_t now = Now();
  // While connecting, the limit covers both the connect and the wait for the hello.
  if ((state_ == kConnecting && now - openedMs_ > kAnswerTimeoutMs) ||
      (inFlight_ && now - sentMs_ > kAnswerTimeoutMs)) {
    CloseConnection();
    loggedIn_ = false;
    FailAll(l::kGpLoginTimeout);
    return;
  }
  SendNext();
  while (!out_.empty() && socket_ >= 0) {
    // A send may take only part: with 100 of 300 bytes gone, 200 stay in out_ for the next turn,
    // or for the next Process when the socket would block.
    const int sent = calls_.send(socket_, out_.data(), int(out_.size()), 0);
    if (sent < 0) {
      if (calls_.lastError(socket_) != kErrWouldBlock) Lost();
      return;
    }
    sodium_memzero(out_.data(), size_t(sent));
    out_.erase(out_.begin(), out_.begin() + sent);
  }
}

// Friends.

int PresenceClient::QueueFriend(l::FriendRequestFrame request,
                                std::function<void(const l::FriendAnswerFrame&)> done) {
  if (!TextFits(request.text, l::kMaxPresenceText)) return l::kGpAddBuddyBadNew;
  l::PresenceRequest q;
  q.type = request.type;
  // A connection failure is turned into a friend answer, so the caller hears of it through the
  // same callback.
  const int queued = Queue(std::move(q), l::kSecretPassword, {}, [done](const l::PresenceAnswer& failed) {
    // Only failures of the connection come this way.
    l::FriendAnswerFrame a;
    a.type = failed.type;
    a.id = failed.id;
    a.result = failed.result;
    if (done) done(a);
  });
  if (queued != 0) return queued;
  // Queue put the entry at the back and chose its id, which the friend frame must carry for the
  // answer to match.
  Pending& p = *queue_.back();
  p.isFriend = true;
  request.id = p.request.id;
  p.friendRequest = std::move(request);
  p.friendDone = done ? std::move(done) : [](const l::FriendAnswerFrame&) {};
  return 0;
}

// The index is a place in friends_, so it changes when an earlier friend is removed or the list is
// cleared by a log-in.
int PresenceClient::GetFriendStatus(int index, FriendStatus* out) const {
  if (index < 0 || size_t(index) >= friends_.size()) return -1;
  *out = friends_[size_t(index)];
  return 0;
}

int PresenceClient::SendFriendRequest(int32_t profile, const std::string& reason, DoneCallback done) {
  // Only friends whose status the server has pushed are known here.
  for (const FriendStatus& f : friends_)
    if (f.profile == profile) return l::kGpAddBuddyAlreadyBuddy;
  l::FriendRequestFrame q{l::kFriendAdd, 0, profile, 0, reason};
  return QueueFriend(std::move(q), [done](const l::FriendAnswerFrame& a) {
    if (done) done(a.result);
  });
}

int PresenceClient::AuthoriseFriend(int32_t profile) {
  return QueueFriend({l::kFriendAuthorise, 0, profile, 0, {}}, nullptr);
}

int PresenceClient::DenyFriend(int32_t profile) { return QueueFriend({l::kFriendDeny, 0, profile, 0, {}}, nullptr); }

// The friend leaves the local list at once, without waiting for an answer; later friends move down
// one index, and a new status push would add the profile again.
int PresenceClient::RemoveFriend(int32_t profile) {
  for (size_t i = 0; i < friends_.size(); ++i)
    if (friends_[i].profile == profile) {
      friends_.erase(friends_.begin() + long(i));
      break;
    }
  return QueueFriend({l::kFriendRemove, 0, profile, 0, {}}, nullptr);
}

int PresenceClient::SendFriendMessage(int32_t profile, const std::string& text) {
  return QueueFriend({l::kFriendMessage, 0, profile, 0, text}, nullptr);
}

int PresenceClient::InvitePlayer(int32_t profile, uint32_t product, const std::string& location) {
  return QueueFriend({l::kFriendInvite, 0, profile, product, location}, nullptr);
}

int PresenceClient::SearchProfile(const std::string& uniqueNick, SearchCallback done) {
  if (!TextFits(uniqueNick, l::kMaxPresenceNick)) return l::kGpAddBuddyBadNew;
  return QueueFriend({l::kFriendSearch, 0, 0, 0, uniqueNick}, [done](const l::FriendAnswerFrame& a) {
    if (done) done(a.result, a.matches);
  });
}

int PresenceClient::GetProfileInfo(int32_t profile, InfoCallback done) {
  return QueueFriend({l::kFriendInfo, 0, profile, 0, {}}, [done](const l::FriendAnswerFrame& a) {
    if (done) done(a.result, a.profile, a.nick, a.uniqueNick);
  });
}

// Status news changes friends_ before the event goes out, so the handler can pass the event's
// index to GetFriendStatus. The other kinds only raise an event.
void PresenceClient::TakeFriendPush(const l::FriendPushFrame& push) {
  FriendEvent e;
  e.profile = push.profile;
  switch (push.type) {
    case l::kFriendPushRequest:
      e.kind = kFriendRequestEvent;
      e.text = push.text;
      break;
    case l::kFriendPushStatus: {
      e.kind = kFriendStatusEvent;
      size_t i = 0;
      while (i < friends_.size() && friends_[i].profile != push.profile) ++i;
      if (i == friends_.size()) {
        // A full list drops news of a new friend, with no event; friends already kept are still
        // updated.
        if (friends_.size() >= kMaxFriendsKept) return;
        friends_.push_back({push.profile, 0, {}, {}});
      }
      friends_[i].status = push.status;
      friends_[i].text = push.text;
      friends_[i].location = push.location;
      e.index = int(i);
      break;
    }
    case l::kFriendPushMessage:
      e.kind = kFriendMessageEvent;
      e.text = push.text;
      break;
    case l::kFriendPushInvitation:
      e.kind = kFriendInvitationEvent;
      e.product = push.product;
      e.location = push.location;
      break;
    default:
      return;
  }
  if (friendEvent_) friendEvent_(e);
}

}  // namespace vv::platform
