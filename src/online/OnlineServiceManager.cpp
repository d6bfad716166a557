/*
 * Owns the matchmaking kit and connects it to the program's sockets, peer group, friends list and
 * scripts. Update drives it: it attaches the kit to the peer group, delivers packets, and moves
 * the presence connection, availability check and web clients one step on. The check looks up five
 * service hosts in turn before asking whether the service is available; its state and result are
 * guarded by checkLock_. The kit's outgoing packets return through the two send hooks. Teardown
 * order matters because these parts hold pointers to one another.
 */
#include "online/OnlineServiceManager.h"

#include <cmath>
#include <cstring>

#include "core/PropertyDb.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"
#include "online/OnlinePresence.h"
#include "online/PresenceConnection.h"
#include "online/HttpClient.h"
#include "online/LockedList.h"
#include "online/MultiplayerProfile.h"
#include "online/OnlineStatisticsList.h"
#include "net/peer/Session.h"
#include "online/FriendsList.h"
#include "online/PlayersList.h"
#include "online/PresenceFriendsList.h"
#include "platform/Sockets.h"
#include "script/ScriptHost.h"

namespace vv {

namespace p = platform;
using Mk = p::MatchmakingKit;

// The position is part of the key's number: the constructor registers entry i as kFirstCustomKey +
// i, so "car_type", the fifth, gets kFirstCustomKey + 4. Inserting or reordering names renumbers
// those after them.
const char* const OnlineServiceManager::kCustomKeyNames[kCustomKeys] = {
    "hostkey",        "tournament_type",    "next_race_type",   "laps_or_timelimit",  "car_type",
    "car_class",      "races_p",            "derbies_p",        "stunts_p",           "normal_race_p",
    "pong_race_p",    "wreck_derby_p",      "survivor_derby_p", "frag_derby_p",       "tag_p",
    "upgrades",       "nitro_regeneration", "damage_level",     "derby_damage_level", "num_races",
    "num_derbies",    "num_stunts",         "match_name",       "datachecksum"};

// Static, so the count of ended checks carries over from one manager to the next.
OnlineServiceManager::CheckTally OnlineServiceManager::tally;

namespace {

// The three program-wide tables, kept to the program's end.
NameValueTable& GameTypes() {
  // Made on first use and shared by the static lookups, which therefore work without a manager.
  static NameValueTable table;
  return table;
}
NameValueTable& GameVariants() {
  static NameValueTable table;
  return table;
}
NameValueTable& Maps() {
  static NameValueTable table;
  return table;
}
// `Levels` was not defined when the tables were filled: the next script
// registration fills the map table.
bool mapsPending = false;

// The kit's socket calls: the socket proxy's, so that all of its traffic
// runs on the network thread; buffer sizes and shutdown always fail.
p::KitSocketCalls ProxyCalls(SocketProxy& proxy) {
  // The callbacks hold a reference to the proxy, so it must outlive every call the kit makes
  // through them.
  p::KitSocketCalls calls;
  calls.socket = [&proxy](int family, int type, int protocol) { return proxy.Socket(family, type, protocol); };
  calls.closeSocket = [&proxy](int s) { return proxy.CloseSocket(s); };
  calls.sendTo = [&proxy](int s, const void* b, int n, int flags, const void* a, int al) {
    return proxy.SendTo(s, b, n, flags, a, al);
  };
  calls.recvFrom = [&proxy](int s, void* b, int n, int flags, void* a, int* al) {
    return proxy.RecvFrom(s, b, n, flags, a, al);
  };
  calls.setBufferSize = [](int, int, int, const void*, int) { return SocketProxy::Unsupported(); };
  calls.shutdown = [](int, int) { return SocketProxy::Unsupported(); };
  calls.connect = [&proxy](int s, const void* a, int al) { return proxy.Connect(s, a, al); };
  calls.send = [&proxy](int s, const void* b, int n, int flags) { return proxy.Send(s, b, n, flags); };
  calls.recv = [&proxy](int s, void* b, int n, int flags) { return proxy.Recv(s, b, n, flags); };
  calls.lastError = [&proxy](int s) {
    // The pending error is read as a socket option into a four-byte int. If that read itself
    // fails, the socket is reported as not a socket.
    int error = 0, length = 4;
    return proxy.GetSockOpt(s, p::kSolSocket, p::kSoError, &error, &length) == 0 ? error : p::kErrNotSocket;
  };
  return calls;
}

}  // namespace

// Sources are applied from weakest to strongest: the Setup defaults, the settings table, then the
// command line. A value that is refused leaves the weaker one in place.
OnlineServiceManager::Setup OnlineServiceManager::ProgramSetup(NetContext& context) {
  Setup setup;
  if (PropertyDb* db = GetPropertyDb(); db && db->HasTable(kSettingsTable)) {
    PropertyDb* table = db->GetTable(kSettingsTable);
    if (table->HasProperty("LobbyHost")) {
      const char* host = table->GetString("LobbyHost");
      if (host && *host) setup.lobbyHost = host;
    }
    if (table->HasProperty("LobbyPort")) {
      const int32_t port = table->GetInt("LobbyPort");
      // The highest port taken is 65531, so that adding up to 4 still gives a valid port.
      if (port > 0 && port <= 65535 - 4) setup.lobbyPort = uint16_t(port);
    }
  }
  // "-lobby=HOST[:PORT]"; a port that leaves no room for the service's
  // four neighbours is refused with the rest of the option.
  if (const char* lobby = context.Option("-lobby"); lobby && *lobby) {
    std::string host = lobby;
    bool good = true;
    // The last colon splits the option: "example:7000" gives host "example" and port 7000. ":7000"
    // has no host, "example:" no digits and "example:70x" trailing text, so all three are refused
    // whole. Without a colon only the host changes and the port keeps its earlier value.
    if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
      char* end = nullptr;
      const long port = std::strtol(host.c_str() + colon + 1, &end, 10);
      good = colon > 0 && end && *end == 0 && port > 0 && port <= 65535 - 4;
      if (good) setup.lobbyPort = uint16_t(port);
      host.resize(colon);
    }
    if (good) setup.lobbyHost = host;
  }
  return setup;
}

