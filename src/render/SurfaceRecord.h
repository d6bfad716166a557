#pragma once

// A draw record: the geometry of one surface, in device buffers or in raw
// arrays that are copied into the dynamic buffers when drawn.

#include <cstdint>

namespace vv {

class VertexBuffer;
class IndexBuffer;
struct Material;

enum PrimitiveType : int {
  kPointList = 1,
  kLineList = 2,
  kLineStrip = 3,
  kTriangleList = 4,
  kTriangleStrip = 5,
  kTriangleFan = 6,
};

enum : uint32_t {
  kSurfaceBucketMask = 0xFF,          // the render-queue bucket
  kSurfaceVerticesChanged = 0x4000,   // the raw vertex data changed
  kSurfaceHidden = 0x10000,           // mesh nodes do not submit it
  kSurfaceBlends = 0x80000000u,       // the material blends
};

struct SurfaceRecord {
  Material* material = nullptr;
  uint32_t flags = 0;
  uint32_t vertexFormat = 0;
  uint32_t vertexStride = 0;
  int primitiveType = kTriangleList;
  uint32_t vertexCount = 0;
  uint32_t primitiveCount = 0;
  uint32_t indexCount = 0;
  int32_t baseVertex = 0;
  uint32_t firstVertex = 0;
  uint32_t startIndex = 0;
  VertexBuffer* vertexBuffer = nullptr;
  IndexBuffer* indexBuffer = nullptr;
  const void* vertices = nullptr;
  const uint16_t* indices = nullptr;
  // The per-object word some shaders read: four floats for the dynamic
  // class, a BoneSet for the skinned class.
  const void* objectData = nullptr;

  void CopyFrom(const SurfaceRecord& other) { *this = other; }
};

}  // namespace vv
