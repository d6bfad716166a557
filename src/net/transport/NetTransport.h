#pragma once

// The one object that moves game datagrams. It owns every NetConnection,
// borrows the peer group's game and LAN broadcast sockets, keeps reliable
// records meant for every peer only once (the broadcast queue), rings of
// datagrams waiting to be relayed or sent for the online kit, the
// estimate of this machine's upstream capacity and the relay routes.
//
// Update is the body of the transport thread: one pass ticks the
// connections, sends what the flow control allows, and waits at most 20 ms
// for the game socket or the wake-up. The game thread and the network
// update thread queue records, read received ones and mark connections due
// under the same recursive lock. The pieces of a pass (Advance, ComposeNext,
// TakeRelayed, Receive) are public so that tests can move datagrams between
// transports by hand on a simulated clock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "net/OverlappedUdpSocket.h"
#include "net/transport/FlowControl.h"
#include "net/transport/NetAddressBlock.h"
#include "net/transport/NetConnection.h"
#include "net/transport/NetMessageQueue.h"
#include "platform/Sockets.h"

namespace vv {
class NetContext;
}

namespace vv::net {

class PacketBuffer;
class PacketPool;
class NetServiceKit;
class NetVoiceHooks;
class NetNatCoordinator;

class NetTransport {
 public:
  static constexpr int kMaxConnections = 12;
  static constexpr int kRingSize = 512;
  static constexpr size_t kBroadcastFirstBlock = 8192;
  static constexpr int32_t kFirstPeerId = 2;
  static constexpr int kReceivesPerPass = 20;
  static constexpr int kWaitMs = 20;
  static constexpr uint32_t kStreamCapacity = 4140;
  static constexpr size_t kBroadcastDatagramSize = 256;
  // Received datagrams held for the LAN search and for the online kit.
  // Each holds a block of the network heap until it is read, so a flood of
  // them would drain the heap (and a short heap closes every connection);
  // the game reads these every tick, and LAN searches and the kit's
  // exchanges repeat what is lost.
  static constexpr int kHeldBroadcasts = 32;
  static constexpr int kHeldServiceDatagrams = 64;

  using TimeEchoCallback = std::function<void(const unsigned char* record, int32_t peerId)>;

  // The socket slots belong to the peer group, which may replace the
  // sockets between passes; `broadcastSocket` is null on a dedicated host.
  NetTransport(NetContext& context, const platform::SocketHandle* gameSocket,
               const platform::SocketHandle* broadcastSocket);
  ~NetTransport();
  NetTransport(const NetTransport&) = delete;
  NetTransport& operator=(const NetTransport&) = delete;

  std::recursive_mutex& Lock() { return lock_; }

  // One pass of the transport thread.
  void Update();
  void Wake() { wake_.Signal(); }

  // Connections. AddConnection returns the peer id, -1 when no connection
  // can be had.
  // `peerKey` is the peer's public key (32 bytes; null or zeros: none),
  // which seals the link (see NetConnection::Sealed).
  int32_t AddConnection(int32_t handshakeTimeoutMs, const NetAddressBlock& block, int32_t peerId,
                        const platform::Ipv4Endpoint* source, const unsigned char* joinRecord,
                        const unsigned char* peerKey = nullptr);
  void Send(int32_t peerId, const unsigned char* record, bool reliable);
  void SendToAll(const int32_t* excluded, int excludedCount, const unsigned char* record, bool reliable);
  void CloseConnection(int32_t peerId);
  void CloseAll();
  // Every connection and pending stranger gone at once, with no loss
  // notices: a joiner that asks again starts from no link at all.
  void RemoveAll();
  void MarkLost(int32_t peerId);
  bool IsClosed(int32_t peerId);
  int IndexOf(int32_t peerId);
  int32_t FindPeerId(const NetAddressBlock& block);
  void ChangePeerId(int32_t oldId, int32_t newId);
  // The id the next connection added without one gets.
  void SetNextPeerId(int32_t peerId) { nextPeerId_ = peerId; }
  void AddStream(int32_t peerId, NetStateStream* stream);
  void RemoveStream(int32_t peerId, NetStateStream* stream);
  // Marks every connection due for a datagram in this tick.
  void MarkAllSendDue();

