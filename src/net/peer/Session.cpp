#include "net/peer/Session.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/LittleEndian.h"
#include "core/Message.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/GameMessages.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/SessionTrust.h"

namespace vv::net {

namespace {

std::mutex g_sessionsLock;
std::vector<Session*> g_sessions;
SessionServices g_defaultServices;
// The player word of the session's messages.
constexpr int32_t kNoPlayer = 0xFFFF;

}  // namespace

Session* Session::Of(const NetContext& context) {
  std::lock_guard<std::mutex> hold(g_sessionsLock);
  for (Session* session : g_sessions)
    if (&session->context_ == &context) return session;
  return nullptr;
}

Session* Session::Current() {
  const ReplicationScope* scope = &ReplicationScope::Current();
  {
    std::lock_guard<std::mutex> hold(g_sessionsLock);
    for (Session* session : g_sessions)
      if (&session->context_.replication == scope) return session;
  }
  return Of(NetContext::Program());
}

void Session::SetDefaultServices(const SessionServices& services) { g_defaultServices = services; }

Session::Session(NetContext& context, MessageQueue* messages)
    : context_(context), messages_(messages), services_(g_defaultServices) {
  {
    std::lock_guard<std::mutex> hold(g_sessionsLock);
    g_sessions.push_back(this);
  }
  context_.session = this;
  group_ = PeerGroup::Acquire(context_);
  localPlayers_.reserve(4);
  invitedUsers_.reserve(8);
  Subscribe();
  progress_ = IDLE;
  flags_ = kFlagPrimaryInSession;
  flags2_ = 0;
}

Session::~Session() {
  Unsubscribe();
  if (group_) group_->Release();
  if (context_.session == this) context_.session = nullptr;
  std::lock_guard<std::mutex> hold(g_sessionsLock);
  g_sessions.erase(std::remove(g_sessions.begin(), g_sessions.end(), this), g_sessions.end());
}

void Session::Subscribe() {
  group_->MessageListeners().push_back({&Session::Listen, this});
  group_->SessionInfoProviders().push_back({&Session::DescribeSession, this});
  group_->JoinJudges().push_back({&Session::Judge, this});
  group_->PeerAddedListeners().push_back({&Session::PeerAdded, this});
  group_->PeerRemovedListeners().push_back({&Session::PeerRemoved, this});
  if (MessageQueue* messages = Messages())
    messages->AddListener(&Session::OnGameMessage, Message::CategoryOf(EVENT_NETWORK_JOIN_RESULT), this);
}

void Session::Unsubscribe() {
  auto drop = [this](auto& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& d) { return d.user == this; }), list.end());
  };
  group_->RemoveListener(&Session::Listen, this);
  drop(group_->SessionInfoProviders());
  drop(group_->JoinJudges());
  drop(group_->PeerAddedListeners());
  drop(group_->PeerRemovedListeners());
  if (MessageQueue* messages = Messages()) messages->RemoveListener(&Session::OnGameMessage);
}

MessageQueue* Session::Messages() const { return messages_ ? messages_ : MessageQueue::Instance(); }

void Session::Post(int32_t id, int32_t argument, int32_t data) {
  MessageQueue* messages = Messages();
  if (!messages) return;
  Message message;
  message.id = id;
  message.SetCategory();
  message.argument = argument;
  message.player = kNoPlayer;
  message.data = MessageData::Int(data);
  messages->Post(message);
}

void Session::AddLuaMethods(ScriptRegistration**, int&) {}
bool Session::Host() { return true; }
void Session::Reset() {
  SetFlag(kFlagSessionKnown, false);
  progress_ = IDLE;
}
bool Session::JoinFromCommandLine() { return true; }
void Session::Update(int32_t) {}
bool Session::StartRace() { return false; }
void Session::EndRace() {}
void Session::OnMessage(const unsigned char*, int32_t) {}
void Session::KickPlayer(uint64_t) {}
ReplicatedPlayer* Session::CreatePlayer() { return nullptr; }
void Session::ClearRaceFlags() {
  flags_ = uint8_t(flags_ & ~(kFlagRaceRunning | kFlagRaceEnded));
  Post(msg::kResultsDone, 0, 0);
}
bool Session::CanAcceptJoin(const unsigned char*, uint8_t*) { return false; }
void Session::OnPeerJoined(int32_t) {}
void Session::OnRaceStart(const unsigned char*, int32_t) {}
void Session::OnSessionReplicated() {}
void Session::OnRacesChanged() {}
void Session::OnPlayerChanged(ReplicatedPlayer&) {}

