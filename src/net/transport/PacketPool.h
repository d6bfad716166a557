#pragma once

// Where PacketBuffers come from: a pool of buffer objects, a pool
// of 2,048-byte data blocks and the network heap for blocks of other
// sizes, all behind the one packet lock, which the transport thread, the
// game thread and the socket's completion handling share.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/ObjectPool.h"

namespace vv {
class BinnedHeap;
}

namespace vv::net {

class PacketBuffer;

class PacketPool {
 public:
  static constexpr size_t kDataBlockSize = 2048;

  // `buffersPerBlock` buffer objects per pool block (the object pool grows
  // when it runs dry); `dataBlocks` pooled data blocks, a fixed number: a
  // datagram that finds none left is not built. Blocks of other sizes come
  // from `heap`, which the owner sets up and keeps alive.
  PacketPool(BinnedHeap& heap, size_t buffersPerBlock, size_t dataBlocks);
  ~PacketPool();
  PacketPool(const PacketPool&) = delete;
  PacketPool& operator=(const PacketPool&) = delete;

  BinnedHeap& Heap() { return *heap_; }

  // Buffers alive now (taken and not yet released).
  size_t LiveBuffers() const;
  // Received datagrams refused because their H does not fit what arrived.
  uint32_t RefusedDatagrams() const { return refused_.load(std::memory_order_relaxed); }
  // Record walks stopped at a record running past the record area.
  uint32_t CutRecordWalks() const { return cutWalks_.load(std::memory_order_relaxed); }
  // Records from peers that the catalogue refused.
  uint32_t RefusedRecords() const { return refusedRecords_.load(std::memory_order_relaxed); }

 private:
  friend class PacketBuffer;

  // Under the packet lock.
  void* TakeBufferObject();
  void GiveBufferObject(void* object);
  unsigned char* TakeDataBlock();
  void GiveDataBlock(unsigned char* block);

  BinnedHeap* heap_;
  mutable std::mutex lock_;
  ObjectPool buffers_;
  ObjectPool dataBlocks_;
  size_t live_ = 0;
  std::atomic<uint32_t> refused_{0};
  std::atomic<uint32_t> cutWalks_{0};
  std::atomic<uint32_t> refusedRecords_{0};
};

}  // namespace vv::net
