#pragma once

// The group of machines of one multiplayer session, one per network
// context: it owns the game socket, the LAN broadcast socket, the
// transport with one connection per peer, and the receive thread that runs
// the transport's passes. Its Update (the network tick) hands received
// records to the message listeners, keeps the members alive, follows the
// join state and runs the LAN search: five searches 500 ms apart, answered
// by a host whose `answerSearches` is set.
//
// The group owns its member list and the ordered channel (number 0). The
// membership protocol and the replication registries plug in through
// hooks (MembershipHooks).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/NetworkParts.h"
#include "net/peer/MemberList.h"
#include "net/peer/MessageChannel.h"
#include "net/peer/NatNegotiationCoordinator.h"
#include "net/peer/PeerMessageDispatcher.h"
#include "net/transport/NetAddressBlock.h"
#include "net/transport/NetTransport.h"
#include "platform/Sockets.h"

namespace vv {
class NetContext;
}

namespace vv::net {

class GroupReplication;
class Membership;

// What the membership protocol fills in; every entry may stay null.
struct MembershipHooks {
  virtual ~MembershipHooks() = default;
  // Steps 2, 3 and 5 of the tick: registries, membership queue,
  // dispatcher.
  virtual void BeforeTraffic(int32_t /*stepMs*/) {}
  // Entry 0 of the message listeners: the group's own records by type.
  virtual void Dispatch(const unsigned char* /*record*/, int32_t /*senderId*/, const NetAddressBlock& /*sender*/) {}
};

class PeerGroup : public NetTickPart, private DispatcherLink, private NatCoordinatorLink {
 public:
  enum JoinState : int32_t {
    kIdle = 0,
    kRequestSent = 1,
    kOwnIdAssigned = 2,
    kMemberListReceived = 3,
    kFullyMeshed = 4,
    kJoined = 5,
    kFailed = 6,
  };
  static constexpr int32_t kLongestStep = 50;
  static constexpr uint32_t kKeepAliveMs = 500;
  static constexpr uint32_t kSearchMs = 500;
  // How often a joiner whose clock is not yet stable sends to the host.
  static constexpr uint32_t kClockPromptMs = 50;
  static constexpr int32_t kSearches = 5;
  // Received broadcast records handled, and searches answered, per tick.
  static constexpr int kLanRecordsPerTick = 64;
  static constexpr int kAnswersPerTick = 4;
  static constexpr size_t kDescriptionCapacity = 241;
  static constexpr size_t kJoinRequestSize = 119;
  // Tries for a free game port above the configured one.
  static constexpr int kPortTries = 16;

  // Listener shapes: each a function and a user pointer.
  using MessageListener = void (*)(const unsigned char* record, int32_t senderId, const NetAddressBlock& sender,
                                   void* user);
  using SearchResultListener = void (*)(size_t recordLength, const unsigned char* description,
                                        const platform::Ipv4Endpoint& from, void* user);
  using SearchDoneListener = void (*)(int32_t result, void* user);
  using SessionInfoProvider = void (*)(size_t* length, size_t capacity, unsigned char* buffer, void* user);
  using PeerListener = void (*)(int32_t peerId, void* user);
  using JoinJudge = void (*)(const unsigned char* request, bool* accept, void* user);

  template <class F>
  struct Delegate {
    F callback;
    void* user;
  };

  // The context's group, made by the first holder; Release ends it with the
  // last one.
  static PeerGroup* Acquire(NetContext& context);
  void Release();
  static PeerGroup* Of(NetContext& context);

  // Makes the group what a fresh one would be, on the sockets it has bound:
  // connections and peer ids, members, membership, channel, registries,
  // dispatcher, NAT coordinator, queues, listeners, join and search state;
  // what waits on the sockets is dropped. Building a group and stopping its
  // receive thread cost milliseconds, so a fuzz target keeps one group a
  // machine for its whole run and resets it before each input. Only while
  // the caller is the group's sole holder.
  void Reset();
  // Several groups that talk to each other: every receive thread stops
  // before any socket is drained, so that no group's old connections reach
  // another group's fresh state.
  static void Reset(std::initializer_list<PeerGroup*> groups);

