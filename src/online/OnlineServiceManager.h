#pragma once

// The online-service manager: the one object through which the game
// reaches the lobby service. It prepares the matchmaking kit (its memory
// region, the send hooks that make the kit's datagrams leave through the
// game's socket, the custom server-key names), does the kit's work once
// per network tick, runs the service availability check the front-end
// scripts start before they offer online play, and keeps the three name
// tables with which sessions describe games to the service. Scripts see
// it as the table `Online`.
//
// Program-wide (RefCounted): the first holder makes it, the last release
// ends it; start-up holds it for the whole run. Tests make their own on a
// context of their own.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/RefCounted.h"
#include "net/NetworkParts.h"
#include "net/transport/TransportServices.h"
#include "online/NameValueTable.h"
#include "online/NatNegotiationKitSdk.h"
#include "platform/matchmaking/MatchmakingKit.h"
#include "script/Lua.h"

namespace vv {

class NetContext;
class PlayersList;
class PresenceFriendsList;
class LockedList;

class OnlineServiceManager : public RefCounted<OnlineServiceManager>, public NetTickPart, public net::NetServiceKit {
 public:
  static constexpr const char* kGameName = "velvane2pc";
  static constexpr const char* kSecretKey = "QbWnRk";
  static constexpr const char* kSettingsTable = "Settings.Online";
  static constexpr const char* kDefaultLobbyHost = "127.0.0.1";
  static constexpr int kMasterHosts = 20;
  static constexpr int kFirstCustomKey = 101;
  static constexpr int kCustomKeys = 24;
  static const char* const kCustomKeyNames[kCustomKeys];

  // The check's states; there is no state 6.
  enum AvailabilityState : int32_t {
    kIdle = 0,
    kLookingUpAvailabilityHost = 1,
    kLookingUpBrowsingMaster = 2,
    kLookingUpNatServer1 = 3,
    kLookingUpNatServer2 = 4,
    kLookingUpQueryReportMaster = 5,
    kChecking = 7,
    kNetworkError = 8,
  };

  // Where the lobby is and how names are looked up (tests inject both).
  struct Setup {
    std::string lobbyHost = kDefaultLobbyHost;
    uint16_t lobbyPort = 27900;
    platform::HostLookup::Resolver resolver = platform::HostLookup::SystemResolver;
    // Milliseconds for the kit's check; null: the steady clock.
    platform::MatchmakingKit::Clock clock;
    // The script state whose `Levels` fills the map table; null: the
    // script host's current one.
    lua_State* scripts = nullptr;
  };
  // "Settings.Online" (LobbyHost, LobbyPort), then "-lobby=HOST[:PORT]".
  static Setup ProgramSetup(NetContext& context);

  OnlineServiceManager(NetContext& context, Setup setup);
  ~OnlineServiceManager() override;
  OnlineServiceManager(const OnlineServiceManager&) = delete;
  OnlineServiceManager& operator=(const OnlineServiceManager&) = delete;

  // The network tick's four steps.
  void Update(int32_t elapsedMs) override;

  // The availability check.
  void StartAvailableCheck();
  void CancelAvailableCheck();
  bool IsAvailableCheckReady();
  bool IsAvailable();
  bool IsTemporarilyUnavailable();
  bool HasNetworkError();
  int32_t AvailabilityState();
  int32_t AvailabilityResult();
  // Whether the lobby lists the game this program hosts: its report was
  // answered and taken (a test's moment from which searches find it).
  bool IsListed();

  // The name tables (program-wide).
  static const char* GameTypeName(int32_t value);
  static const char* GameVariantName(int32_t value);
  static const char* MapName(int32_t value);
  static int32_t MapNumber(const char* name);
  static int32_t GameVariantNumber(const char* name);
  static const NameValueTable& MapTable();

  // The checks that came to an end in this run and how the last ended
  // (its result, or state 8), for the start-up trace.
  struct CheckTally {
    int32_t ended = 0;
    int32_t lastResult = 0;
    bool lastNetworkError = false;
  };
  static CheckTally tally;

  // The table `Online` and the later registrations, in a new script state.
  static void RegisterOnlineScript(lua_State* L);

  // The kit's datagrams that arrived on the game socket.
  void ParseQueryReport(const unsigned char* bytes, size_t length, const platform::Ipv4Endpoint& from) override;
  void ParseNatNegotiation(const unsigned char* bytes, size_t length, const platform::Ipv4Endpoint& from) override;

  // The send hooks as the kit calls them.
  int SendQueryReport(const unsigned char* bytes, int length, const uint8_t address[16]);
  int SendNatNegotiation(int s, const void* bytes, int length, int flags, const void* address, int addressLength);

  platform::MatchmakingKit& Kit() { return *kit_; }
  PlayersList& Players() { return *playersList_; }
  PresenceFriendsList& Friends() { return *friends_; }
  // The live web clients; the tick steps each of them.
  LockedList& HttpClients() { return *httpClients_; }
  // The lobby's web pages, "host:port" (the lobby's base port + 4).
  std::string WebHost() const;
  static std::string DefaultWebHost();
  static constexpr int32_t kHttpClientNodesPerBlock = 32;
  static constexpr int kWebPortOffset = 4;
  const char* MasterAddress() const { return masterAddress_; }
  const char* NatServer1Address() const { return natServer1Address_; }
  const char* NatServer2Address() const { return natServer2Address_; }

 private:
  friend class RefCounted<OnlineServiceManager>;
  static OnlineServiceManager* Create();

  // Starts the look-up of a service's host; state 8 when it cannot start.
  void StartLookup(platform::MatchmakingKit::Service service, int32_t next);
  void AdvanceCheck();
  void AdvanceCheckLocked();
  static void FillNameTables(lua_State* L);
  static void FillMapTable(lua_State* L);

  NetContext& context_;
  std::string lobbyHost_;
  uint16_t lobbyPort_ = 0;
  // Fields in the order they are made.
  int32_t availabilityResult_ = 0;
  int32_t availabilityState_ = kIdle;
  std::unique_ptr<PlayersList> playersList_;
  std::unique_ptr<PresenceFriendsList> friends_;
  std::unique_ptr<LockedList> httpClients_;
  int32_t poolNumber_ = 0;
  int pendingLookup_ = -1;
  char masterAddress_[32] = {};
  char natServer1Address_[16] = {};
  char natServer2Address_[16] = {};

  std::unique_ptr<platform::MatchmakingKit> kit_;
  // What the peer group's NAT coordinator negotiates through.
  std::unique_ptr<NatNegotiationKitSdk> natSdk_;
  // The check is started and cancelled from the scripts and advanced by
  // the tick, which may run on the network thread: one lock serialises
  // them, so a look-up is never polled after it was aborted.
  std::mutex checkLock_;
};

}  // namespace vv
