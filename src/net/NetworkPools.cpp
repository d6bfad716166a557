/*
 * Makes and frees the network's memory as one unit; ready_ turns a repeated set-up or teardown
 * into a no-op.
 */
#include "net/NetworkPools.h"

namespace vv {

NetworkPools::NetworkPools()
    : networkHeap_(std::make_unique<BinnedHeap>(true, true)), voiceHeap_(std::make_unique<BinnedHeap>(true, true)) {}

void NetworkPools::Setup() {
  if (ready_) return;
  for (ObjectPool* pool : {&connections, &replicatedPlayers, &voicePlayers}) pool->Grow();
  networkHeap_ = std::make_unique<BinnedHeap>(true, true);
  networkHeap_->Init(kNetworkHeapSize);
  // The packet pool draws on the network heap, so that heap must be made and initialised first.
  packets_ = std::make_unique<net::PacketPool>(*networkHeap_, kPacketBuffers, kDataBlocks);
  voiceHeap_ = std::make_unique<BinnedHeap>(true, true);
  voiceHeap_->Init(kVoiceHeapSize);
  onlineBlock_ = std::make_unique<uint8_t[]>(kOnlineBlockSize);
  ready_ = true;
}

void NetworkPools::Teardown() {
  if (!ready_) return;
  // The packets go first: their blocks of other sizes live in the heap.
  packets_.reset();
  for (ObjectPool* pool : {&connections, &replicatedPlayers, &voicePlayers}) pool->FreeAll();
  // Fresh heaps without memory replace the old ones, because NetworkHeap() and VoiceHeap()
  // dereference their pointers even while not ready.
  networkHeap_ = std::make_unique<BinnedHeap>(true, true);
  voiceHeap_ = std::make_unique<BinnedHeap>(true, true);
  onlineBlock_.reset();
  ready_ = false;
}

}  // namespace vv
