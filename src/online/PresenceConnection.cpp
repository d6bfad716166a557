/*
 * Drives one login to the presence service through an asynchronous kit. A public call checks the
 * selected account, profile and token, starts a kit request, and the answer arrives later in a
 * callback run from Process, which updates the account list and posts a game message. The current
 * account and profile are indexes into that list, and one recursive lock guards it, so callbacks
 * may re-enter the public methods. The selected account needs a profile before Login can succeed,
 * from a profile fetch or a creation, because the saved store holds none.
 */
#include "online/PresenceConnection.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>

#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/flow/AccountStore.h"
#include "game/flow/GameFlow.h"
#include "net/NetContext.h"
#include "online/OnlineServiceManager.h"
#include "platform/Sockets.h"
#include "platform/matchmaking/PresenceClient.h"

namespace vv {

namespace l = lobby;

namespace {

// Program-wide and not owned: the source has to stay alive for as long as it is set here, since
// RefreshStatus calls into it. Null means no session to describe.
PresenceSessionSource* sessionSource = nullptr;

std::string Lower(std::string text) { return l::PresenceLower(std::move(text)); }

}  // namespace

// Emptying a string only resets its length and leaves the characters in the buffer, so the bytes
// are overwritten first, with a call the optimiser may not drop. Wiping before an assignment
// matters too: assigning may release the old buffer with the secret still in it.
void WipeSecret(std::string& secret) {
  if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
  secret.clear();
}

bool PresenceConnection::Profile::Valid() const {
  return !uniqueNick.empty() && uniqueNick != kUnregistered && uniqueNick != "@expired";
}

std::string PresenceLocation(const PresenceSessionSource* session) {
  std::string text = "velvane2ps2";
  if (!session || !session->SessionExists()) return text;
  const net::NetAddressBlock block = session->NetworkId();
  const net::NetEndpoint& first = block.entries[0];
  // The first entry is written readably, octet by octet and with its port as a plain number; the
  // later ones below use raw numbers instead.
  text += "://" + std::to_string(first.address[0]) + "." + std::to_string(first.address[1]) + "." +
          std::to_string(first.address[2]) + "." + std::to_string(first.address[3]) + ":" + std::to_string(first.port);
  for (int i = 1; i < net::NetAddressBlock::kEntries; ++i) {
    const net::NetEndpoint& e = block.entries[size_t(i)];
    // The address and port as they lie in the block: network order, read
    // as little-endian numbers.
    const uint32_t address = uint32_t(e.address[0]) | uint32_t(e.address[1]) << 8 | uint32_t(e.address[2]) << 16 |
                             uint32_t(e.address[3]) << 24;
    // The first entry with a zero address ends the list, so used entries must lie together at the
    // front. For an entry with octets 1, 2, 3, 4 and port 27900 the address is 1 + 512 + 196608 +
    // 67108864 = 67305985, and the port 0x6CFC swaps to 0xFC6C, giving "/67305985/64620".
    if (address == 0) break;
    const uint16_t port = uint16_t((e.port >> 8) | (e.port << 8));
    text += "/" + std::to_string(address) + "/" + std::to_string(port);
  }
  text += "/" + std::to_string(block.id) + "/" + std::to_string(session->SessionId());
  return text;
}

void PresenceConnection::SetSessionSource(PresenceSessionSource* source) { sessionSource = source; }
PresenceSessionSource* PresenceConnection::SessionSource() { return sessionSource; }

bool PresenceConnection::LoggedInProfile(int32_t* profileId) {
  PresenceConnection* c = Instance();
  if (!c) return false;
  // The flag and the id are read under one lock, so the id belongs to the login that was checked.
  // The output is written only on success; on false the caller's value is untouched.
  std::lock_guard<std::recursive_mutex> hold(c->lock_);
  if (!c->loggedIn_) return false;
  *profileId = c->profileId_;
  return true;
}

// The calls hold the proxy by reference, so it must outlive any client that was given them.
platform::PresenceSocketCalls PresenceProxyCalls(SocketProxy& proxy) {
  platform::PresenceSocketCalls calls;
  calls.socket = [&proxy](int family, int type, int protocol) { return proxy.Socket(family, type, protocol); };
  calls.connect = [&proxy](int s, const void* a, int n) { return proxy.Connect(s, a, n); };
  calls.send = [&proxy](int s, const void* b, int n, int flags) { return proxy.Send(s, b, n, flags); };
  calls.recv = [&proxy](int s, void* b, int n, int flags) { return proxy.Recv(s, b, n, flags); };
  calls.closeSocket = [&proxy](int s) { return proxy.CloseSocket(s); };
  // The last error is kept per socket in the proxy's record. A socket the proxy doesn't know has
  // no record, and reports "not a socket" instead of a stale code.
  calls.lastError = [&proxy](int s) {
    SocketProxy::Record* r = proxy.Find(s);
    return r ? r->lastError.load() : platform::kErrNotSocket;
  };
  return calls;
}

// The server's address is found in one of three ways: a numeric host is used directly, a name goes
// to the manager's kit as a background lookup, and without a manager the name is resolved here,
// blocking. Only the second leaves a lookup for Process to finish.
PresenceConnection* PresenceConnection::Create() {
  NetContext& context = NetContext::Program();
  auto client = std::make_unique<platform::PresenceClient>(PresenceProxyCalls(context.sockets.Proxy()), kKeyPinsPath);
  std::string host = OnlineServiceManager::kDefaultLobbyHost;
  uint16_t base = 27900;
  if (OnlineServiceManager* m = OnlineServiceManager::Instance()) {
    host = m->Kit().LobbyHost();
    base = m->Kit().LobbyPort();
  }
  platform::Ipv4Endpoint at;
  bool hasPort = false;
  const uint16_t port = uint16_t(base + l::kTcpPresence);
  // The lookup below needs the client after its unique_ptr has moved into the connection. The raw
  // pointer stays good because the connection owns both the client and the lookup.
  platform::PresenceClient* server = client.get();
  std::function<bool(bool)> lookup;
  if (platform::ParseIpv4(host.c_str(), &at, &hasPort)) {
    server->SetServer(host, at.address, port);
  } else if (OnlineServiceManager* m = OnlineServiceManager::Instance()) {
    // A name is looked up on the kit's worker: a stalling name server
    // would hold the menus' frame here. Until it answers, the connection's
    // requests wait.
    const int handle = m->Kit().StartLookup(host);
    const auto started = std::chrono::steady_clock::now();
    // Returns false while the answer is pending and true once the server is set, after which it
    // must not be called again. An answer of 0 is pending, a positive one is the address, a
    // negative one a failure, as is a missing manager or a bad handle. Failure, timeout and
    // abandonment all set address 0. The answer is 64 bits wide so that addresses from 0x80000000
    // up still count as positive.
    lookup = [server, host, port, handle, started](bool abandon) {
      OnlineServiceManager* kit = OnlineServiceManager::Instance();
      const int64_t answer = kit && handle > 0 ? kit->Kit().PollLookup(handle) : -1;
      const bool late = std::chrono::steady_clock::now() - started > std::chrono::milliseconds(kLookupTimeoutMs);
      if (answer == 0 && !abandon && !late) return false;
      // Only a lookup still pending is aborted; one that has answered or failed needs no abort.
      if (answer == 0 && kit) kit->Kit().AbortLookup(handle);
      server->SetServer(host, answer > 0 ? uint32_t(answer) : 0, port);
      return true;
    };
  } else {
    server->SetServer(host, platform::ResolveIpv4(host.c_str()), port);
  }
  GameFlow* game = GameFlow::Instance();
  // Stands in when there is no game object. It is static because the connection keeps a bare
  // pointer to its store.
  static AccountStore ownStore;
  auto* connection = new PresenceConnection(std::move(client), game ? &game->accountStore : &ownStore);
  connection->lookup_ = std::move(lookup);
  return connection;
}

PresenceConnection::PresenceConnection(std::unique_ptr<platform::PresenceOperations> service, AccountStore* store,
                                       MessageQueue* messages, std::string storePath)
    : service_(std::move(service)), store_(store), messages_(messages), storePath_(std::move(storePath)) {
  // Failures reach OnError by two routes: a request refused at once returns a non-zero code, which
  // the calling method passes on, and a later failure comes through this callback. That is why the
  // result callbacks below can mostly return silently on a bad result.
  service_->SetErrorCallback([this](int code) { OnError(code); });
}

PresenceConnection::~PresenceConnection() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Settles a pending lookup while the client it points to still exists; the call with true never
  // waits.
  if (lookup_) lookup_(true);
  // Left logged in, the service would show the profile online until the
  // connection drops.
  if (loggedIn_) {
    service_->Disconnect();
    // No later tick will process this connection, so the kit gets its turn to act on the
    // disconnect here.
    service_->Process();
  }
  loggedIn_ = false;
  WipeSecret(password_);
  for (Account& a : accounts_) WipeSecret(a.password);
}

