#pragma once

// The player's link to the service's presence: service accounts and their
// profiles, log-in with one profile, and a status with a location from
// which friends can join. The account list is kept in the game object's
// account store and, between runs, in "Savegame/accounts.dat". Scripts
// drive it through the table `OnlinePresence`; the online-service manager
// lets the kit process it every network tick, inside which the callbacks
// below run and post their game messages (7008-7014).
//
// No password is kept: a typed one is sent once, sealed, and wiped; the
// service answers with a login token, which stands in the password's
// place here and in the store's password slot (when the account keeps
// one). Changing the password, or no longer keeping it, ends the tokens.
//
// Program-wide (RefCounted): the scripts' CreateOnlinePresence makes it,
// DeleteOnlinePresence's last release ends it. Tests make their own.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/RefCounted.h"
#include "net/transport/NetAddressBlock.h"
#include "platform/matchmaking/PresenceClient.h"
#include "platform/matchmaking/PresenceOperations.h"

namespace vv {

class MessageQueue;
class SocketProxy;
struct AccountStore;

// The presence client's socket calls through the socket proxy, as all of
// the kit's traffic goes.
platform::PresenceSocketCalls PresenceProxyCalls(SocketProxy& proxy);

// What the status needs of this machine's session; the network's session
// implements it (a stand-in does until then).
class PresenceSessionSource {
 public:
  virtual ~PresenceSessionSource() = default;
  virtual bool SessionExists() const = 0;
  virtual bool HostConnected() const = 0;
  virtual net::NetAddressBlock NetworkId() const = 0;
  virtual int32_t SessionId() const = 0;
};

// The location text: "velvane2ps2" alone outside a session; in one, the
// first entry of the session's address block as "://A.B.C.D:PORT", each
// later entry in use as "/" + its address's 32-bit value + "/" + its port's
// 16-bit value (both as they lie in memory, network order read
// little-endian), then "/" + the machine id + "/" + the session id.
std::string PresenceLocation(const PresenceSessionSource* session);

class PresenceConnection : public RefCounted<PresenceConnection> {
 public:
  static constexpr int kMaxAccounts = 8;
  static constexpr int kMaxProfiles = 16;
  static constexpr int kStoredAccounts = 4;
  static constexpr int32_t kStatusOnline = 1;
  static constexpr int32_t kStatusPlaying = 2;
  static constexpr const char* kOnlineText = "Online (Velvane 2 PS2)";
  static constexpr const char* kPlayingText = "Playing (Velvane 2 PS2)";
  static constexpr const char* kUnregistered = "@unregistered";
  static constexpr const char* kKeyPinsPath = "Savegame/lobby_keys";

  struct Profile {
    std::string nick;
    std::string uniqueNick;
    // Valid: a unique nick that is none of "@unregistered", "@expired"
    // and the empty text.
    bool Valid() const;
  };
  struct Account {
    std::string email;
    std::string password;  // the login token, kept only when storePassword is set
    std::vector<Profile> profiles;
    int32_t storePassword = 0;
  };

  // `store` and `messages` null: the game object's store and the game's
  // queue. The file is the store's place between runs.
  PresenceConnection(std::unique_ptr<platform::PresenceOperations> service, AccountStore* store,
                     MessageQueue* messages = nullptr, std::string storePath = "Savegame/accounts.dat");
  // Logs out first when logged in.
  ~PresenceConnection();
  PresenceConnection(const PresenceConnection&) = delete;
  PresenceConnection& operator=(const PresenceConnection&) = delete;

  // The session the status describes (null: none); program-wide.
  static void SetSessionSource(PresenceSessionSource* source);
  static PresenceSessionSource* SessionSource();
  // The logged-in profile's id, which the join request carries as the
  // user id; false while no connection is logged in.
  static bool LoggedInProfile(int32_t* profileId);

  // The kit's work, inside which the callbacks run.
  void Process();

  void LoadAccountData();
  void SaveAccountData();
  void Login();
  void Logout();
  void ChangeAccountPassword(const std::string& currentPassword, const std::string& newPassword);
  void CreateAccount(const std::string& email, const std::string& nick, const std::string& password,
                     bool storePassword);
  void CheckAccount(const std::string& email);
  // Without an e-mail: the current account's; without a password: its
  // stored token.
  void GetAccountProfiles();
  void GetAccountProfiles(const std::string& password);
  void GetAccountProfiles(const std::string& email, const std::string& password);
  void CreateProfile(const std::string& nick);
  void RegisterUniqueNick(const std::string& nick);
  void DeleteAccount();
  void DeleteProfile();
  int FindProfile(const std::string& name) const;
  int CountValidProfiles() const;
  void RefreshStatus();
  // A refresh at the next Process: what an online session asks for, at
  // moments when it may still look like the current session.
  void RequestStatusRefresh();
  void SetStorePassword(bool store);
  // Reports the logged-in profile's race result for the ladder; false when
  // not logged in or the report cannot go. done gets the lobby's result
  // (0, or 4353 for a race reported already).
  bool ReportRaceResult(uint32_t session, uint32_t raceStart, uint8_t position, uint16_t points,
                        std::function<void(int result)> done);

  // Script reads and sets.
  bool LoggedIn() const { return loggedIn_; }
  int32_t ProfileId() const { return profileId_; }
  int32_t LastError() const { return lastError_; }
  int32_t ControllerId() const { return controllerId_; }
  void SetControllerId(int32_t id) { controllerId_ = id; }
  // Another account: the token in use was the other account's.
  void SetCurrentAccount(int32_t index);
  void SetCurrentProfile(int32_t index) { currentProfile_ = index; }
  int32_t CurrentAccountIndex() const { return currentAccount_; }
  int32_t CurrentProfileIndex() const { return currentProfile_; }
  const std::vector<Account>& Accounts() const { return accounts_; }
  // Null when the index names none.
  const Account* CurrentAccount() const;
  const Profile* CurrentProfile() const;
  const std::string& Location() const { return location_; }
  // Whether the secret in use is a token (false: none, or typed).
  bool HoldsToken() const { return !password_.empty(); }

  std::recursive_mutex& Lock() { return lock_; }
  // The kit's client, for the friends list (under Lock), and the queue
  // its messages go to (null: the game's).
  platform::PresenceOperations& Service() { return *service_; }
  MessageQueue* Messages() const { return messages_; }

 private:
  friend class RefCounted<PresenceConnection>;
  static PresenceConnection* Create();

  Account* Current();
  Profile* CurrentProfileMutable();
  void Post(int32_t id, int32_t data = 0);
  void OnError(int code);
  void TakeToken(const std::string& token);
  void AskNicks(const std::string& email, lobby::PresenceSecretKind kind, const std::string& secret);
  void Merge(const std::vector<lobby::PresenceNickPair>& nicks);

  std::unique_ptr<platform::PresenceOperations> service_;
  AccountStore* store_;
  MessageQueue* messages_;
  std::string storePath_;
  std::recursive_mutex lock_;

  // Fields in the order the presence model has them.
  int32_t lastError_ = 0;
  int32_t currentAccount_ = 0;
  int32_t currentProfile_ = 0;
  std::string pendingEmail_;
  std::string pendingNick_;
  std::string password_;  // the login token in use; never a typed password
  int32_t pendingStorePassword_ = 0;
  bool loggedIn_ = false;
  int32_t profileId_ = 0;
  int32_t controllerId_ = 0;
  std::string location_;
  std::vector<Account> accounts_;
  bool refreshWanted_ = false;
};

// Wipes a secret's bytes, then empties it.
void WipeSecret(std::string& secret);

}  // namespace vv
