/*
 * Manages the GL storage behind vertex and index buffers and hands out memory to write into. Init
 * sets the sizes and creates the object; after that each lock is paired with an Unlock before the
 * next lock. LockAppend picks the offset and flags and leaves the mapping to LockRange, while
 * Unlock moves the ring forward by the size LockRange noted. Dynamic buffers stay mapped where
 * buffer storage exists, and a fence then does the waiting that a map call would do.
 */
#include "render/DeviceBuffer.h"

#include "platform/Gl.h"
#include "render/DeviceTexture.h"

namespace vv {

namespace {
// Sum of sizeBytes over the live GL buffers. CreateObject adds it and ReleaseObject subtracts it
// again, so sizeBytes must not change while the object exists.
size_t g_bufferBytes = 0;
// Starts at 1 because serial 0 stands for no GL buffer.
uint64_t g_nextSerial = 1;
}  // namespace

size_t BufferMemory() { return g_bufferBytes; }

DeviceBuffer::~DeviceBuffer() {
  if (locked) Unlock();
  ReleaseObject();
  if (list) list->RemoveItem(this);
}

void DeviceBuffer::Init(uint32_t s, uint32_t n, uint32_t use, int inPool) {
  stride = s;
  count = n;
  usage = use;
  pool = inPool;
  sizeBytes = s * n;
  // The free counts are set even if creation then fails. No fence is made here, as nothing is
  // mapped yet.
  Rewind();
  CreateObject();
}

void DeviceBuffer::Rewind() {
  if (persistent) {
    if (rewindFence) gl::DeleteSync(static_cast<GLsync>(rewindFence));
    rewindFence = gl::FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  }
  writeOffset = 0;
  writePosition = 0;
  freeBytes = sizeBytes;
  freeCount = count;
}

bool DeviceBuffer::CreateObject() {
  if (object) return true;
  gl::ClearErrors();
  GLuint name = 0;
  gl::GenBuffers(1, &name);
  // The copy target binds the buffer without touching the vertex array's
  // index binding.
  gl::BindBuffer(GL_COPY_WRITE_BUFFER, name);
  constexpr GLbitfield kPersistent = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  const bool mapOnce = (usage & kUsageDynamic) && gl::BufferStorage && sizeBytes > 0;
  if (mapOnce) {
    gl::BufferStorage(GL_COPY_WRITE_BUFFER, sizeBytes, nullptr, kPersistent);
    persistent = static_cast<uint8_t*>(gl::MapBufferRange(GL_COPY_WRITE_BUFFER, 0, sizeBytes, kPersistent));
  } else {
    gl::BufferData(GL_COPY_WRITE_BUFFER, sizeBytes, nullptr, (usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  }
  // On failure `object` stays 0, so LockRange returns null and a later CreateObject can try again.
  if (gl::GetError() != GL_NO_ERROR || (mapOnce && !persistent)) {
    persistent = nullptr;
    gl::DeleteBuffers(1, &name);
    return false;
  }
  object = name;
  serial = g_nextSerial++;
  g_bufferBytes += sizeBytes;
  contentsLost = true;
  return true;
}

void DeviceBuffer::ReleaseObject() {
  if (!object) return;
  if (locked && !persistent) {
    gl::BindBuffer(GL_COPY_WRITE_BUFFER, object);
    gl::UnmapBuffer(GL_COPY_WRITE_BUFFER);
  }
  locked = nullptr;
  // Deleting the buffer ends a lasting mapping.
  persistent = nullptr;
  if (rewindFence) gl::DeleteSync(static_cast<GLsync>(rewindFence));
  rewindFence = nullptr;
  GLuint name = object;
  gl::DeleteBuffers(1, &name);
  object = 0;
  serial = 0;
  g_bufferBytes -= sizeBytes;
  contentsLost = true;
}

void* DeviceBuffer::LockAppend(uint32_t bytes) {
  // With 1000 bytes, 900 of them written, a request for 200 exceeds the 100 left and starts over
  // at 0. A request larger than the whole buffer still fails in LockRange.
  if (bytes > freeBytes) Rewind();
  void* p = LockRange(writeOffset, bytes, writeOffset == 0 ? kLockDiscard : kLockNoOverwrite);
  if (!p) lastLockSize = 0;
  return p;
}

void* DeviceBuffer::LockRange(uint32_t offset, uint32_t bytes, uint32_t flags) {
  if (!object || locked) return nullptr;
  if (offset == 0 && bytes == 0) bytes = sizeBytes;
  // Compares with sizeBytes - offset because offset + bytes could wrap around in 32 bits.
  if (bytes == 0 || offset > sizeBytes || bytes > sizeBytes - offset) return nullptr;
  GLbitfield access;
  if (flags & kLockReadOnly) {
    access = GL_MAP_READ_BIT;
  } else {
    access = GL_MAP_WRITE_BIT;
    // Discard lets the driver supply new storage while earlier draws keep the old data.
    // Unsynchronized skips the wait altogether, so the caller may write only bytes that no pending
    // draw reads.
    if (flags & kLockDiscard) access |= GL_MAP_INVALIDATE_BUFFER_BIT;
    else if (flags & kLockNoOverwrite) access |= GL_MAP_UNSYNCHRONIZED_BIT;
    else if (!(usage & kUsageWriteOnly)) access |= GL_MAP_READ_BIT;
  }
  if (persistent && !(flags & kLockReadOnly)) {
    // The data from before the last rewind is overwritten only once the
    // draws that read it are done.
    // A write over data this frame's draws may read (neither discard nor
    // append) waits for every draw so far, as a plain map would.
    if (!(flags & (kLockDiscard | kLockNoOverwrite))) {
      if (rewindFence) gl::DeleteSync(static_cast<GLsync>(rewindFence));
      rewindFence = gl::FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    if (rewindFence && !(flags & kLockNoOverwrite)) {
      // Waits for at most one second, given in nanoseconds. The flush bit makes sure the fence is
      // submitted, as an unsubmitted one might never signal.
      gl::ClientWaitSync(static_cast<GLsync>(rewindFence), GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
      gl::DeleteSync(static_cast<GLsync>(rewindFence));
      rewindFence = nullptr;
    }
    locked = persistent + offset;
    lastLockSize = bytes;
    return locked;
  }
  gl::BindBuffer(GL_COPY_WRITE_BUFFER, object);
  locked = gl::MapBufferRange(GL_COPY_WRITE_BUFFER, offset, bytes, access);
  lastLockSize = locked ? bytes : 0;
  return locked;
}

bool DeviceBuffer::Unlock() {
  if (!locked || !object) return true;
  bool ok = true;
  if (!persistent) {
    gl::BindBuffer(GL_COPY_WRITE_BUFFER, object);
    ok = gl::UnmapBuffer(GL_COPY_WRITE_BUFFER) == GL_TRUE;
  }
  // The position advances in whole elements, so locks should be multiples of the stride to keep
  // writePosition * stride equal to writeOffset.
  if (usage & kUsageDynamic) {
    writeOffset += lastLockSize;
    writePosition += lastLockSize / stride;
    freeBytes -= lastLockSize;
    freeCount -= lastLockSize / stride;
  }
  locked = nullptr;
  contentsLost = false;
  return ok;
}

VertexBuffer::VertexBuffer(uint32_t format, uint32_t s, uint32_t n, uint32_t use, int inPool) : vertexFormat(format) {
  Init(s, n, use, inPool);
}

// Rounding up keeps written data intact and lets draws count from writePosition. With 1000 bytes,
// offset 100 and a new stride of 32, the position becomes 4, the offset 128, the count 31, and 872
// bytes or 27 elements are free. sizeBytes stays as it was.
void VertexBuffer::SetStride(uint32_t s) {
  if (s == stride || s == 0) return;
  stride = s;
  count = sizeBytes / s;
  writePosition = (writeOffset + s - 1) / s;
  writeOffset = writePosition * s;
  if (writeOffset > sizeBytes) writeOffset = sizeBytes, writePosition = count;
  freeBytes = sizeBytes - writeOffset;
  freeCount = count - writePosition;
}

IndexBuffer::IndexBuffer(uint32_t n, uint32_t use, int inPool) { Init(2, n, use, inPool); }

}  // namespace vv