bool PresenceConnection::ReportRaceResult(uint32_t session, uint32_t raceStart, uint8_t position, uint16_t points,
                                          std::function<void(int result)> done) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!loggedIn_) return false;
  // A negative return is the refusal here, whereas the other requests treat any non-zero code as
  // one. Nothing is posted for it: the caller learns it from the false.
  return service_->ReportResult(session, raceStart, position, points, [done](int result, const std::string&) {
    if (done) done(result);
  }) >= 0;
}

void PresenceConnection::Process() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Done ahead of the lookup check, so the location is refreshed even while the server's name is
  // unresolved. The flag is cleared first, so several requests between two ticks cost one refresh.
  if (refreshWanted_) {
    refreshWanted_ = false;
    RefreshStatus();
  }
  if (lookup_) {
    // Until the server is known the kit isn't processed, so no answers or callbacks come either.
    // Once the lookup settles, the same call goes on to process the kit.
    if (!lookup_(false)) return;
    lookup_ = nullptr;
  }
  service_->Process();
}

void PresenceConnection::RequestStatusRefresh() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  refreshWanted_ = true;
}

void PresenceConnection::Post(int32_t id, int32_t data) {
  MessageQueue* queue = messages_ ? messages_ : MessageQueue::Instance();
  // Without a queue the message is dropped; the state changes made by the caller stand.
  if (!queue) return;
  Message m;
  m.id = id;
  m.SetCategory();
  m.player = Message::kCurrentPlayer;
  m.data = MessageData::Int(data);
  queue->Post(m);
}

