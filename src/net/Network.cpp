#include "net/Network.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <system_error>

#include "game/replication/ReplicationScript.h"
#include "net/NetContext.h"
#include "net/NetworkIdMetatables.h"
#include "net/NetworkParts.h"
#include "net/NetworkScript.h"
#include "net/peer/NetworkUpdateThread.h"
#include "net/peer/Session.h"
#include "net/peer/SessionList.h"
#include "net/peer/SessionServices.h"
#include "net/peer/TextChat.h"
#include "platform/ThreadPriority.h"
#include "script/ScriptHost.h"
#include "script/ScriptRegistration.h"

namespace vv {

namespace {

Network::VoiceMaker g_voiceMaker = nullptr;
Network::TickObserver g_tickObserver = nullptr;

int64_t ThreadCpuMicroseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

void Network::SetVoiceMaker(VoiceMaker maker) { g_voiceMaker = maker; }
void Network::SetTickObserver(TickObserver observer) { g_tickObserver = observer; }

Network::Network(NetContext& context) : context_(context) {
  context_.pools.Setup();
  if (g_voiceMaker) voice_ = g_voiceMaker(context_);
}

Network::~Network() {
  DeleteUpdateThread();
  if (lua_State* L = ScriptHostBindingState()) {
    lua_pushnil(L);
    lua_setglobal(L, "Network");
  }
  // The list and then the session go while what they use still exists: the
  // session hands its players' voice back to the voice manager, and the
  // last release of the peer group stops its receive thread, which sends
  // from the packet pool.
  DeleteSessionList();
  DeleteSession();
  // The voice lives in the voice heap.
  voice_.reset();
  context_.pools.Teardown();
}

Network* Network::Create() { return new Network(NetContext::Program()); }

void Network::Destroy(Network* network) {
  network->LeaveSession();
  delete network;
}

void ReleaseNetwork() { Network::Release(); }

void Network::Update() {
  if (busy_.test_and_set(std::memory_order_acquire)) return;
  context_.updateTimer.Update();
  int32_t now = context_.updateTimer.GetTotal();
  int32_t elapsed = now - lastUpdateTime_;
  if (elapsed < kTickMs) {
    busy_.clear(std::memory_order_release);
    return;
  }
  lastUpdateTime_ = now;
  lastElapsed_ = elapsed;
  ++ticks_;
  std::lock_guard<std::recursive_mutex> parts(partsLock_);
  const TickObserver observer = g_tickObserver;
  const auto wallStart = std::chrono::steady_clock::now();
  const int64_t cpuStart = observer ? ThreadCpuMicroseconds() : 0;
  // Replicated objects made or swept during the tick are this context's.
  ReplicationScope::Use replication(context_.replication);
  if (context_.peerGroup) context_.peerGroup->Update(elapsed);
  if (context_.session) {
    context_.session->Update(elapsed);
    if (!context_.session->IsLive() && context_.voiceManager) context_.voiceManager->Update(elapsed);
  }
  if (context_.sessionList) context_.sessionList->Update(elapsed);
  if (context_.onlineServices) context_.onlineServices->Update(elapsed);
  if (observer) {
    const auto wall = std::chrono::steady_clock::now() - wallStart;
    observer(context_, std::chrono::duration_cast<std::chrono::microseconds>(wall).count(),
             ThreadCpuMicroseconds() - cpuStart);
  }
  busy_.clear(std::memory_order_release);
}

bool Network::CreateUpdateThread() {
  if (thread_.joinable()) return true;
  stop_ = std::make_unique<platform::WakeEvent>();
  try {
    thread_ = startThread_([this] { ThreadLoop(); });
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "Velvane 2: the network update thread could not be made (%s)\n", e.what());
    stop_.reset();
    return false;
  }
  return true;
}

void Network::DeleteUpdateThread() {
  if (!thread_.joinable()) return;
  stop_->Signal();
  thread_.join();
  stop_.reset();
}

void Network::ThreadLoop() {
  platform::RaiseThreadPriority();
  const net::NetworkUpdateThreadMark mark;
  context_.clock->Update();
  while (!stop_->Wait(kTickMs)) {
    context_.clock->Update();
    Update();
  }
}

void Network::LeaveSession() {
  NetSessionPart* session = context_.session;
  if (!context_.onlineServices || !session) return;
  session->Reset();
  // A session that never comes back to idle must not hold the shutdown.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReleaseWaitMs);
  while (!session->Idle()) {
    if (std::chrono::steady_clock::now() >= end) {
      std::fprintf(stderr, "Velvane 2: the network session did not end within %d ms; shutting down anyway\n",
                   kReleaseWaitMs);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Network::DeleteSession() {
  std::lock_guard<std::recursive_mutex> parts(partsLock_);
  NetSessionPart* session = context_.session;
  delete session;
  if (context_.session == session) context_.session = nullptr;
}

void Network::DeleteSessionList() {
  std::lock_guard<std::recursive_mutex> parts(partsLock_);
  NetTickPart* list = context_.sessionList;
  delete list;
  if (context_.sessionList == list) context_.sessionList = nullptr;
}

void Network::AcquirePresence() {
  if (const auto& acquire = ScriptMakers().presence.acquire) acquire();
}

void Network::ReleasePresence() {
  if (PresenceReferences() == 0) return;
  if (const auto& release = ScriptMakers().presence.release) release();
}

int32_t Network::PresenceReferences() const {
  const auto& references = ScriptMakers().presence.references;
  return references ? references() : 0;
}

namespace {

constexpr const char* kNetworkGlobal = "Network";

// The program's manager for the methods that ignore their arguments.
Network* Current() { return Network::Instance(); }

// The manager of a method that checks its self: the global "Network"
// itself, else a script argument error.
Network* Self(lua_State* L) {
  // Checked before the global is pushed: without arguments the pushed
  // global would itself be index 1.
  bool isNetwork = lua_istable(L, 1);
  if (isNetwork) {
    lua_getglobal(L, kNetworkGlobal);
    isNetwork = lua_rawequal(L, 1, -1);
    lua_pop(L, 1);
  }
  if (!isNetwork) luaL_typerror(L, 1, kNetworkGlobal);
  Network* network = Current();
  if (!network) luaL_error(L, "the network is not running");
  return network;
}

// A part is made under the network's parts lock (see Network::PartsLock),
// and so is the deletion of the one it replaces, so that no tick falls
// between the two.
template <class Made>
void Replace(Network& network, void (Network::*drop)(), const std::function<Made*(NetContext&)>& maker) {
  std::lock_guard<std::recursive_mutex> parts(network.PartsLock());
  (network.*drop)();
  if (maker) maker(network.Context());
}

int StopMultiplayer(lua_State*) {
  if (Network* network = Current()) {
    std::lock_guard<std::recursive_mutex> parts(network->PartsLock());
    network->DeleteSession();
    network->DeleteSessionList();
  }
  return 0;
}

int CreateLanSession(lua_State*) {
  if (Network* network = Current()) {
    Replace(*network, &Network::DeleteSession, ScriptMakers().lanSession);
  }
  return 0;
}

int DeleteSession(lua_State* L) {
  Self(L)->DeleteSession();
  return 0;
}

int StartSearchLanSessions(lua_State* L) {
  Network* network = Self(L);
  Replace(*network, &Network::DeleteSessionList, ScriptMakers().lanSessionList);
  return 0;
}

int StopSearchSessions(lua_State* L) {
  Self(L)->DeleteSessionList();
  return 0;
}

// Reads its argument and does nothing else.
int JoinCurrentSession(lua_State*) { return 0; }

int GetShouldExitSession(lua_State* L) {
  Network* network = Current();
  lua_pushboolean(L, network && network->ShouldExitSession());
  return 1;
}

// Takes no value: scripts only ever clear the flag.
int ClearShouldExitSession(lua_State*) {
  if (Network* network = Current()) network->SetShouldExitSession(false);
  return 0;
}

int CreateUpdateThread(lua_State*) {
  if (Network* network = Current()) network->CreateUpdateThread();
  return 0;
}

int DeleteUpdateThread(lua_State*) {
  if (Network* network = Current()) network->DeleteUpdateThread();
  return 0;
}

int CableDisconnected(lua_State* L) {
  lua_pushboolean(L, false);
  return 1;
}

// The voice manager the network owns, as the one "VoiceManager" object;
// nil without a voice or without its script face.
int GetVoiceManager(lua_State* L) {
  auto* voice = dynamic_cast<net::SessionVoiceManager*>(Self(L)->VoiceManager());
  if (voice)
    voice->PushManager(L);
  else
    lua_pushnil(L);
  return 1;
}

int CreateOnlineSession(lua_State*) {
  if (Network* network = Current()) {
    Replace(*network, &Network::DeleteSession, ScriptMakers().onlineSession);
  }
  return 0;
}

int CreateOnlinePresence(lua_State*) {
  if (Network* network = Current()) network->AcquirePresence();
  return 0;
}

int DeleteOnlinePresence(lua_State*) {
  if (Network* network = Current()) network->ReleasePresence();
  return 0;
}

int StartSearchOnlineSessions(lua_State*) {
  if (Network* network = Current()) {
    Replace(*network, &Network::DeleteSessionList, ScriptMakers().onlineSessionList);
  }
  return 0;
}

const ScriptRegistration kNetworkMethods[] = {
    {"StopMultiplayer", StopMultiplayer, 0},
    {"CreateLanSession", CreateLanSession, 0},
    {"DeleteSession", DeleteSession, 0},
    {"StartSearchLanSessions", StartSearchLanSessions, 0},
    {"StopSearchSessions", StopSearchSessions, 0},
    {"JoinCurrentSession", JoinCurrentSession, 0},
    {"GetShouldExitSession", GetShouldExitSession, 0},
    {"SetShouldExitSession", ClearShouldExitSession, 0},
    {"CreateUpdateThread", CreateUpdateThread, 0},
    {"DeleteUpdateThread", DeleteUpdateThread, 0},
    {"CableDisconnected", CableDisconnected, 0},
    {"GetVoiceManager", GetVoiceManager, 0},
    {"CreateOnlineSession", CreateOnlineSession, 0},
    {"CreateOnlinePresence", CreateOnlinePresence, 0},
    {"DeleteOnlinePresence", DeleteOnlinePresence, 0},
    {"StartSearchOnlineSessions", StartSearchOnlineSessions, 0},
    kScriptListEnd,
};

// Replaces a running manager's place only when none runs: start-up holds
// the program's manager for the whole run.
int StartNetwork(lua_State*) {
  if (!Network::Instance()) Network::Acquire();
  return 0;
}

int StopNetwork(lua_State*) {
  if (Network::Instance()) ReleaseNetwork();
  return 0;
}

struct InfoTable {
  const char* name;
  std::initializer_list<const char*> values;
};

// The option values of sessions, each table's names numbered from 0.
const InfoTable kSessionInfo[] = {
    {"Voice", {"Allow", "Require", "Disallow"}},
    {"GameType", {"SingleRace", "Tournament"}},
    {"CarClass", {"Any", "ClassA", "ClassB", "ClassC", "Stunt"}},
    {"CarUpgrades", {"None", "Half", "All", "Any"}},
    {"RagdollRelease", {"On", "Off"}},
    {"DamageLevel", {"On", "Off"}},
    {"ResetTimer", {"Fast", "Slow", "NoReset"}},
    {"SimulationLevel", {"Easy", "Hard"}},
    {"NitroRegen", {"Regen0", "Regen50", "Regen100", "Regen200"}},
};

void RegisterSessionInfo(lua_State* L) {
  lua_newtable(L);
  for (const InfoTable& table : kSessionInfo) {
    lua_newtable(L);
    int value = 0;
    for (const char* name : table.values) {
      lua_pushnumber(L, lua_Number(value++));
      lua_setfield(L, -2, name);
    }
    lua_setfield(L, -2, table.name);
  }
  lua_setglobal(L, "SessionInfo");
}

}  // namespace

namespace {

void RunIfSet(const std::function<void(lua_State*)>& registration, lua_State* L) {
  if (registration) registration(L);
}

// Everything but the global "Network", in the order the layers stand on
// each other: the online session list's methods go into the class the
// network registered.
void RegisterClasses(lua_State* L, NetContext& context) {
  lua_register(L, "StartNetwork", StartNetwork);
  lua_register(L, "StopNetwork", StopNetwork);
  net::Session::RegisterScriptClass(L, context);
  net::SessionList::RegisterScriptClass(L, context);
  // The id metatables come before the replication view, whose values use
  // them.
  RegisterIdMetatables(L);
  RegisterSessionInfo(L);
  RegisterReplicationScriptClass(L);
  const NetworkScriptClasses& above = ScriptClasses();
  RunIfSet(above.voice, L);
  RunIfSet(above.friends, L);
  RunIfSet(above.onlineServices, L);
  RunIfSet(above.onlineSessionList, L);
}

}  // namespace

NetworkScriptClasses& ScriptClasses() {
  static NetworkScriptClasses classes;
  return classes;
}

void RegisterNetworkScriptClasses(lua_State* L) {
  if (Network* network = Network::Instance())
    network->RegisterScriptClasses(L);
  else
    RegisterClasses(L, NetContext::Program());
}

void Network::RegisterScriptClasses(lua_State* L) {
  RegisterClasses(L, context_);
  lua_newtable(L);
  SetScriptFunctions(L, kNetworkMethods);
  lua_setglobal(L, kNetworkGlobal);
}

bool Network::IsNetworkHeapLow() { return context_.pools.IsNetworkHeapLow(); }
bool Network::IsNetworkHeapVeryLow() { return context_.pools.IsNetworkHeapVeryLow(); }

}  // namespace vv
