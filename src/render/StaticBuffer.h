#pragma once

// Device buffers filled once at load (models, track geometry): managed,
// write-only, held by one owner besides the device's list.

#include <cstdint>
#include <vector>

namespace vv {

class DeviceBuffer;
class IndexBuffer;
class Renderer;
class VertexBuffer;

// A vertex buffer holding `bytes`, with the owner's reference. Failing to
// create it is fatal "Cannot create vertex buffers", to lock it "Cannot
// lock vertex buffers".
VertexBuffer* CreateStaticVertexBuffer(Renderer& renderer, uint32_t format, uint32_t stride, uint32_t count,
                                       const std::vector<uint8_t>& bytes);
// An index buffer of `count` 16-bit indices holding `bytes`, with the
// owner's reference. Failing to create it is fatal "Cannot create index
// buffers"; one that cannot be locked is fatal "Cannot lock index buffers"
// when `lockFatal`, else stays empty.
IndexBuffer* CreateStaticIndexBuffer(Renderer& renderer, uint32_t count, const std::vector<uint8_t>& bytes,
                                     bool lockFatal);
// Drops the owner's reference and, while the device still lists the
// buffer, the device's.
void DropStaticBuffer(DeviceBuffer* buffer);

}  // namespace vv