OnlineServiceManager* OnlineServiceManager::Create() {
  NetContext& context = NetContext::Program();
  return new OnlineServiceManager(context, ProgramSetup(context));
}

OnlineServiceManager::OnlineServiceManager(NetContext& context, Setup setup) : context_(context) {
  // The kit comes first because the NAT adapter made below keeps a reference to it. The resolver
  // and clock are moved out of setup; the host and port are still read from it afterwards.
  kit_ = std::make_unique<Mk>(ProxyCalls(context.sockets.Proxy()), std::move(setup.resolver),
                              std::move(setup.clock));
  kit_->SetLobby(setup.lobbyHost, setup.lobbyPort);
  natSdk_ = std::make_unique<NatNegotiationKitSdk>(*kit_);
  lobbyHost_ = setup.lobbyHost;
  lobbyPort_ = setup.lobbyPort;
  // Made in this order; deletion undoes it in its own order.
  playersList_ = std::make_unique<PlayersList>();
  playersList_->SetProgram();
  {
    // Every session made from now on reads its kicked players here.
    net::SessionServices services = net::Session::DefaultServices();
    // One field of a copy is changed and the whole is set again, so the other default services are
    // kept.
    services.playersList = playersList_.get();
    net::Session::SetDefaultServices(services);
  }
  // The pool uses memory that belongs to the context, so the block has to last until the
  // destructor destroys the pool.
  poolNumber_ = kit_->CreatePool(0, "Default Pool", context.pools.OnlineBlock(), NetworkPools::kOnlineBlockSize);
  // ForEach holds the list's lock while a client works, and that lock is not recursive: a client
  // must not join or leave this list from inside Work.
  httpClients_ = std::make_unique<LockedList>(kHttpClientNodesPerBlock);
  // Both hooks capture this, so the kit must not send through them once the manager is gone.
  kit_->SetQueryReportHook(
      [this](const unsigned char* b, int n, const uint8_t address[16]) { return SendQueryReport(b, n, address); });
  kit_->SetNatSendHook([this](int s, const void* b, int n, int flags, const void* a, int al) {
    return SendNatNegotiation(s, b, n, flags, a, al);
  });
  context.sockets.Startup();
  availabilityState_ = kIdle;
  availabilityResult_ = 0;
  for (int i = 0; i < kCustomKeys; ++i) kit_->RegisterKeyName(kFirstCustomKey + i, kCustomKeyNames[i]);
  lua_State* L = setup.scripts;
  // The state may still be null after this; FillNameTables then leaves the map table for a later
  // script registration.
  if (!L)
    if (ScriptHost* host = ScriptHost::Instance()) L = host->State();
  FillNameTables(L);
  friends_.reset();
  friends_ = std::make_unique<PresenceFriendsList>();
  // Published last, so whoever reads the context finds a fully built manager.
  context.onlineServices = this;
}

