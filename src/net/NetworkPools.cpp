#include "net/NetworkPools.h"

namespace vv {

NetworkPools::NetworkPools()
    : networkHeap_(std::make_unique<BinnedHeap>(true, true)), voiceHeap_(std::make_unique<BinnedHeap>(true, true)) {}

void NetworkPools::Setup() {
  if (ready_) return;
  for (ObjectPool* pool : {&connections, &replicatedPlayers, &voicePlayers, &packetBuffers, &dataBlocks}) pool->Grow();
  networkHeap_ = std::make_unique<BinnedHeap>(true, true);
  networkHeap_->Init(kNetworkHeapSize);
  voiceHeap_ = std::make_unique<BinnedHeap>(true, true);
  voiceHeap_->Init(kVoiceHeapSize);
  onlineBlock_ = std::make_unique<uint8_t[]>(kOnlineBlockSize);
  ready_ = true;
}

void NetworkPools::Teardown() {
  if (!ready_) return;
  for (ObjectPool* pool : {&connections, &replicatedPlayers, &voicePlayers, &packetBuffers, &dataBlocks}) pool->FreeAll();
  networkHeap_ = std::make_unique<BinnedHeap>(true, true);
  voiceHeap_ = std::make_unique<BinnedHeap>(true, true);
  onlineBlock_.reset();
  ready_ = false;
}

}  // namespace vv
