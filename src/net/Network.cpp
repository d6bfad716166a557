#include "net/Network.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "game/replication/ReplicationScript.h"
#include "net/NetContext.h"
#include "net/NetworkIdMetatables.h"
#include "net/NetworkParts.h"
#include "net/peer/SessionList.h"
#include "net/peer/TextChat.h"
#include "platform/ThreadPriority.h"

namespace vv {

Network::Network(NetContext& context) : context_(context) { context_.pools.Setup(); }

Network::~Network() {
  DeleteUpdateThread();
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
  // Replicated objects made or swept during the tick are this context's.
  ReplicationScope::Use replication(context_.replication);
  if (context_.peerGroup) context_.peerGroup->Update(elapsed);
  if (context_.session) {
    context_.session->Update(elapsed);
    if (!context_.session->IsLive() && context_.voiceManager) context_.voiceManager->Update(elapsed);
  }
  if (context_.sessionList) context_.sessionList->Update(elapsed);
  if (context_.onlineServices) context_.onlineServices->Update(elapsed);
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

namespace {

int GetShouldExitSession(lua_State* L) {
  Network* network = Network::Instance();
  lua_pushboolean(L, network && network->ShouldExitSession());
  return 1;
}

// Takes no value: scripts only ever clear the flag.
int ClearShouldExitSession(lua_State*) {
  if (Network* network = Network::Instance()) network->SetShouldExitSession(false);
  return 0;
}

}  // namespace

void Network::RegisterScriptClasses(lua_State* L) {
  net::SessionList::RegisterScriptClass(L, context_);
  // The id metatables come before the replication view, whose values use
  // them.
  RegisterIdMetatables(L);
  RegisterReplicationScriptClass(L);
  net::TextChat::RegisterScriptClass(L);
  lua_newtable(L);
  lua_pushcfunction(L, GetShouldExitSession);
  lua_setfield(L, -2, "GetShouldExitSession");
  lua_pushcfunction(L, ClearShouldExitSession);
  lua_setfield(L, -2, "SetShouldExitSession");
  lua_setglobal(L, "Network");
}

bool Network::IsNetworkHeapLow() { return context_.pools.IsNetworkHeapLow(); }
bool Network::IsNetworkHeapVeryLow() { return context_.pools.IsNetworkHeapVeryLow(); }

}  // namespace vv