OnlineServiceManager::~OnlineServiceManager() {
  // Cleared only if it still names this manager, so that a successor's entry would survive.
  if (context_.onlineServices == this) context_.onlineServices = nullptr;
  // Update gave the group pointers to this object and to natSdk_; they are withdrawn before either
  // is destroyed.
  if (net::PeerGroup* group = net::PeerGroup::Of(context_)) {
    group->Transport().SetServiceKit(nullptr);
    group->NatCoordinator().SetSdk(nullptr);
  }
  {
    std::lock_guard<std::mutex> hold(checkLock_);
    if (pendingLookup_ > 0) kit_->AbortLookup(pendingLookup_);
    pendingLookup_ = -1;
    // The check's socket goes while the proxy still knows it: once the
    // socket layer stops, its number may already belong to someone else.
    kit_->CancelAvailabilityCheck();
  }
  friends_.reset();
  context_.sockets.Shutdown();
  httpClients_.reset();
  kit_->ReleaseCommonState();
  kit_->ShutdownNatNegotiation();
  kit_->DestroyPool(poolNumber_);
  {
    net::SessionServices services = net::Session::DefaultServices();
    // Sessions made later would otherwise be given a pointer to the list destroyed below. A list
    // set by someone else is left alone.
    if (services.playersList == playersList_.get()) services.playersList = nullptr;
    net::Session::SetDefaultServices(services);
  }
  playersList_.reset();
}

void OnlineServiceManager::FillNameTables(lua_State* L) {
  NameValueTable& types = GameTypes();
  types.Clear();
  types.Add(0, "race");
  types.Add(1, "derby");
  types.Add(2, "stunt");
  types.Add(-1, "mixed");
  NameValueTable& variants = GameVariants();
  variants.Clear();
  static const char* const kVariants[] = {"normal_race", "pong_race", "wrecking_derby", "survivor_derby",
                                          "frag_derby",  "tag",       "stunt"};
  // The array position is the variant's number: "normal_race" is 0 and "tag" is 5.
  for (int i = 0; i < 7; ++i) variants.Add(i, kVariants[i]);

  FillMapTable(L);
}