void PresenceConnection::OnError(int code) {
  Post(EVENT_GAMESPY_ERROR, code);
  lastError_ = code;
  // Only these two codes mean the connection is gone. Others, such as a refused nick, leave the
  // player logged in. The last error stays readable until the next one, as success doesn't reset
  // it.
  if (code == l::kGpForcedDisconnect || code == l::kGpConnectionClosed) loggedIn_ = false;
}

// The index is checked on every use because it can be -1 during a fetch for a new e-mail, or past
// the end after a deletion: index 2 with two accounts left gives null. The pointer goes into the
// vector, so adding or erasing accounts invalidates it.
PresenceConnection::Account* PresenceConnection::Current() {
  return currentAccount_ >= 0 && size_t(currentAccount_) < accounts_.size() ? &accounts_[size_t(currentAccount_)]
                                                                              : nullptr;
}

const PresenceConnection::Account* PresenceConnection::CurrentAccount() const {
  return const_cast<PresenceConnection*>(this)->Current();
}

PresenceConnection::Profile* PresenceConnection::CurrentProfileMutable() {
  Account* a = Current();
  return a && currentProfile_ >= 0 && size_t(currentProfile_) < a->profiles.size()
             ? &a->profiles[size_t(currentProfile_)]
             : nullptr;
}

const PresenceConnection::Profile* PresenceConnection::CurrentProfile() const {
  return const_cast<PresenceConnection*>(this)->CurrentProfileMutable();
}

void PresenceConnection::LoadAccountData() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Clearing the list would free the token strings with their bytes intact, so they are wiped
  // first.
  for (Account& a : accounts_) WipeSecret(a.password);
  accounts_.clear();
  store_->Load(storePath_.c_str());
  // The count comes from the loaded store, so it is clamped to the four places before it is used
  // as an index.
  const int count = std::min<int>(store_->count, kStoredAccounts);
  for (int i = 0; i < count; ++i) {
    Account a;
    a.email = store_->Email(i);
    a.storePassword = store_->storePassword[i] ? 1 : 0;
    if (a.storePassword) a.password = store_->Password(i);
    accounts_.push_back(std::move(a));
  }
}

void PresenceConnection::SaveAccountData() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The store has four places; slots past the count keep their bytes.
  const int count = std::min<int>(int(accounts_.size()), kStoredAccounts);
  store_->count = uint8_t(count);
  for (int i = 0; i < count; ++i) {
    const Account& a = accounts_[size_t(i)];
    store_->SetEmail(i, a.email);
    // An account that doesn't keep its token gets an empty one written, which replaces whatever
    // the slot held.
    store_->SetPassword(i, a.storePassword ? a.password : std::string());
    store_->storePassword[i] = a.storePassword ? 1 : 0;
  }
  store_->Save(storePath_.c_str());
}

