/*
 * Creates buffers that are written once and then kept. Both creators take the same path: the
 * renderer makes a managed, write-only buffer, a reference is added for the caller, and the bytes
 * go in through one whole-buffer lock. DropStaticBuffer gives the references back.
 */
#include "render/StaticBuffer.h"

#include <cstring>

#include "core/FatalError.h"
#include "render/DeviceBuffer.h"
#include "render/Renderer.h"

namespace vv {

namespace {

constexpr uint32_t kWriteOnly = 8;
constexpr int kManaged = 1;

// Copies the bytes into a whole-buffer lock; false when it cannot be locked.
bool Fill(DeviceBuffer& buffer, const std::vector<uint8_t>& bytes) {
  // No bytes means no lock and counts as success; otherwise the caller must pass no more than the
  // buffer holds.
  if (bytes.empty()) return true;
  void* p = buffer.LockRange(0, 0, 0);
  if (!p) return false;
  std::memcpy(p, bytes.data(), bytes.size());
  buffer.Unlock();
  return true;
}

}  // namespace

VertexBuffer* CreateStaticVertexBuffer(Renderer& renderer, uint32_t format, uint32_t stride, uint32_t count,
                                       const std::vector<uint8_t>& bytes) {
  VertexBuffer* b = renderer.CreateVertexBuffer(format, stride, count, kWriteOnly, kManaged);
  if (!b) FatalError("Cannot create vertex buffers");
  b->AddRef();
  if (!Fill(*b, bytes)) FatalError("Cannot lock vertex buffers");
  return b;
}

IndexBuffer* CreateStaticIndexBuffer(Renderer& renderer, uint32_t count, const std::vector<uint8_t>& bytes,
                                     bool lockFatal) {
  IndexBuffer* b = renderer.CreateIndexBuffer(count, kWriteOnly, kManaged);
  if (!b) FatalError("Cannot create index buffers");
  b->AddRef();
  if (!Fill(*b, bytes) && lockFatal) FatalError("Cannot lock index buffers");
  return b;
}

void DropStaticBuffer(DeviceBuffer* b) {
  if (!b) return;
  // The list is tested before any release, since the last release may destroy the buffer.
  if (b->list) b->Release();
  b->Release();
}

}  // namespace vv