void OnlineServiceManager::FillMapTable(lua_State* L) {
  NameValueTable& maps = Maps();
  // Emptied before the state is examined, so a postponed fill leaves no maps from an earlier
  // script state.
  maps.Clear();
  if (!L) {
    mapsPending = true;
    return;
  }
  lua_getglobal(L, "Levels");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    mapsPending = true;
    return;
  }
  mapsPending = false;
  // A nil key starts the traversal. Each round must leave just the key on the stack for lua_next,
  // which pops it at the end, so the last lua_pop removes Levels itself.
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    // Stack: Levels, key, field.
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, "Name");
      // A number is no name here, though Lua would turn it into text.
      if (lua_type(L, -1) == LUA_TSTRING) {
        std::string name = lua_tostring(L, -1);
        for (char& c : name)
          if (c == ' ') c = '_';
        // With Name on top the key is at -3. lua_tonumber leaves it unchanged, as lua_next
        // requires. A field at key 3 named "Dry Lake" is added as 3, "Dry_Lake".
        const double key = lua_tonumber(L, -3);
        // A key beyond an integer's range has no map number.
        if (std::isfinite(key) && std::fabs(key) < 2147483647.0) maps.Add(int32_t(std::lround(key)), name);
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

// The pointers these name lookups return can point into the tables and may dangle once a table is
// refilled.
const char* OnlineServiceManager::GameTypeName(int32_t value) { return GameTypes().Name(value); }
const char* OnlineServiceManager::GameVariantName(int32_t value) { return GameVariants().Name(value); }
const char* OnlineServiceManager::MapName(int32_t value) { return Maps().Name(value); }
int32_t OnlineServiceManager::MapNumber(const char* name) { return Maps().Value(name); }
int32_t OnlineServiceManager::GameVariantNumber(const char* name) { return GameVariants().Value(name); }
const NameValueTable& OnlineServiceManager::MapTable() { return Maps(); }

std::string OnlineServiceManager::WebHost() const {
  // The sum is made as an int, so it doesn't wrap at 16 bits.
  return lobbyHost_ + ":" + std::to_string(lobbyPort_ + kWebPortOffset);
}

std::string OnlineServiceManager::DefaultWebHost() {
  return std::string(kDefaultLobbyHost) + ":" + std::to_string(Setup{}.lobbyPort + kWebPortOffset);
}

void OnlineServiceManager::Update(int32_t) {
  // The pointers are set on every update because the peer group can appear after the manager was
  // made. The service kit is set before its packets are delivered, and the SDK before the
  // coordinator runs.
  if (net::PeerGroup* group = net::PeerGroup::Of(context_)) {
    group->Transport().SetServiceKit(this);
    group->Transport().DeliverServicePackets();
    group->NatCoordinator().SetSdk(natSdk_.get());
    group->NatCoordinator().Update();
  }
  // The presence connection comes with its own service.
  // The friends list follows the connection's log-in and takes its
  // callbacks, which run inside the processing.
  friends_->Tick();
  if (PresenceConnection* presence = PresenceConnection::Instance()) presence->Process();
  AdvanceCheck();
  // The web clients' worker: one step of each client's oldest request.
  httpClients_->ForEach([](void* client) { static_cast<HttpClient*>(client)->Work(); });
}

void OnlineServiceManager::StartLookup(Mk::Service service, int32_t next) {
  // Of the services looked up, the browsing master alone needs a server number, derived from the
  // game's name; the others pass 0. The caller must hold checkLock_.
  const int master = service == Mk::kBrowsingMaster ? Mk::MasterNumber(kGameName, kMasterHosts) : 0;
  pendingLookup_ = kit_->StartLookup(kit_->ServiceHostName(service, kGameName, master));
  // Only a positive handle is a running lookup; anything else ends the check at once as a network
  // error.
  availabilityState_ = pendingLookup_ > 0 ? next : kNetworkError;
}

void OnlineServiceManager::AdvanceCheck() {
  std::lock_guard<std::mutex> hold(checkLock_);
  // State and result are noted before the step so that the tally grows only on the step that ends
  // the check. A result going from 0 to 1 while checking adds one with failed set to false; later
  // updates see a result that was already non-zero and add nothing.
  const int32_t state = availabilityState_;
  const int32_t result = availabilityResult_;
  AdvanceCheckLocked();
  if (state == kChecking && result == 0 && availabilityResult_ != 0)
    tally = {tally.ended + 1, availabilityResult_, false};
  if (availabilityState_ == kNetworkError && state != kNetworkError) tally = {tally.ended + 1, availabilityResult_, true};
}

void OnlineServiceManager::AdvanceCheckLocked() {
  const int32_t state = availabilityState_;
  // Relies on the five lookup states being consecutive. Each call advances at most one step, so
  // the lookups run one after another over several updates.
  if (state >= kLookingUpAvailabilityHost && state <= kLookingUpQueryReportMaster) {
    const int64_t polled = kit_->PollLookup(pendingLookup_);
    // Zero means still waiting. Any other answer uses up the handle, which is cleared so that it
    // can't be aborted later; a negative one is a failure.
    if (polled == 0) return;
    pendingLookup_ = -1;
    if (polled < 0) {
      availabilityState_ = kNetworkError;
      return;
    }
    const std::string dotted = p::FormatIpv4(uint32_t(polled));
    if (dotted.empty() || dotted.size() >= sizeof natServer1Address_) {
      availabilityState_ = kNetworkError;
      return;
    }
    switch (state) {
      case kLookingUpAvailabilityHost:
        kit_->SetServiceAddress(Mk::kAvailabilityHost, dotted.c_str());
        StartLookup(Mk::kBrowsingMaster, kLookingUpBrowsingMaster);
        break;
      case kLookingUpBrowsingMaster:
        std::strcpy(masterAddress_, dotted.c_str());
        kit_->SetServiceAddress(Mk::kBrowsingMaster, masterAddress_);
        StartLookup(Mk::kNatServer1, kLookingUpNatServer1);
        break;
      case kLookingUpNatServer1:
        std::strcpy(natServer1Address_, dotted.c_str());
        kit_->SetServiceAddress(Mk::kNatServer1, natServer1Address_);
        StartLookup(Mk::kNatServer2, kLookingUpNatServer2);
        break;
      case kLookingUpNatServer2:
        std::strcpy(natServer2Address_, dotted.c_str());
        kit_->SetServiceAddress(Mk::kNatServer2, natServer2Address_);
        StartLookup(Mk::kQueryReportMaster, kLookingUpQueryReportMaster);
        break;
      default:
        // Reached only for the query-report master, the last lookup. All five addresses are now
        // set, so the check itself can start with a cleared result.
        kit_->SetServiceAddress(Mk::kQueryReportMaster, dotted.c_str());
        kit_->StartAvailabilityCheck(kGameName);
        availabilityResult_ = 0;
        availabilityState_ = kChecking;
        break;
    }
  } else if (state == kChecking && availabilityResult_ == 0) {
    // Zero leaves the check running. The first non-zero result is kept, and polling stops while
    // the state remains kChecking.
    availabilityResult_ = kit_->PollAvailabilityCheck();
  }
}

void OnlineServiceManager::StartAvailableCheck() {
  std::lock_guard<std::mutex> hold(checkLock_);
  // A finished or failed check isn't idle either: CancelAvailableCheck has to be called before
  // another can start.
  if (availabilityState_ != kIdle) return;
  StartLookup(Mk::kAvailabilityHost, kLookingUpAvailabilityHost);
}

void OnlineServiceManager::CancelAvailableCheck() {
  std::lock_guard<std::mutex> hold(checkLock_);
  // What has to be stopped depends on the stage: a lookup by its handle, or the check itself.
  if (availabilityState_ >= kLookingUpAvailabilityHost && availabilityState_ <= kLookingUpQueryReportMaster) {
    kit_->AbortLookup(pendingLookup_);
    pendingLookup_ = -1;
  } else if (availabilityState_ == kChecking) {
    kit_->CancelAvailabilityCheck();
  }
  // The result is not cleared here; it stays readable until a new check has finished its lookups.
  availabilityState_ = kIdle;
}

bool OnlineServiceManager::IsAvailableCheckReady() {
  std::lock_guard<std::mutex> hold(checkLock_);
  // A network error counts as ready, so a script waiting for the answer also stops waiting when a
  // lookup fails.
  return (availabilityState_ == kChecking && availabilityResult_ != 0) || availabilityState_ == kNetworkError;
}

// Result 1 means available and 3 temporarily unavailable. A network error is a state instead, and
// needs its own question.
bool OnlineServiceManager::IsAvailable() { return AvailabilityResult() == 1; }
bool OnlineServiceManager::IsTemporarilyUnavailable() { return AvailabilityResult() == 3; }
bool OnlineServiceManager::HasNetworkError() { return AvailabilityState() == kNetworkError; }
bool OnlineServiceManager::IsListed() { return kit_ && kit_->Reporting().Running() && kit_->Reporting().Listed(); }

int32_t OnlineServiceManager::AvailabilityState() {
  std::lock_guard<std::mutex> hold(checkLock_);
  return availabilityState_;
}

int32_t OnlineServiceManager::AvailabilityResult() {
  std::lock_guard<std::mutex> hold(checkLock_);
  return availabilityResult_;
}

void OnlineServiceManager::ParseQueryReport(const unsigned char* bytes, size_t length, const p::Ipv4Endpoint& from) {
  // Shares the check's lock, so a packet isn't parsed while AdvanceCheck is using the kit. The
  // caller must not already hold it.
  std::lock_guard<std::mutex> hold(checkLock_);
  kit_->ParseQueryReport(bytes, length, from);
}

void OnlineServiceManager::ParseNatNegotiation(const unsigned char* bytes, size_t length, const p::Ipv4Endpoint& from) {
  std::lock_guard<std::mutex> hold(checkLock_);
  kit_->ParseNatNegotiation(bytes, length, from);
}

namespace {

OnlineServiceManager* Manager() { return OnlineServiceManager::Instance(); }

int ScriptCreateInstance(lua_State*) {
  OnlineServiceManager::Acquire();
  return 0;
}

int ScriptDeleteInstance(lua_State*) {
  // Releases only while a manager exists, so a surplus call from a script does nothing.
  if (Manager()) OnlineServiceManager::Release();
  return 0;
}

int ScriptHasInstance(lua_State* L) {
  lua_pushboolean(L, Manager() != nullptr);
  return 1;
}

int ScriptStartAvailableCheck(lua_State*) {
  if (OnlineServiceManager* m = Manager()) m->StartAvailableCheck();
  return 0;
}

int ScriptCancelAvailableCheck(lua_State*) {
  if (OnlineServiceManager* m = Manager()) m->CancelAvailableCheck();
  return 0;
}

// Without a manager every question is answered false.
template <bool (OnlineServiceManager::*Question)()>
int Ask(lua_State* L) {
  // The member function is a template argument, so each question becomes its own plain function
  // that fits the registration table.
  OnlineServiceManager* m = Manager();
  lua_pushboolean(L, m && (m->*Question)());
  return 1;
}

int Nothing(lua_State*) { return 0; }

int IsUpdateStopped(lua_State* L) {
  // Answers true whatever StopUpdate and ResumeUpdate were asked, as both of those do nothing.
  lua_pushboolean(L, 1);
  return 1;
}

// The players list is bound when its class exists (a later issue).
int GetPlayersList(lua_State* L) {
  if (OnlineServiceManager* manager = Manager())
    manager->Players().PushScriptObject(L);
  else
    lua_pushnil(L);
  return 1;
}

}  // namespace

void OnlineServiceManager::RegisterOnlineScript(lua_State* L) {
  static const luaL_Reg kFunctions[] = {
      {"CreateInstance", ScriptCreateInstance},
      {"DeleteInstance", ScriptDeleteInstance},
      {"HasInstance", ScriptHasInstance},
      {"StartAvailableCheck", ScriptStartAvailableCheck},
      {"CancelAvailableCheck", ScriptCancelAvailableCheck},
      {"IsAvailableCheckReady", Ask<&OnlineServiceManager::IsAvailableCheckReady>},
      {"IsAvailable", Ask<&OnlineServiceManager::IsAvailable>},
      {"IsTemporaryUnavailable", Ask<&OnlineServiceManager::IsTemporarilyUnavailable>},
      {"NetworkError", Ask<&OnlineServiceManager::HasNetworkError>},
      {"IsListed", Ask<&OnlineServiceManager::IsListed>},
      {"StopUpdate", Nothing},
      {"ResumeUpdate", Nothing},
      {"IsUpdateStopped", IsUpdateStopped},
      {"GetPlayersList", GetPlayersList},
  };
  lua_newtable(L);
  for (const luaL_Reg& f : kFunctions) {
    lua_pushcfunction(L, f.func);
    lua_setfield(L, -2, f.name);
  }
  lua_setglobal(L, "Online");
  // The other online classes are registered with this table, so one call prepares a script state
  // for all of them.
  RegisterOnlinePresenceScript(L);
  PlayersList::RegisterScript(L);
  MultiplayerProfile::RegisterScript(L);
  OnlineStatisticsList::RegisterScript(L);
  // The scripts defined no `Levels` when the manager was made: this state
  // may have it now.
  if (mapsPending) FillMapTable(L);
}

int OnlineServiceManager::SendQueryReport(const unsigned char* bytes, int length, const uint8_t address[16]) {
  // Takes no checkLock_: the kit can send while it is parsing or checking under that lock, and a
  // second lock on the same thread would deadlock.
  net::PeerGroup* group = net::PeerGroup::Of(context_);
  p::Ipv4Endpoint to;
  if (!group || length < 0 || !p::SockAddrToEndpoint(address, p::kSockAddrSize, &to)) return -1;
  group->Transport().QueueRawDatagram(to, bytes, size_t(length));
  // The length reports that the datagram was queued, not that it has been sent.
  return length;
}

int OnlineServiceManager::SendNatNegotiation(int s, const void* bytes, int length, int flags, const void* address,
                                             int addressLength) {
  net::PeerGroup* group = net::PeerGroup::Of(context_);
  // Traffic on the game's socket goes through the peer group's queue; any other socket, or a
  // missing group, goes straight to the proxy, whose own result is returned.
  if (group && s == group->GameSocket()) {
    p::Ipv4Endpoint to;
    if (length < 0 || !p::SockAddrToEndpoint(address, addressLength, &to)) return -1;
    group->Transport().QueueRawDatagram(to, static_cast<const unsigned char*>(bytes), size_t(length));
    return length;
  }
  return context_.sockets.Proxy().SendTo(s, bytes, length, flags, address, addressLength);
}

}  // namespace vv