void PresenceConnection::TakeToken(const std::string& token) {
  // An answer without a token leaves the one in use valid, so it must not be wiped.
  if (token.empty()) return;
  WipeSecret(password_);
  password_ = token;
  if (Account* a = Current(); a && a->storePassword) {
    WipeSecret(a->password);
    a->password = token;
    SaveAccountData();
  }
}

void PresenceConnection::Login() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const Account* a = Current();
  const Profile* p = CurrentProfileMutable();
  if (!a || !p) return OnError(l::kGpLoginBadProfile);
  // A token stored with the account takes precedence over the one in use. The comparison avoids
  // wiping and copying when they already match.
  if (!a->password.empty() && a->password != password_) {
    WipeSecret(password_);
    password_ = a->password;  // the stored token
  }
  if (password_.empty()) return OnError(l::kGpLoginBadPassword);
  const int rc = service_->Connect(p->nick, a->email, l::kSecretToken, password_, false,
                                   [this](int result, int32_t profileId, const std::string&) {
                                     if (result != 0) return;  // the error callback reports
                                     if (Account* now = Current(); now && now->storePassword && now->password != password_) {
                                       WipeSecret(now->password);
                                       now->password = password_;
                                     }
                                     // Set before RefreshStatus, which sends a status only when
                                     // logged in; the other way round the first status would be
                                     // lost.
                                     loggedIn_ = true;
                                     profileId_ = profileId;
                                     RefreshStatus();
                                     service_->SetInvitableProducts({1});
                                     Post(EVENT_GAMESPY_CONNECTED);
                                   });
  if (rc != 0) OnError(rc);
}

void PresenceConnection::SetCurrentAccount(int32_t index) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Selecting the same account again keeps the token, so it needs no new password.
  if (index != currentAccount_) WipeSecret(password_);
  currentAccount_ = index;
}

void PresenceConnection::Logout() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  service_->Disconnect();
  // The token in use is kept, so Login can follow without a typed password. The profile id stays
  // too, but LoggedInProfile refuses it while this flag is false.
  loggedIn_ = false;
  controllerId_ = 0;
}

void PresenceConnection::ChangeAccountPassword(const std::string& currentPassword, const std::string& newPassword) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const int rc = service_->SetPassword(currentPassword, newPassword, true, [this](int result, const std::string& token) {
    // The old tokens went with the old password: the new one takes their
    // place, stored where the account keeps one. The menus hear that it
    // went through as an error event without error (failures come through
    // the error callback).
    if (result != 0) return;
    TakeToken(token);
    Post(EVENT_GAMESPY_ERROR, l::kGpNoError);
  });
  if (rc != 0) OnError(rc);
}

void PresenceConnection::CreateAccount(const std::string& email, const std::string& nick, const std::string& password,
                                       bool storePassword) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The list has no room for another account: nothing is asked.
  if (accounts_.size() >= size_t(kMaxAccounts)) return OnError(l::kGpNewUserBadNick);
  const int rc = service_->NewUser(nick, email, password, true,
                                   [this](int result, int32_t, const std::string& token) {
                                     // Three different refusals reach the menus as one code.
                                     if (result == l::kGpNewUserBadNick || result == l::kGpNewUserNickTaken ||
                                         result == l::kGpNewUserEmailTaken)
                                       return Post(EVENT_GAMESPY_ERROR, l::kGpNewUserBadNick);
                                     // The room is checked again because a profile fetch answered
                                     // in the meantime may have added an account.
                                     if (result != 0 || accounts_.size() >= size_t(kMaxAccounts)) return;
                                     WipeSecret(password_);
                                     password_ = token;
                                     Account a;
                                     a.email = pendingEmail_;
                                     a.storePassword = pendingStorePassword_;
                                     if (a.storePassword) a.password = token;
                                     // The nick serves as the unique nick as well, so an ordinary
                                     // name makes the profile valid at once, with no separate
                                     // registration.
                                     a.profiles.push_back({pendingNick_, pendingNick_});
                                     accounts_.push_back(std::move(a));
                                     SaveAccountData();
                                     currentAccount_ = int32_t(accounts_.size()) - 1;
                                     currentProfile_ = 0;
                                     Post(EVENT_GAMESPY_USER_CREATED, 0);
                                   });
  // A request the kit refuses outright is reported as its code.
  if (rc != 0) return OnError(rc);
  // Kept for the callback, which runs in a later Process. Filling them after the refusal check
  // means a refused request doesn't disturb the earlier values.
  pendingEmail_ = email;
  pendingNick_ = nick;
  pendingStorePassword_ = storePassword ? 1 : 0;
}