bool Session::Join(const NetAddressBlock&, uint32_t, int32_t) { return true; }
int32_t Session::CommandLineJoinTimeoutMs() const { return kDefaultJoinTimeoutMs; }
bool Session::IsDedicatedHostWaiting() const { return false; }
int32_t Session::GetNumPlayers() { return 0; }
ReplicatedPlayer* Session::GetPlayer(int32_t) { return nullptr; }
int32_t Session::FindPlayerIndex(uint64_t) { return -1; }
ReplicatedPlayer* Session::FindPlayerByPeerId(int32_t) { return nullptr; }
ReplicatedPlayer* Session::FindPlayerByUserId(uint64_t) { return nullptr; }
void Session::DeletePlayer(int32_t) {}
void Session::MarkDisconnected() { SetFlag(kFlagPrimaryInSession, false); }
bool Session::AreListenersIdle() const {
  return std::all_of(listeners_.begin(), listeners_.end(), [](const auto& l) { return l->Idle(); });
}
void Session::AddListener(std::unique_ptr<SessionListener> listener) { listeners_.push_back(std::move(listener)); }
ReplicatedPlayer* Session::PrimaryPlayer() { return localPlayers_.empty() ? nullptr : localPlayers_.front(); }
bool Session::IsLocalPlayer(const ReplicatedPlayer& player) const {
  return std::find(localPlayers_.begin(), localPlayers_.end(), &player) != localPlayers_.end();
}
bool Session::HoldsPrivateSlot(const ReplicatedPlayer&) const { return false; }
void Session::SetPrivateSlot(ReplicatedPlayer&, bool) {}
int32_t Session::ReadNumber(const char*) { return 0; }
std::array<uint8_t, NetAddressBlock::kSize> Session::AddressBytes(const NetAddressBlock& block) {
  std::array<uint8_t, NetAddressBlock::kSize> bytes{};
  block.Write(bytes.data());
  return bytes;
}

void Session::AddInvitedUser(uint64_t userId) {
  if (!IsInvitedUser(userId)) invitedUsers_.push_back(userId);
}
void Session::RemoveInvitedUser(uint64_t userId) {
  invitedUsers_.erase(std::remove(invitedUsers_.begin(), invitedUsers_.end(), userId), invitedUsers_.end());
}
bool Session::IsInvitedUser(uint64_t userId) const {
  return std::find(invitedUsers_.begin(), invitedUsers_.end(), userId) != invitedUsers_.end();
}

uint64_t Session::LanUserId(const NetContext& context) {
  const uint64_t spare = uint64_t(context.sockets.MachineId() & 0xFFFFu) << 48;
  return (GetAdapterAddress(context) & 0x0000FFFFFFFFFFFFull) | spare;
}

uint64_t Session::JoiningUserId() const {
  if (services_.presence && services_.presence->LoggedIn()) return uint64_t(int64_t(services_.presence->ProfileId()));
  return LanUserId(context_);
}

uint64_t Session::UserIdOf(const uint8_t bytes[8]) { return uint64_t(LoadLE32(bytes)) | uint64_t(LoadLE32(bytes + 4)) << 32; }

void Session::StoreUserId(uint64_t userId, uint8_t bytes[8]) {
  StoreLE32(bytes, uint32_t(userId));
  StoreLE32(bytes + 4, uint32_t(userId >> 32));
}

ReplicatedSession* Session::Replicated() { return nullptr; }

void Session::Listen(const unsigned char* record, int32_t senderId, const NetAddressBlock&, void* user) {
  static_cast<Session*>(user)->OnMessage(record, senderId);
}
void Session::Judge(const unsigned char*, bool*, void*) {}
void Session::PeerAdded(int32_t, void*) {}
void Session::PeerRemoved(int32_t, void*) {}
void Session::DescribeSession(size_t*, size_t, unsigned char*, void*) {}
void Session::OnGameMessage(const Message&, void*) {}
void Session::RacesChanged(ReplicatedObject&, void*) {}
void Session::PlayerChanged(ReplicatedObject&, void*) {}

}  // namespace vv::net
