#pragma once

// Vertex and index buffers of the device, on OpenGL buffer objects. Both
// work as rings for per-frame data (LockAppend) or as plain buffers
// (LockRange).

#include <cstddef>
#include <cstdint>

#include "core/NodeList.h"
#include "render/ResourceBase.h"

namespace vv {

enum : uint32_t {
  kLockReadOnly = 0x10,
  kLockNoOverwrite = 0x1000,
  kLockDiscard = 0x2000,
};

class DeviceBuffer : public ResourceBase {
 public:
  // Takes itself out of its device list and releases its GL buffer.
  ~DeviceBuffer() override;

  // Ring append: rewinds when fewer bytes are free than asked, then locks at
  // the write offset, discarding at offset 0 and without overwrite after.
  // Read the write position before Unlock: the data starts there.
  void* LockAppend(uint32_t bytes);
  // Locks a range (0 and 0: the whole buffer) with lock flags.
  void* LockRange(uint32_t offset, uint32_t bytes, uint32_t flags);
  // A dynamic buffer advances its write position by the last lock's size.
  bool Unlock();

  // (Re)creates the GL buffer; sets contents-lost.
  bool CreateObject();
  void ReleaseObject();
  // Write offset and position back to the start, everything free.
  void Rewind();

  uint32_t writeOffset = 0;
  uint32_t writePosition = 0;   // in vertices or indices
  uint32_t freeBytes = 0;
  uint32_t freeCount = 0;
  uint32_t stride = 0;          // 2 for index buffers
  bool contentsLost = false;
  uint32_t object = 0;          // GL buffer name
  // Unique to each GL buffer ever created: GL reuses names, so bindings are
  // remembered by serial.
  uint64_t serial = 0;
  uint32_t usage = 0;
  int pool = 0;
  void* locked = nullptr;
  uint32_t sizeBytes = 0;
  uint32_t count = 0;
  uint32_t lastLockSize = 0;

  // The device list the buffer is in, if any.
  NodeListBase* list = nullptr;
  // A dynamic buffer mapped once for its whole life where the driver has
  // buffer storage: a map per lock cost the driver an allocation each
  // time. Its writes after a rewind wait for the draws fenced at the rewind.
  uint8_t* persistent = nullptr;
  void* rewindFence = nullptr;

 protected:
  DeviceBuffer() = default;
  void Init(uint32_t stride, uint32_t count, uint32_t usage, int pool);
};

class VertexBuffer : public DeviceBuffer {
 public:
  VertexBuffer(uint32_t vertexFormat, uint32_t stride, uint32_t count, uint32_t usage, int pool);
  uint32_t vertexFormat = 0;

  // A new stride for the ring: counts and the write position are
  // re-expressed in it (the position rounded up).
  void SetStride(uint32_t stride);
};

class IndexBuffer : public DeviceBuffer {
 public:
  IndexBuffer(uint32_t count, uint32_t usage, int pool);
};

// Bytes of all GL vertex and index buffers that exist.
size_t BufferMemory();

}  // namespace vv