  // One record per call: in-order records of each open connection, then the
  // join requests of the newest pending connection, then one loss notice
  // [10][4][peer id] per closed connection (removed on the following call).
  const unsigned char* PopReceived(int32_t* peerId, NetAddressBlock* block);
  const unsigned char* PopBroadcast(platform::Ipv4Endpoint* from = nullptr);
  void QueueBroadcastDatagram(const platform::Ipv4Endpoint& to, const unsigned char* record);
  // One record outside any connection, sent from the game socket (a LAN
  // search, so that answers can come back to this machine alone).
  void QueueGameSocketDatagram(const platform::Ipv4Endpoint& to, const unsigned char* record);
  void QueueRawDatagram(const platform::Ipv4Endpoint& to, const unsigned char* bytes, size_t length);
  void DeliverServicePackets();
  void SendLatencyTable(int32_t peerId);
  void ComputeRoutes();
  void SetMonitoring(bool on);
  void CheckCapacity();
  void SetModes(bool capacityCapMode, bool budgetMode);

  // The pieces of a pass, each under the lock.
  // Advances the clock and ticks the connections, checks the capacity and
  // drops broadcast records every connection has taken.
  void Advance();
  // The next datagram that the flow control lets out (a due clock datagram
  // first, which it does not pace), with its header complete and its send
  // counted, and where it goes; null when none.
  PacketBuffer* ComposeNext(platform::Ipv4Endpoint* to);
  // The header's last fields of a datagram composed for `connection`.
  PacketBuffer* Finish(NetConnection& connection, PacketBuffer* datagram, platform::Ipv4Endpoint* to, bool paced);
  // The next datagram to forward for another machine; null when none.
  PacketBuffer* TakeRelayed(platform::Ipv4Endpoint* to);
  // The next datagram queued by the online kit; null when none.
  PacketBuffer* TakeRaw(platform::Ipv4Endpoint* to);
  // A datagram of `bytes` bytes as the game socket received it: the online
  // kit's go to its ring, game datagrams whose H fits on to Receive. Takes
  // over the reference.
  void ReceiveFromSocket(PacketBuffer* datagram, size_t bytes, const platform::Ipv4Endpoint& from);
  // One received game datagram (its length set); takes over the reference.
  void Receive(PacketBuffer* datagram, const platform::Ipv4Endpoint& from);
  // A datagram block to receive into: pooled, else 2,048 heap bytes.
  PacketBuffer* NewReceiveBuffer();

  // What connections need of their transport.
  NetContext& Context() { return context_; }
  PacketPool& Packets();
  BinnedHeap& Heap();
  uint32_t OwnMachineId() const;
  // This machine's key pair for the seals, made with the transport; its
  // public half goes in the join request and the host's answer.
  const SealKeyPair& KeyPair() const { return keyPair_; }
  const unsigned char* PublicKey() const { return keyPair_.publicKey; }
  int32_t OwnPeerId() const { return ownPeerId_; }
  bool IsHost() const { return isHost_; }
  bool OnlineSession() const { return onlineSession_; }
  bool BudgetMode() const { return budgetMode_; }
  bool CapacityCapMode() const { return capacityCapMode_; }
  uint32_t Now() const { return now_; }
  uint32_t NetworkTime();
  NetConnection* Find(int32_t peerId);
  NetConnection* FindByMachine(uint32_t machineId);
  NetConnection* ConnectionAt(int index) { return index >= 0 && index < count_ ? table_[index] : nullptr; }
  int ConnectionCount() const { return count_; }
  int PendingCount() const { return pendingCount_; }
  // The broadcast record numbered `number`, or null when it is gone.
  const unsigned char* BroadcastRecord(uint32_t number);
  NetNatCoordinator* NatCoordinator() const { return nat_; }
  void OnTimeEcho(const unsigned char* record, int32_t peerId) {
    if (timeEcho_) timeEcho_(record, peerId);
  }

  // Set by the peer group.
  void SetOwnPeer(int32_t peerId, bool host) {
    ownPeerId_ = peerId;
    isHost_ = host;
  }
  void SetOnlineSession(bool online) { onlineSession_ = online; }
  void SetTimeEchoCallback(TimeEchoCallback callback) { timeEcho_ = std::move(callback); }
  // The online services install their kit alone, leaving voice and NAT.
  void SetServiceKit(NetServiceKit* kit) { kit_ = kit; }
  // The peer group installs its NAT coordinator alone.
  void SetNatCoordinator(NetNatCoordinator* nat) { nat_ = nat; }
  // The voice manager installs its hooks alone, leaving the kit and NAT.
  void SetVoiceHooks(NetVoiceHooks* voice) { voice_ = voice; }
  NetVoiceHooks* VoiceHooks() const { return voice_; }
  void SetServices(NetServiceKit* kit, NetVoiceHooks* voice, NetNatCoordinator* nat) {
    kit_ = kit;
    voice_ = voice;
    nat_ = nat;
  }