void PresenceConnection::CheckAccount(const std::string& email) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const int rc = service_->CheckEmail(email, [this](int result, bool found) {
    // An unknown e-mail is a normal answer with data 0, not an error.
    if (result == 0) Post(EVENT_GAMESPY_EMAIL_CHECKED, found ? 1 : 0);
  });
  if (rc != 0) OnError(rc);
}

void PresenceConnection::AskNicks(const std::string& email, l::PresenceSecretKind kind, const std::string& secret) {
  const int rc = service_->UserNicks(
      email, kind, secret, kind == l::kSecretPassword,
      [this](int result, const std::vector<l::PresenceNickPair>& nicks, const std::string& token) {
        if (result != 0) return;
        // A successful answer without any nick is reported as a bad password, and neither the list
        // nor the token changes.
        if (nicks.empty()) return Post(EVENT_GAMESPY_ERROR, l::kGpLoginBadPassword);
        // Merge has to come before TakeToken: for a new e-mail it creates the account and makes it
        // current, and TakeToken looks at the current account to decide whether to store the
        // token.
        Merge(nicks);
        TakeToken(token);
        Post(EVENT_GAMESPY_NICKS_RECEIVED);
      });
  if (rc != 0) OnError(rc);
}

void PresenceConnection::GetAccountProfiles() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const Account* a = Current();
  if (!a) return OnError(l::kGpLoginBadEmail);
  // The stored token, when the account keeps one; else the one in use.
  if (!a->password.empty() && a->password != password_) {
    WipeSecret(password_);
    password_ = a->password;
  }
  if (password_.empty()) return OnError(l::kGpLoginBadPassword);
  AskNicks(a->email, l::kSecretToken, password_);
}

void PresenceConnection::GetAccountProfiles(const std::string& password) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const Account* a = Current();
  if (!a) return OnError(l::kGpLoginBadEmail);
  AskNicks(a->email, l::kSecretPassword, password);
}

void PresenceConnection::GetAccountProfiles(const std::string& email, const std::string& password) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Marks that no account exists yet for this e-mail. Merge sees the -1 and adds one when the
  // answer arrives, so a failed fetch leaves no empty account behind.
  currentAccount_ = -1;
  pendingEmail_ = email;
  AskNicks(email, l::kSecretPassword, password);
}

// Replaces the current account's profiles with the fetched ones, first adding the account when the
// index is -1. With no room for it, the index stays -1 and nothing is merged.
void PresenceConnection::Merge(const std::vector<l::PresenceNickPair>& nicks) {
  if (currentAccount_ == -1) {
    if (accounts_.size() >= size_t(kMaxAccounts)) return;
    Account a;
    a.email = pendingEmail_;
    accounts_.push_back(std::move(a));
    SaveAccountData();
    currentAccount_ = int32_t(accounts_.size()) - 1;
  }
  Account* a = Current();
  if (!a) return;
  a->profiles.clear();
  // The first pass takes valid profiles, the second the rest, each in the order received. Unique
  // nicks "@unregistered", "ace", "@expired", "bee" end up as "ace", "bee", "@unregistered",
  // "@expired". The cap therefore drops invalid ones first: of 14 valid and 5 invalid, two invalid
  // ones still fit.
  for (int pass = 0; pass < 2; ++pass)
    for (const l::PresenceNickPair& n : nicks) {
      Profile p{n.nick, n.uniqueNick};
      if (p.Valid() != (pass == 0)) continue;
      if (a->profiles.size() >= size_t(kMaxProfiles)) return;
      a->profiles.push_back(std::move(p));
    }
}