  // The network tick.
  void Update(int32_t stepMs) override;

  // Joins the session at `target`: a connection with provisional peer id 0
  // whose opening record is the 119-byte `request`, this machine's public
  // key written into it. Fails at once (state 6)
  // when the game socket could not be bound.
  //
  // `timeoutMs` is the join's own wait, counted in this machine's network
  // ticks (each at most kLongestStep) until it is joined. A joiner whose
  // link to the host is lost before it is joined (its host gave up a join
  // it did not answer in time, refused it, or answered it twice) asks
  // again from no link at all while the wait lasts, and fails with a line
  // on standard error once it is over: a joiner silent through the host's
  // wait for its answer (a stopped or starved process) otherwise held an
  // admission the host had forgotten, and never joined nor failed.
  // Dropping every connection (this machine leaving) ends the join.
  void Join(const NetAddressBlock& target, uint32_t sessionId, int32_t timeoutMs, const unsigned char* request);
  void SendToPeer(int32_t peerId, const unsigned char* record, bool reliable);
  void SendToAllExcept(const unsigned char* record, bool reliable, const int32_t* excluded, int excludedCount);
  // One record outside any connection to the broadcast socket's port at
  // `to` (a LAN search or answer).
  void SendDatagram(const unsigned char* record, const platform::Ipv4Endpoint& to);
  // To every LAN broadcast destination (see BroadcastDestinations).
  void Broadcast(const unsigned char* record);
  bool IsPeerConnected(int32_t peerId);
  bool IsHostConnected();
  void DropPeer(int32_t peerId);
  void DropAllConnections();
  void SetNatState(int32_t peerId, NetConnection::NatState state, const platform::Ipv4Endpoint& address) override;
  // One step of a LAN search; the first call starts one.
  void SearchTick();
  void RemoveListener(MessageListener callback, void* user);

  // The group as host or with its own id known (set by the session and the
  // membership protocol).
  void SetHost(bool host);
  void SetOwnId(int32_t ownId);
  void SetState(int32_t state) { state_ = state; }
  void SetHostId(int32_t hostId) { hostId_ = hostId; }
  void SetSessionId(uint32_t sessionId) { sessionId_ = sessionId; }
  void SetHooks(MembershipHooks* hooks) { hooks_ = hooks; }
  void SetAnswerSearches(bool on) { answerSearches_ = on; }
  // Holds the receive thread between two passes, or lets it go: with no
  // network tick either, the machine is as silent as a stopped process,
  // and what came meanwhile waits in its socket (tests).
  void SetHeld(bool held) { held ? PauseReceiveThread() : ResumeReceiveThread(); }

  std::vector<Delegate<MessageListener>>& MessageListeners() { return messageListeners_; }
  std::vector<Delegate<SearchResultListener>>& SearchResultListeners() { return searchResultListeners_; }
  std::vector<Delegate<SearchDoneListener>>& SearchDoneListeners() { return searchDoneListeners_; }
  std::vector<Delegate<SessionInfoProvider>>& SessionInfoProviders() { return sessionInfoProviders_; }
  std::vector<Delegate<PeerListener>>& PeerRemovedListeners() { return peerRemovedListeners_; }
  std::vector<Delegate<PeerListener>>& PeerAddedListeners() { return peerAddedListeners_; }
  std::vector<Delegate<JoinJudge>>& JoinJudges() { return joinJudges_; }

