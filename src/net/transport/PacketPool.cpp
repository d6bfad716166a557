/*
 * Hands out buffer objects and data blocks from two object pools and counts the live objects.
 */
#include "net/transport/PacketPool.h"

#include "net/transport/PacketBuffer.h"

namespace vv::net {

PacketPool::PacketPool(BinnedHeap& heap, size_t buffersPerBlock, size_t dataBlocks)
    : heap_(&heap),
      buffers_(sizeof(PacketBuffer), buffersPerBlock, ObjectPool::kFixedBlocks),
      dataBlocks_(kDataBlockSize, dataBlocks, ObjectPool::kOneBlockOrNull) {}

PacketPool::~PacketPool() = default;

size_t PacketPool::LiveBuffers() const {
  std::lock_guard<std::mutex> hold(lock_);
  return live_;
}

// This and the three methods below take no lock: PacketBuffer already holds lock_ around them, and
// locking that non-recursive mutex again would deadlock.
void* PacketPool::TakeBufferObject() {
  void* object = buffers_.Alloc();
  if (object) ++live_;
  return object;
}

void PacketPool::GiveBufferObject(void* object) {
  buffers_.Free(object);
  --live_;
}

unsigned char* PacketPool::TakeDataBlock() { return static_cast<unsigned char*>(dataBlocks_.Alloc()); }

void PacketPool::GiveDataBlock(unsigned char* block) { dataBlocks_.Free(block); }

}  // namespace vv::net
