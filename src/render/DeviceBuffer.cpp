#include "render/DeviceBuffer.h"

#include "platform/Gl.h"
#include "render/DeviceTexture.h"

namespace vv {

namespace {
size_t g_bufferBytes = 0;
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
  Rewind();
  CreateObject();
}

void DeviceBuffer::Rewind() {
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
  gl::BufferData(GL_COPY_WRITE_BUFFER, sizeBytes, nullptr, (usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  if (gl::GetError() != GL_NO_ERROR) {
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
  if (locked) {
    gl::BindBuffer(GL_COPY_WRITE_BUFFER, object);
    gl::UnmapBuffer(GL_COPY_WRITE_BUFFER);
    locked = nullptr;
  }
  GLuint name = object;
  gl::DeleteBuffers(1, &name);
  object = 0;
  serial = 0;
  g_bufferBytes -= sizeBytes;
  contentsLost = true;
}

void* DeviceBuffer::LockAppend(uint32_t bytes) {
  if (bytes > freeBytes) Rewind();
  void* p = LockRange(writeOffset, bytes, writeOffset == 0 ? kLockDiscard : kLockNoOverwrite);
  if (!p) lastLockSize = 0;
  return p;
}

void* DeviceBuffer::LockRange(uint32_t offset, uint32_t bytes, uint32_t flags) {
  if (!object || locked) return nullptr;
  if (offset == 0 && bytes == 0) bytes = sizeBytes;
  if (bytes == 0 || offset > sizeBytes || bytes > sizeBytes - offset) return nullptr;
  GLbitfield access;
  if (flags & kLockReadOnly) {
    access = GL_MAP_READ_BIT;
  } else {
    access = GL_MAP_WRITE_BIT;
    if (flags & kLockDiscard) access |= GL_MAP_INVALIDATE_BUFFER_BIT;
    else if (flags & kLockNoOverwrite) access |= GL_MAP_UNSYNCHRONIZED_BIT;
    else if (!(usage & kUsageWriteOnly)) access |= GL_MAP_READ_BIT;
  }
  gl::BindBuffer(GL_COPY_WRITE_BUFFER, object);
  locked = gl::MapBufferRange(GL_COPY_WRITE_BUFFER, offset, bytes, access);
  lastLockSize = locked ? bytes : 0;
  return locked;
}

bool DeviceBuffer::Unlock() {
  if (!locked || !object) return true;
  gl::BindBuffer(GL_COPY_WRITE_BUFFER, object);
  const bool ok = gl::UnmapBuffer(GL_COPY_WRITE_BUFFER) == GL_TRUE;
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
