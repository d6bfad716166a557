#include "net/peer/PeerGroup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "core/LittleEndian.h"
#include "core/MersenneTwister.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetContext.h"
#include "net/peer/GroupReplication.h"
#include "net/peer/Membership.h"
#include "net/transport/NetRecordCatalogue.h"

namespace vv::net {

namespace p = platform;

namespace {

constexpr size_t kSearchSize = 14;
constexpr size_t kSearchIdOffset = 6;
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFFu;
constexpr uint32_t kLoopbackBroadcast = 0x7FFFFFFFu;
constexpr uint32_t kLoopback = 0x7F000001u;

bool IsChannelRecord(uint8_t type) { return type >= kRecordChannelPart && type <= 57; }

}  // namespace

PeerGroup* PeerGroup::Of(NetContext& context) { return dynamic_cast<PeerGroup*>(context.peerGroup); }

PeerGroup* PeerGroup::Acquire(NetContext& context) {
  PeerGroup* group = Of(context);
  if (!group) {
    group = new PeerGroup(context);
    context.peerGroup = group;
  }
  ++group->references_;
  return group;
}

void PeerGroup::Release() {
  if (--references_ > 0) return;
  context_.peerGroup = nullptr;
  delete this;
}

PeerGroup::PeerGroup(NetContext& context) : context_(context) {
  context_.sockets.Startup();
  context_.sockets.Startup();
  bool present = false;
  context_.Option("-host", &present);
  broadcastAllowed_ = !present;
  // Searches leave from the game socket, whose port is this machine's alone:
  // a host that may not broadcast answers there.
  gameSocket_ = p::UdpSocket(broadcastAllowed_, false);
  // Several machines on one computer share the broadcast port.
  broadcastSocket_ = p::UdpSocket(broadcastAllowed_, true);
  MakeParts();
  BindSockets();
  StartReceiveThread();
}

void PeerGroup::MakeParts() {
  if (transport_) {
    new (transport_.get()) NetTransport(context_, &gameSocket_, &broadcastSocket_);
  } else {
    transport_ = std::make_unique<NetTransport>(context_, &gameSocket_, &broadcastSocket_);
  }
  // On a client every time echo from the host's connection steers the
  // shared network clock.
  transport_->SetTimeEchoCallback([this](const unsigned char* record, int32_t peerId) {
    if (syncsClock_.load() && peerId == hostId_.load()) context_.clock->Sync(record);
  });
  MersenneTwister& random = MersenneTwister::Program();
  searchId_[0] = random.Next();
  searchId_[1] = random.Next();
  channel_ = std::make_unique<MessageChannel>(members_, static_cast<ChannelLink&>(*this));
  messageListeners_.reserve(16);
  messageListeners_.push_back({&PeerGroup::OwnDispatcher, this});
  replication_ = std::make_unique<GroupReplication>(*this);
  membership_ = std::make_unique<Membership>(*this);
  hooks_ = membership_.get();
  dispatcher_ = std::make_unique<PeerMessageDispatcher>(static_cast<DispatcherLink&>(*this), transport_->Heap());
  messageListeners_.push_back({&PeerMessageDispatcher::RecordListener, dispatcher_.get()});
  natCoordinator_ = std::make_unique<NatNegotiationCoordinator>(static_cast<NatCoordinatorLink&>(*this));
  messageListeners_.push_back({&NatNegotiationCoordinator::RecordListener, natCoordinator_.get()});
  transport_->SetNatCoordinator(natCoordinator_.get());
}

PeerGroup::~PeerGroup() {
  StopReceiveThread();
  DropParts(false);
  p::CloseSocket(gameSocket_);
  p::CloseSocket(broadcastSocket_);
  context_.sockets.Shutdown();
  context_.sockets.Shutdown();
}

// With the receive thread stopped: it asks the transport and the NAT
// coordinator.
void PeerGroup::DropParts(bool keepTransportStorage) {
  RemoveListener(&PeerGroup::OwnDispatcher, this);
  hooks_ = nullptr;
  membership_.reset();
  replication_.reset();
  RemoveListener(&PeerMessageDispatcher::RecordListener, dispatcher_.get());
  dispatcher_.reset();
  transport_->SetNatCoordinator(nullptr);
  RemoveListener(&NatNegotiationCoordinator::RecordListener, natCoordinator_.get());
  natCoordinator_.reset();
  messageListeners_.clear();
  channel_.reset();
  if (keepTransportStorage) {
    transport_->~NetTransport();
  } else {
    transport_.reset();
  }
}

void PeerGroup::StartReceiveThread() {
  if (bound_) thread_ = std::thread([this] { ReceiveThread(); });
}

void PeerGroup::StopReceiveThread() {
  stop_ = true;
  // A held thread ends too.
  ResumeReceiveThread();
  transport_->Wake();
  if (thread_.joinable()) thread_.join();
}

// Both sockets are bound before the receive thread starts. A game port in
// use is not fatal: the next free one above it is taken (the broadcast port
// skipped) and this machine's address block carries it. A bind that still
// fails is reported, and a host or join then fails at once. Kept on the
// loopback, the game port takes 127.0.0.1 and the LAN port the loopback's
// broadcast address: nothing from beyond the loopback reaches either, and
// nothing sent from the game port leaves it.
void PeerGroup::BindSockets() {
  const uint16_t broadcastPort = context_.BroadcastPort();
  const uint16_t wanted = context_.GamePort();
  const uint32_t gameAddress = context_.lanLoopbackOnly ? p::HostToNet32(kLoopback) : 0;
  const uint32_t lanAddress = context_.lanLoopbackOnly ? p::HostToNet32(kLoopbackBroadcast) : 0;
  bool game = false;
  uint16_t port = wanted;
  for (int tries = 0; tries < kPortTries && !game; ++port) {
    if (port == broadcastPort && port != 0) continue;
    ++tries;
    game = p::BindIpv4(gameSocket_, {gameAddress, p::HostToNet16(port)});
    if (game) boundGamePort_ = port;
    if (port == 0xFFFF) break;
  }
  const bool lan = p::BindIpv4(broadcastSocket_, {lanAddress, p::HostToNet16(broadcastPort)});
  if (lan) boundBroadcastPort_ = broadcastPort;
  if (game && boundGamePort_ != wanted) context_.gamePort = boundGamePort_;
  bound_ = game && lan;
  if (!game)
    std::fprintf(stderr, "Velvane 2: no game port from %u to %u could be bound; the network cannot receive\n",
                 unsigned(wanted), unsigned(port - 1));
  if (!lan)
    std::fprintf(stderr, "Velvane 2: the LAN broadcast port %u could not be bound; the network cannot receive\n",
                 unsigned(broadcastPort));
}

void PeerGroup::ReceiveThread() {
  context_.clock->Update();
  while (!stop_.load()) {
    if (pauseAsked_.load()) {
      WaitWhilePaused();
      continue;
    }
    PromptTimeEchoes();
    transport_->Update();
  }
}

void PeerGroup::PromptTimeEchoes() {
  // Datagrams otherwise leave once a network tick, and ticks follow the
  // game's frames: on a machine whose frames take hundreds of ms a joiner's
  // clock got a trusted sample every few seconds, over a lossy link too
  // few for it to become stable before the race's start gave up on it. So
  // the host answers a peer's datagrams with its time echo within a round
  // trip, and a joiner whose clock is not yet stable prompts the host every
  // kClockPromptMs, each from this thread. The prompts and their answers
  // leave outside the flow control's pacing: on a lossy link the pacing
  // let through a few datagrams a second, about six time echoes, while the
  // clock needs some 160 of them (a fifth of them trusted) after a join.
  std::lock_guard<std::recursive_mutex> hold(transport_->Lock());
  if (transport_->IsHost()) {
    for (int i = 0; i < transport_->ConnectionCount(); ++i) {
      NetConnection* c = transport_->ConnectionAt(i);
      if (c->Established() && !c->Closed() && c->Flow().FeedbackDue()) c->SetSendDue(true);
    }
    return;
  }
  if (!syncsClock_.load() || context_.clock->Stable()) return;
  const uint32_t now = context_.clock->LocalTime();
  if (now - lastClockPrompt_ < kClockPromptMs) return;
  lastClockPrompt_ = now;
  if (NetConnection* host = transport_->Find(hostId_.load()); host && host->Established() && !host->Closed())
    host->PromptClock();
}

void PeerGroup::SetHost(bool host) {
  isHost_ = host;
  syncsClock_ = !host;
  transport_->SetOwnPeer(ownId_, host);
}

void PeerGroup::SetOwnId(int32_t ownId) {
  ownId_ = ownId;
  ownIdKnown_ = ownId >= 0;
  transport_->SetOwnPeer(ownId, isHost_);
}

void PeerGroup::Update(int32_t stepMs) {
  inUpdate_ = true;
  lastStepMs_ = std::clamp(stepMs, 0, kLongestStep);
  // Objects made or swept in the tick are this context's.
  ReplicationScope::Use scope(context_.replication);
  replication_->Update();
  if (hooks_) hooks_->BeforeTraffic(lastStepMs_);
  {
    std::lock_guard<std::recursive_mutex> hold(transport_->Lock());
    channel_->Update();
  }
  if (dispatcherOn_) dispatcher_->Drive(lastStepMs_);
  if (state_ == kRequestSent) {
    std::lock_guard<std::recursive_mutex> hold(transport_->Lock());
    if (NetConnection* host = transport_->Find(hostId_.load())) host->CountAnswerWait(lastStepMs_);
  }
  if (Joining()) {
    joinWaitedMs_ += lastStepMs_;
    if (!IsHostConnected()) JoinLinkLost();
  }
  if (state_ == kMemberListReceived) {
    std::lock_guard<std::recursive_mutex> hold(transport_->Lock());
    bool meshed = true;
    for (int i = 0; i < transport_->ConnectionCount() && meshed; ++i) {
      const NetConnection* c = transport_->ConnectionAt(i);
      meshed = c->Established() || c->Closed();
    }
    if (meshed) {
      const unsigned char report[2] = {kRecordFullyMeshed, 0};
      transport_->Send(hostId_.load(), report, true);
      state_ = kFullyMeshed;
    }
  }
  HandleLanTraffic();
  AdvanceTimers(lastStepMs_);

  std::lock_guard<std::recursive_mutex> hold(transport_->Lock());
  int32_t sender = -1;
  NetAddressBlock block;
  for (;;) {
    const unsigned char* record = transport_->PopReceived(&sender, &block);
    if (record) {
      if (IsChannelRecord(record[0])) {
        // Channel records travel only between connections that have a
        // peer id.
        if (sender >= 0) channel_->Receive(record, sender);
        continue;
      }
      Dispatch(record, sender, block);
      continue;
    }
    record = channel_->NextDelivered(&sender);
    if (!record) break;
    NetConnection* origin = transport_->Find(sender);
    Dispatch(record, sender, origin ? origin->Block() : NetAddressBlock{});
  }
  transport_->ComputeRoutes();
  transport_->MarkAllSendDue();
  transport_->Wake();
  inUpdate_ = false;
}

void PeerGroup::Dispatch(const unsigned char* record, int32_t senderId, const NetAddressBlock& sender) {
  // A listener may remove itself; walk by index over what is there now.
  for (size_t i = 0; i < messageListeners_.size(); ++i) {
    const Delegate<MessageListener> listener = messageListeners_[i];
    listener.callback(record, senderId, sender, listener.user);
  }
}

void PeerGroup::OwnDispatcher(const unsigned char* record, int32_t senderId, const NetAddressBlock& sender,
                              void* user) {
  auto* self = static_cast<PeerGroup*>(user);
  if (self->hooks_) self->hooks_->Dispatch(record, senderId, sender);
}

void PeerGroup::AdvanceTimers(int32_t stepMs) {
  auto due = [stepMs](PeriodicTimer& timer) {
    if (!timer.enabled) return false;
    timer.accumulated += uint32_t(stepMs);
    if (timer.accumulated < timer.period) return false;
    timer.accumulated = 0;
    return true;
  };
  if (due(keepAlive_) && ownIdKnown_) {
    const unsigned char keepAlive[2] = {kRecordKeepAlive, 0};
    SendToAllExcept(keepAlive, true, nullptr, 0);
  }
  if (due(searchTimer_)) SearchTick();
}

void PeerGroup::Join(const NetAddressBlock& target, uint32_t sessionId, int32_t timeoutMs,
                     const unsigned char* request) {
  sessionId_ = sessionId;
  joinTarget_ = target;
  joinTimeoutMs_ = timeoutMs;
  joinWaitedMs_ = 0;
  joinAsks_ = 1;
  joinGivenUp_ = false;
  std::memcpy(joinRequest_, request, kJoinRequestSize);
  // The request carries this machine's key: the host seals its answer and
  // the link with it.
  std::memcpy(joinRequest_ + NetConnection::kJoinKeyAt, transport_->PublicKey(), kSealKeySize);
  if (!bound_) {
    state_ = kFailed;
    return;
  }
  state_ = kRequestSent;
  {
    std::lock_guard<std::recursive_mutex> hold(transport_->Lock());
    hostId_ = transport_->AddConnection(timeoutMs, target, 0, nullptr, joinRequest_);
  }
  syncsClock_ = true;
  context_.clock->Reset();
}

void PeerGroup::JoinLinkLost() {
  if (joinGivenUp_) {
    state_ = kFailed;
    return;
  }
  const char* why = "the link is gone";
  {
    std::lock_guard<std::recursive_mutex> hold(transport_->Lock());
    if (const NetConnection* host = transport_->Find(hostId_.load()))
      why = NetConnection::Describe(host->ClosedWhy());
  }
  if (joinWaitedMs_ < joinTimeoutMs_) {
    AskAgain(why);
    return;
  }
  state_ = kFailed;
  std::fprintf(stderr,
               "Velvane 2: join failed: the host did not admit this machine within its join wait of %d ms "
               "(asked %d times; the last link to the host: %s)\n",
               int(joinTimeoutMs_), joinAsks_, why);
}

// Everything the lost join built goes: the links (the host's and the
// members' its entries named), the membership's changes, the members and
// the channel's streams, the own id. The replicated objects the host sent
// stay; a new admission sends each again.
void PeerGroup::AskAgain(const char* why) {
  ++joinAsks_;
  const int32_t left = joinTimeoutMs_ - joinWaitedMs_;
  std::fprintf(stderr,
               "Velvane 2: the link to the host was lost before this machine was admitted (%s): it asks to join "
               "again (ask %d, %d ms of its join wait left)\n",
               why, joinAsks_, int(left));
  {
    std::lock_guard<std::recursive_mutex> hold(transport_->Lock());
    transport_->RemoveAll();
  }
  membership_->Restart();
  channel_.reset();
  members_ = MemberList();
  channel_ = std::make_unique<MessageChannel>(members_, static_cast<ChannelLink&>(*this));
  SetOwnId(-1);
  state_ = kRequestSent;
  {
    std::lock_guard<std::recursive_mutex> hold(transport_->Lock());
    hostId_ = transport_->AddConnection(left, joinTarget_, 0, nullptr, joinRequest_);
  }
  context_.clock->Reset();
}

void PeerGroup::SendToPeer(int32_t peerId, const unsigned char* record, bool reliable) {
  transport_->Send(peerId, record, reliable);
}

void PeerGroup::SendToAllExcept(const unsigned char* record, bool reliable, const int32_t* excluded,
                                int excludedCount) {
  transport_->SendToAll(excluded, excludedCount, record, reliable);
}

void PeerGroup::SendDatagram(const unsigned char* record, const p::Ipv4Endpoint& to) {
  transport_->QueueBroadcastDatagram(to, record);
}

int PeerGroup::BroadcastDestinations(p::Ipv4Endpoint out[2]) const {
  const uint16_t port = p::HostToNet16(context_.BroadcastPort());
  int n = 0;
  if (!context_.lanLoopbackOnly) out[n++] = {p::HostToNet32(kLimitedBroadcast), port};
  out[n++] = {p::HostToNet32(kLoopbackBroadcast), port};
  return n;
}

void PeerGroup::Broadcast(const unsigned char* record) {
  p::Ipv4Endpoint to[2];
  const int n = BroadcastDestinations(to);
  for (int i = 0; i < n; ++i) SendDatagram(record, to[i]);
}

bool PeerGroup::IsPeerConnected(int32_t peerId) {
  if (ownIdKnown_ && peerId == ownId_) return true;
  std::lock_guard<std::recursive_mutex> hold(transport_->Lock());
  return transport_->IndexOf(peerId) >= 0 && !transport_->IsClosed(peerId);
}

bool PeerGroup::IsHostConnected() { return isHost_ || IsPeerConnected(hostId_.load()); }

void PeerGroup::DropPeer(int32_t peerId) { transport_->CloseConnection(peerId); }

void PeerGroup::DropAllConnections() {
  // This machine leaves: a join under way ends, nothing asks again.
  if (Joining()) joinGivenUp_ = true;
  transport_->CloseAll();
}

void PeerGroup::SetNatState(int32_t peerId, NetConnection::NatState state, const p::Ipv4Endpoint& address) {
  std::lock_guard<std::recursive_mutex> hold(transport_->Lock());
  if (NetConnection* connection = transport_->Find(peerId)) connection->SetNatState(state, address);
}

void PeerGroup::SearchTick() {
  if (searchCountdown_ == 0) {
    searchCountdown_ = kSearches;
    searchTimer_.enabled = true;
    searchTimer_.accumulated = 0;
    searching_ = true;
  } else if (--searchCountdown_ == 0) {
    searchTimer_.enabled = false;
    searching_ = false;
    for (size_t i = 0; i < searchDoneListeners_.size(); ++i)
      searchDoneListeners_[i].callback(0, searchDoneListeners_[i].user);
    return;
  }
  unsigned char search[kSearchSize] = {kRecordLanSearch, 12};
  StoreLE32(search + kSearchIdOffset, searchId_[0]);
  StoreLE32(search + kSearchIdOffset + 4, searchId_[1]);
  p::Ipv4Endpoint to[2];
  const int n = BroadcastDestinations(to);
  for (int i = 0; i < n; ++i) transport_->QueueGameSocketDatagram(to[i], search);
}

// The received broadcast records, a bounded number per tick: searches
// answered by a host that answers them, answers to this machine's running
// search handed to the search listeners, everything else dropped. Taking
// one a tick let a burst of junk on the broadcast port hold real searches
// and answers back for seconds; answers are few a tick, so that a burst
// of searches does not become a burst of answers.
void PeerGroup::HandleLanTraffic() {
  std::lock_guard<std::recursive_mutex> hold(transport_->Lock());
  p::Ipv4Endpoint from;
  answersThisTick_ = 0;
  for (int n = 0; n < kLanRecordsPerTick; ++n) {
    const unsigned char* record = transport_->PopBroadcast(&from);
    if (!record) break;
    HandleLanRecord(record, from);
  }
}

void PeerGroup::HandleLanRecord(const unsigned char* record, const p::Ipv4Endpoint& from) {
  const size_t length = size_t(record[1]) + 2;
  if (record[0] == kRecordLanSearch && record[1] == 12) {
    if (isHost_ && answerSearches_ && answersThisTick_ < kAnswersPerTick) {
      ++answersThisTick_;
      AnswerSearch(record, from);
    }
    return;
  }
  if (record[0] != kRecordLanAnswer || record[1] < 12 || isHost_ || !searching_) return;
  if (LoadLE32(record + kSearchIdOffset) != searchId_[0] || LoadLE32(record + kSearchIdOffset + 4) != searchId_[1])
    return;
  for (size_t i = 0; i < searchResultListeners_.size(); ++i)
    searchResultListeners_[i].callback(length, record + kSearchSize, from, searchResultListeners_[i].user);
}

void PeerGroup::AnswerSearch(const unsigned char* search, const p::Ipv4Endpoint& from) {
  unsigned char answer[kSearchSize + kDescriptionCapacity] = {kRecordLanAnswer, 12};
  std::memcpy(answer + kSearchIdOffset, search + kSearchIdOffset, 8);
  size_t described = 0;
  for (size_t i = 0; i < sessionInfoProviders_.size(); ++i) {
    size_t n = 0;
    sessionInfoProviders_[i].callback(&n, kDescriptionCapacity, answer + kSearchSize, sessionInfoProviders_[i].user);
    described = std::min(n, kDescriptionCapacity);
  }
  answer[1] = uint8_t(12 + described);
  // A host without broadcast permission answers the searcher itself: the
  // search came from its game socket, whose port no other game shares.
  if (broadcastAllowed_) {
    Broadcast(answer);
  } else {
    SendDatagram(answer, from);
  }
}

void PeerGroup::LeaveGroup(const char*) {
  // The channel has logged why.
  DropAllConnections();
}

void PeerGroup::RemoveListener(MessageListener callback, void* user) {
  auto it = std::find_if(messageListeners_.begin(), messageListeners_.end(),
                         [&](const Delegate<MessageListener>& d) { return d.callback == callback && d.user == user; });
  if (it != messageListeners_.end()) messageListeners_.erase(it);
}

// Reset: the group as the constructor leaves it, but on the sockets it
// has bound and in the same context, with a receive thread of its own.
void PeerGroup::Reset() { Reset({this}); }

void PeerGroup::Reset(std::initializer_list<PeerGroup*> groups) {
  for (PeerGroup* group : groups) group->PauseReceiveThread();
  for (PeerGroup* group : groups) {
    group->DrainSockets();
    group->DropParts(true);
    group->ResetFields();
    group->MakeParts();
  }
  for (PeerGroup* group : groups) group->ResumeReceiveThread();
}

// Ending the thread and starting another cost more than the rest of a
// reset (under the sanitizers most of all): it waits instead.
void PeerGroup::PauseReceiveThread() {
  if (!thread_.joinable()) return;
  pauseAsked_ = true;
  transport_->Wake();
  std::unique_lock hold(pauseLock_);
  pauseChange_.wait(hold, [this] { return paused_; });
}

void PeerGroup::ResumeReceiveThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard hold(pauseLock_);
    pauseAsked_ = false;
  }
  pauseChange_.notify_all();
}