  uint32_t StreamCount() const { return streamCount_; }
  BandwidthEstimator& Estimator() { return estimator_; }
  bool Monitoring() const { return monitoring_; }
  bool ProbeRunning() const { return probeRunning_; }
  // Counters for tests and the benchmark.
  uint64_t DatagramsSent() const { return sent_; }
  uint64_t DatagramsReceived() const { return received_; }
  // Datagrams in a known machine's name dropped because their seal did not
  // prove them its own.
  uint64_t DatagramsUnproved() const { return unproved_; }

 private:
  struct RingEntry {
    PacketBuffer* datagram;
    platform::Ipv4Endpoint address;
    int32_t peerId;
  };
  // A fixed ring of datagrams; a full ring refuses.
  class Ring {
   public:
    // Refused when the ring holds `limit` entries (at most its size).
    bool Push(const RingEntry& entry, int limit = kRingSize);
    bool Pop(RingEntry* entry);
    bool Empty() const { return count_ == 0; }
    void ReleaseAll();

   private:
    RingEntry entries_[kRingSize] = {};
    int head_ = 0;
    int count_ = 0;
  };

  void CloseAllLocked(NetConnection::CloseReason why);
  // A datagram holding one record, its header not yet finished; null (and
  // every connection closed when the pool is spent) when none is had.
  PacketBuffer* DatagramOutsideConnections(const unsigned char* record);
  void RemoveConnectionAt(int index);
  void DestroyConnection(NetConnection* connection);
  bool DiscardNewestPending();
  void AdvanceClock();
  void ReleaseCompletedSend(OverlappedUdpSocket& socket);
  bool MakePending(PacketBuffer* datagram, const platform::Ipv4Endpoint& from);
  // The admitted machine reached directly at `from` that relays for
  // `first`, or null.
  NetConnection* RelayAt(const platform::Ipv4Endpoint& from, const NetConnection* first);
  // Seals a datagram for the link to `link` with the next counter; false
  // (the datagram released) when it cannot be sealed.
  bool Seal(NetConnection& link, PacketBuffer* datagram);
  void ServiceBroadcastSocket();
  void SendOnGameSocket(PacketBuffer* datagram, const platform::Ipv4Endpoint& to);
  void SendCapacity(int32_t peerId);
  void AnnounceCapacityToAll();
  uint32_t DeliveredSum() const;

  NetContext& context_;
  std::recursive_mutex lock_;
  const platform::SocketHandle* gameSlot_;
  const platform::SocketHandle* broadcastSlot_;
  OverlappedUdpSocket gameSocket_;
  OverlappedUdpSocket broadcastSocket_;
  platform::WakeEvent wake_;

  NetConnection* table_[kMaxConnections] = {};
  int count_ = 0;
  NetConnection* pending_[kMaxConnections] = {};
  int pendingCount_ = 0;
  int32_t nextPeerId_ = kFirstPeerId;
  int32_t ownPeerId_ = -1;
  bool isHost_ = false;
  bool onlineSession_ = false;
  uint32_t now_ = 0;
  uint32_t lastPass_ = 0;
  bool passed_ = false;
  // The last pass read as many datagrams as a pass may and found no end.
  bool backlog_ = false;

  Ring relayRing_;
  Ring outgoingService_;
  Ring incomingService_;
  Ring broadcastSend_;
  Ring broadcastReceive_;
  // The received broadcast datagram PopBroadcast is walking.
  PacketBuffer* broadcastHeld_ = nullptr;
  platform::Ipv4Endpoint broadcastFrom_;

  TimeEchoCallback timeEcho_;
  NetServiceKit* kit_ = nullptr;
  NetVoiceHooks* voice_ = nullptr;
  NetNatCoordinator* nat_ = nullptr;

  NetMessageQueue broadcastQueue_;
  unsigned char broadcastStorage_[kBroadcastFirstBlock];
  uint32_t frontNumber_ = 0;
  uint32_t lastNumber_ = uint32_t(-1);
  // The record PopBroadcast handed out last.

  bool monitoring_ = false;
  bool probeRunning_ = false;
  uint32_t streamCount_ = 0;
  bool capacityCapMode_ = true;
  bool budgetMode_ = false;
  BandwidthEstimator estimator_;

  // What PopReceived handed out last: a loss notice lives here.
  unsigned char lossNotice_[6] = {10, 4};
  uint64_t sent_ = 0;
  uint64_t received_ = 0;
  uint64_t unproved_ = 0;

  SealKeyPair keyPair_ = SealKeyPair::Generate();
  // The last seal counter sent, over every link.
  uint32_t sealCounter_ = 0;
};

}  // namespace vv::net