  NetTransport& Transport() { return *transport_; }
  MemberList& Members() { return members_; }
  MessageChannel& Channel() { return *channel_; }
  NetContext& Context() { return context_; }
  // The two replication registries, joined to the channel.
  GroupReplication& Replication() { return *replication_; }
  // The membership protocol (the hooks unless a test set others).
  Membership& Protocol() { return *membership_; }
  // The race events' turns; the group drives them while no race does.
  PeerMessageDispatcher& Dispatcher() { return *dispatcher_; }
  void SetDispatcherDriven(bool on) { dispatcherOn_ = on; }
  // The NAT negotiation between members; the online services run it.
  NatNegotiationCoordinator& NatCoordinator() { return *natCoordinator_; }
  bool DispatcherDriven() const { return dispatcherOn_; }
  bool IsHost() const { return isHost_; }
  bool Searching() const { return searching_; }
  bool AnswerSearches() const { return answerSearches_; }
  bool OwnIdKnown() const { return ownIdKnown_; }
  int32_t OwnId() const { return ownId_; }
  int32_t HostId() const { return hostId_; }
  int32_t State() const { return state_; }
  // Asked to join and neither joined nor failed yet.
  bool Joining() const { return state_ != kIdle && state_ != kJoined && state_ != kFailed; }
  // How often this machine asked to join (1 at Join), and how much of its
  // join's wait its ticks have counted.
  int JoinAsks() const { return joinAsks_; }
  int32_t JoinWaitedMs() const { return joinWaitedMs_; }
  uint32_t SessionId() const { return sessionId_; }
  const uint32_t* SearchId() const { return searchId_; }
  int32_t LastStepMs() const { return lastStepMs_; }
  int32_t SearchCountdown() const { return searchCountdown_; }
  uint32_t KeepAliveAccumulated() const { return keepAlive_.accumulated; }
  uint32_t SearchAccumulated() const { return searchTimer_.accumulated; }
  bool SearchTimerEnabled() const { return searchTimer_.enabled; }
  // Both sockets bound; the ports really bound (host byte order).
  bool Bound() const { return bound_; }
  uint16_t BoundGamePort() const { return boundGamePort_; }
  uint16_t BoundBroadcastPort() const { return boundBroadcastPort_; }
  // The game socket (the online kit's negotiation may send through it).
  platform::SocketHandle GameSocket() const { return gameSocket_; }
  // Whether the broadcast socket was given SO_BROADCAST ("-host" keeps it
  // from it).
  bool BroadcastAllowed() const { return broadcastAllowed_; }
  // Where LAN searches go: 255.255.255.255 and 127.255.255.255 on the
  // broadcast port, only the latter when the context keeps LAN traffic on
  // the loopback (tests).
  int BroadcastDestinations(platform::Ipv4Endpoint out[2]) const;

  // One whole record from the broadcast socket (a search or an answer).
  void HandleLanRecord(const unsigned char* record, const platform::Ipv4Endpoint& from);

  // The group's own message listener (entry 0).
  static void OwnDispatcher(const unsigned char* record, int32_t senderId, const NetAddressBlock& sender, void* user);

 private:
  explicit PeerGroup(NetContext& context);
  ~PeerGroup() override;

  struct PeriodicTimer {
    bool enabled;
    uint32_t period;
    uint32_t accumulated;
  };