void PeerGroup::WaitWhilePaused() {
  std::unique_lock hold(pauseLock_);
  paused_ = true;
  pauseChange_.notify_all();
  pauseChange_.wait(hold, [this] { return !pauseAsked_.load(); });
  paused_ = false;
}

// Every field the constructor does not set, back to its first value.
void PeerGroup::ResetFields() {
  members_ = MemberList();
  searchResultListeners_.clear();
  searchDoneListeners_.clear();
  sessionInfoProviders_.clear();
  peerRemovedListeners_.clear();
  joinJudges_.clear();
  peerAddedListeners_.clear();
  isHost_ = false;
  searching_ = false;
  answerSearches_ = false;
  answersThisTick_ = 0;
  inUpdate_ = false;
  hostId_ = -1;
  syncsClock_ = false;
  lastClockPrompt_ = 0;
  ownIdKnown_ = false;
  ownId_ = -1;
  std::memset(joinRequest_, 0, sizeof joinRequest_);
  joinRequest_[0] = 7;
  joinRequest_[1] = uint8_t(kJoinRequestSize - 2);
  state_ = kIdle;
  joinTarget_ = {};
  joinTimeoutMs_ = 0;
  joinWaitedMs_ = 0;
  joinAsks_ = 0;
  joinGivenUp_ = false;
  lastStepMs_ = 0;
  keepAlive_ = {true, kKeepAliveMs, 0};
  searchTimer_ = {false, kSearchMs, 0};
  searchCountdown_ = 0;
  sessionId_ = 0;
  dispatcherOn_ = true;
}

// Datagrams a fresh socket would never have seen, and the error a
// datagram to a closed port left behind.
void PeerGroup::DrainSockets() {
  constexpr int kMostDrained = 4096;
  unsigned char scrap[2048];
  for (p::SocketHandle socket : {gameSocket_, broadcastSocket_}) {
    if (socket == p::kNoSocket) continue;
    for (int n = 0; n < kMostDrained; ++n) {
      p::PollEntry entry;
      entry.socket = socket;
      entry.wantRead = true;
      if (p::PollSockets(&entry, 1, 0) <= 0 || !(entry.readable || entry.failed)) break;
      p::Ipv4Endpoint from;
      if (p::RecvFromEndpoint(socket, scrap, int(sizeof scrap), &from) < 0) p::PendingError(socket);
    }
    p::PendingError(socket);
  }
}

}  // namespace vv::net
