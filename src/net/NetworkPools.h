#pragma once

// The network's memory: fixed pools of one block each, the network heap and
// the voice heap (both shared between threads), and the block the online
// platform gets as its memory. Set up once; a second set-up before the
// teardown changes nothing.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/BinnedHeap.h"
#include "core/ObjectPool.h"
#include "net/transport/PacketPool.h"

namespace vv {

class NetworkPools {
 public:
  static constexpr size_t kConnections = 12;
  static constexpr size_t kReplicatedPlayers = 8;
  static constexpr size_t kVoicePlayers = 8;
  static constexpr size_t kPacketBuffers = 2048;
  static constexpr size_t kDataBlocks = 3;
  static constexpr size_t kDataBlockSize = net::PacketPool::kDataBlockSize;
  static constexpr size_t kNetworkHeapSize = 283296;
  static constexpr size_t kVoiceHeapSize = 262144;
  static constexpr size_t kOnlineBlockSize = 1 << 20;
  // The heap counts as low, and very low, when its untouched top area is
  // smaller than these.
  static constexpr size_t kHeapLow = 30720;
  static constexpr size_t kHeapVeryLow = 10240;

  // Element sizes of the pools whose records later parts define; each is a
  // bound that those records must fit (their owners check it).
  // A connection keeps its queues' first blocks and its reliable packets
  // inside itself.
  static constexpr size_t kConnectionSize = 36864;
  static constexpr size_t kReplicatedPlayerSize = 2048;
  static constexpr size_t kVoicePlayerSize = 1024;

  NetworkPools();
  ~NetworkPools() { Teardown(); }
  NetworkPools(const NetworkPools&) = delete;
  NetworkPools& operator=(const NetworkPools&) = delete;

  void Setup();
  void Teardown();
  bool Ready() const { return ready_; }

  // Full pools: connections and data blocks give null; a ninth replicated
  // or voice player is fatal ("Out of poolmememory!").
  ObjectPool connections{kConnectionSize, kConnections, ObjectPool::kOneBlockOrNull};
  ObjectPool replicatedPlayers{kReplicatedPlayerSize, kReplicatedPlayers, ObjectPool::kOneBlockFatal};
  ObjectPool voicePlayers{kVoicePlayerSize, kVoicePlayers, ObjectPool::kOneBlockFatal};
  // The transport's packet buffers and their 2,048-byte data blocks, with
  // the network heap for blocks of other sizes; null until set up.
  net::PacketPool* Packets() { return packets_.get(); }

  BinnedHeap& NetworkHeap() { return *networkHeap_; }
  BinnedHeap& VoiceHeap() { return *voiceHeap_; }
  uint8_t* OnlineBlock() { return onlineBlock_.get(); }

  bool IsNetworkHeapLow() { return !ready_ || networkHeap_->TopSizeLocked() < kHeapLow; }
  bool IsNetworkHeapVeryLow() { return !ready_ || networkHeap_->TopSizeLocked() < kHeapVeryLow; }

 private:
  bool ready_ = false;
  std::unique_ptr<BinnedHeap> networkHeap_;
  std::unique_ptr<BinnedHeap> voiceHeap_;
  std::unique_ptr<uint8_t[]> onlineBlock_;
  std::unique_ptr<net::PacketPool> packets_;
};

}  // namespace vv