  void BindSockets();
  // What Reset makes again: the parts the constructor makes after the
  // sockets, taken down in the destructor's order. A reset keeps the
  // transport's storage (tens of kilobytes) and builds it again in place.
  void MakeParts();
  void DropParts(bool keepTransportStorage);
  void ResetFields();
  void DrainSockets();
  void StartReceiveThread();
  void StopReceiveThread();
  // Reset holds the receive thread between two passes instead of ending it.
  void PauseReceiveThread();
  void ResumeReceiveThread();
  void WaitWhilePaused();
  void ReceiveThread();
  // Between the transport's passes: the datagrams that carry time echoes.
  void PromptTimeEchoes();
  void HandleLanTraffic();
  // The joiner's link to its host is gone before it was joined: it asks
  // again or fails (see Join).
  void JoinLinkLost();
  void AskAgain(const char* why);
  void AnswerSearch(const unsigned char* search, const platform::Ipv4Endpoint& from);
  void Dispatch(const unsigned char* record, int32_t senderId, const NetAddressBlock& sender);
  void AdvanceTimers(int32_t stepMs);
  // What the channel and the dispatcher need.
  void SendTo(int32_t peerId, const unsigned char* record) override { SendToPeer(peerId, record, true); }
  bool IsConnected(int32_t peerId) override { return IsPeerConnected(peerId); }
  void Drop(int32_t peerId) override { DropPeer(peerId); }
  void LeaveGroup(const char* why) override;
  int32_t OwnPeerId() override { return ownIdKnown_ ? ownId_ : -1; }
  // What the NAT coordinator needs.
  bool IsHostMachine() override { return isHost_; }
  int32_t HostPeerId() override { return hostId_.load(); }
  void SendReliable(int32_t peerId, const unsigned char* record) override { SendToPeer(peerId, record, true); }
  platform::SocketHandle NegotiationSocket() override { return gameSocket_; }

  NetContext& context_;
  int references_ = 0;

  std::vector<Delegate<SearchResultListener>> searchResultListeners_;
  std::vector<Delegate<SearchDoneListener>> searchDoneListeners_;
  std::vector<Delegate<SessionInfoProvider>> sessionInfoProviders_;
  std::vector<Delegate<PeerListener>> peerRemovedListeners_;
  std::vector<Delegate<JoinJudge>> joinJudges_;
  std::vector<Delegate<PeerListener>> peerAddedListeners_;

  bool isHost_ = false;
  bool searching_ = false;
  bool answerSearches_ = false;
  int answersThisTick_ = 0;
  bool inUpdate_ = false;
  // Read by the transport thread's clock-sync hook.
  std::atomic<int32_t> hostId_{-1};
  std::atomic<bool> syncsClock_{false};
  // The transport thread's last datagram for an unstable clock (local ms).
  uint32_t lastClockPrompt_ = 0;
  bool ownIdKnown_ = false;
  int32_t ownId_ = -1;
  unsigned char joinRequest_[kJoinRequestSize] = {7, kJoinRequestSize - 2};
  int32_t state_ = kIdle;
  NetAddressBlock joinTarget_{};
  int32_t joinTimeoutMs_ = 0;
  int32_t joinWaitedMs_ = 0;
  int joinAsks_ = 0;
  bool joinGivenUp_ = false;

  platform::SocketHandle gameSocket_ = platform::kNoSocket;
  platform::SocketHandle broadcastSocket_ = platform::kNoSocket;
  bool bound_ = false;
  bool broadcastAllowed_ = false;
  uint16_t boundGamePort_ = 0;
  uint16_t boundBroadcastPort_ = 0;
  std::unique_ptr<NetTransport> transport_;

  int32_t lastStepMs_ = 0;
  PeriodicTimer keepAlive_{true, kKeepAliveMs, 0};
  PeriodicTimer searchTimer_{false, kSearchMs, 0};
  int32_t searchCountdown_ = 0;
  uint32_t sessionId_ = 0;
  uint32_t searchId_[2] = {};

  MemberList members_;
  std::unique_ptr<MessageChannel> channel_;
  std::vector<Delegate<MessageListener>> messageListeners_;
  MembershipHooks* hooks_ = nullptr;
  std::unique_ptr<GroupReplication> replication_;
  std::unique_ptr<Membership> membership_;
  std::unique_ptr<PeerMessageDispatcher> dispatcher_;
  bool dispatcherOn_ = true;
  std::unique_ptr<NatNegotiationCoordinator> natCoordinator_;

  std::atomic<bool> stop_{false};
  std::atomic<bool> pauseAsked_{false};
  bool paused_ = false;
  std::mutex pauseLock_;
  std::condition_variable pauseChange_;
  std::thread thread_;
};

}  // namespace vv::net