void PresenceConnection::CreateProfile(const std::string& nick) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  pendingNick_ = nick;
  const int rc = service_->NewProfile(nick, [this](int result, int32_t, const std::string&) {
    Account* a = Current();
    if (result != 0 || !a) return;
    // A full list gives up its last entry, where Merge puts the invalid profiles. This must
    // precede the search, as removing an element would invalidate the iterator found.
    if (a->profiles.size() >= size_t(kMaxProfiles)) a->profiles.pop_back();
    auto at = std::find_if(a->profiles.begin(), a->profiles.end(), [](const Profile& p) { return !p.Valid(); });
    // The new profile goes in front of the first invalid one and becomes current, so registering
    // its unique nick next extends the valid group. With two valid and one invalid it lands at
    // index 2. The iterator is reassigned because inserting may move the whole vector.
    at = a->profiles.insert(at, Profile{pendingNick_, kUnregistered});
    currentProfile_ = int32_t(at - a->profiles.begin());
    Post(EVENT_GAMESPY_PROFILE_CREATED);
  });
  if (rc != 0) OnError(rc);
}

void PresenceConnection::RegisterUniqueNick(const std::string& nick) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  pendingNick_ = nick;
  const int rc = service_->RegisterUniqueNick(nick, [this](int result, const std::string&) {
    Profile* p = CurrentProfileMutable();
    if (result != 0 || !p) return;
    // The list shows the new unique nick only once the service has accepted it; until then the
    // profile keeps its old one.
    p->uniqueNick = pendingNick_;
    Post(EVENT_GAMESPY_UNIQUENICK_REGISTERED);
  });
  if (rc != 0) OnError(rc);
}

void PresenceConnection::DeleteAccount() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const size_t at = currentAccount_ <= 0 ? 0 : size_t(currentAccount_);
  if (at >= accounts_.size()) return;
  // Erasing moves the later accounts down over this one, so the token is wiped while it can still
  // be reached. The index isn't changed: after removing 1 of three accounts, it names the former
  // third.
  WipeSecret(accounts_[at].password);
  accounts_.erase(accounts_.begin() + long(at));
  SaveAccountData();
}

void PresenceConnection::DeleteProfile() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Account* a = Current();
  if (!a) return;
  const size_t at = currentProfile_ <= 0 ? 0 : size_t(currentProfile_);
  // No save is needed, since the store holds e-mails and tokens but no profiles.
  if (at < a->profiles.size()) a->profiles.erase(a->profiles.begin() + long(at));
  loggedIn_ = false;
}

// Matches either name of a profile, with both sides lowered by the same function, and returns the
// first match. -1 covers both no match and no current account.
int PresenceConnection::FindProfile(const std::string& name) const {
  const Account* a = CurrentAccount();
  if (!a) return -1;
  const std::string key = Lower(name);
  for (size_t i = 0; i < a->profiles.size(); ++i)
    if (Lower(a->profiles[i].uniqueNick) == key || Lower(a->profiles[i].nick) == key) return int(i);
  return -1;
}

int PresenceConnection::CountValidProfiles() const {
  const Account* a = CurrentAccount();
  if (!a) return 0;
  return int(std::count_if(a->profiles.begin(), a->profiles.end(), [](const Profile& p) { return p.Valid(); }));
}

void PresenceConnection::RefreshStatus() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const PresenceSessionSource* session = sessionSource;
  // A session without a connected host still counts as online, though its location is already
  // given in full. The location is stored even when logged out, so readers of Location get it
  // regardless.
  const bool playing = session && session->SessionExists() && session->HostConnected();
  location_ = PresenceLocation(session);
  // Only a logged-in connection has a status to show.
  if (loggedIn_)
    service_->SetStatus(uint32_t(playing ? kStatusPlaying : kStatusOnline), playing ? kPlayingText : kOnlineText,
                        location_);
}

void PresenceConnection::SetStorePassword(bool store) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Account* a = Current();
  if (!a) return;
  // Set before any token arrives, because TakeToken stores one only for an account with this flag.
  // The token asked for below comes in a later Process, and TakeToken then saves again.
  a->storePassword = store ? 1 : 0;
  if (store) {
    if (!password_.empty()) {
      a->password = password_;
    } else if (loggedIn_) {
      // No token in hand: the logged-in connection asks for one.
      service_->IssueToken([this](int result, const std::string& token) {
        if (result == 0) TakeToken(token);
      });
    }
  } else if (!a->password.empty() || !password_.empty()) {
    // No longer kept: the slot is wiped and the account's tokens end.
    service_->RevokeTokens(a->password.empty() ? password_ : a->password);
    WipeSecret(a->password);
    WipeSecret(password_);
  }
  SaveAccountData();
}

}  // namespace vv
