// The scene, the nestable 2-D mode with its batch of quads, and the batch
// of 3-D lines.

#include <algorithm>
#include <cstring>

#include "platform/Gl.h"
#include "render/RenderDevice.h"

namespace vv {

// Puts the scene time into all four components of c14 and starts the frame with clean 2-D state.
// The return value only reports whether the device can draw; the state is reset either way.
bool RenderDevice::BeginScene(float sceneTime) {
  const float c14[4] = {sceneTime, sceneTime, sceneTime, sceneTime};
  SetVertexShaderConstants(14, c14, 1);
  sceneTime_ = sceneTime;
  // The frame under way is drawn into the back buffer, not the last one's
  // window: screenshots read it there.
  if (!windowTarget_) windowPresented_ = false;
  // Zero serials forget which buffers the vertex array holds, so the first draw binds its buffers
  // afresh. Quads still queued are discarded here, whereas queued lines are kept.
  streamSerial_ = boundIndexSerial_ = 0;
  quadCount_ = 0;
  material2D_ = nullptr;
  matricesChanged_ = true;
  return deviceReady_;
}

// Draws the quads still queued; lines are not included and need their own FlushLines.
bool RenderDevice::EndScene() {
  Flush2D();
  return deviceReady_;
}

void RenderDevice::Begin2D() {
  if (depth2D_ == 0) {
    // Device pixels of the display mode to clip space: x' = 2x/w - 1,
    // y' = 1 - 2y/h, z' = 0.105263 z - 0.0526316.
    const float w = float(width_ > 0 ? width_ : 1), h = float(height_ > 0 ? height_ : 1);
    // Each row is one register, with the translation in its last column: c0 to c3 hold the pixel
    // transform, c4 to c7 an identity. At w = 800, x = 0 gives -1 and x = 800 gives 1.
    const float r[8][4] = {{2 / w, 0, 0, -1},        {0, -2 / h, 0, 1},  {0, 0, 0.105263f, -0.0526316f},
                           {0, 0, 0, 1},             {1, 0, 0, 0},       {0, 1, 0, 0},
                           {0, 0, 1, 0},             {0, 0, 0, 1}};
    SetVertexShaderConstants(0, r[0], 8);
    // The 3-D transforms are not uploaded in 2-D.
    matricesChanged_ = false;
  }
  ++depth2D_;
}

void RenderDevice::End2D() {
  Flush2D();
  if (depth2D_ <= 0) return;
  // Only the outermost End2D marks the transforms changed, so that 3-D draws upload them again
  // over the 2-D registers.
  if (--depth2D_ == 0) matricesChanged_ = true;
}

// Copies four vertices and returns the number of quads now queued, 1 to 256. A full batch is
// flushed first, so the 257th quad returns 1.
int RenderDevice::AddQuad(const Vertex2D* vertices) {
  if (quadCount_ >= kQuadBatchSize) Flush2D();
  if (quadVertices_.size() < size_t(4 * kQuadBatchSize)) quadVertices_.resize(4 * kQuadBatchSize);
  std::memcpy(&quadVertices_[size_t(4 * quadCount_)], vertices, 4 * sizeof(Vertex2D));
  return ++quadCount_;
}

int RenderDevice::AddRect(const Rect2D& r) {
  const Vertex2D v[4] = {{r.x0, r.y0, 1, r.color, r.tu0, r.tv0},
                         {r.x1, r.y0, 1, r.color, r.tu1, r.tv0},
                         {r.x1, r.y1, 1, r.color, r.tu1, r.tv1},
                         {r.x0, r.y1, 1, r.color, r.tu0, r.tv1}};
  return AddQuad(v);
}

// A batch has one material, read when it is flushed, so quads queued earlier must be drawn before
// the change. Only the pointer is kept: the material must outlive the next flush.
void RenderDevice::Set2DMaterial(const Material* material) {
  Flush2D();
  material2D_ = material;
}

void RenderDevice::Flush2D(int) {
  if (quadCount_ == 0) return;
  const int count = quadCount_;
  // Cleared before anything can fail, so every early return below drops the batch instead of
  // leaving it queued.
  quadCount_ = 0;
  VertexBuffer* vb = GetDynamicVertexBuffer(kVertex2DFormat, sizeof(Vertex2D));
  if (!vb || !quadIndices_) return;
  const uint32_t bytes = uint32_t(count) * 4 * sizeof(Vertex2D);
  void* p = vb->LockAppend(bytes);
  if (!p) return;   // the batch is dropped, never drawn from stale data
  std::memcpy(p, quadVertices_.data(), bytes);
  const uint32_t start = vb->writePosition;
  vb->Unlock();
  SurfaceRecord s;
  s.vertexFormat = kVertex2DFormat;
  s.vertexStride = sizeof(Vertex2D);
  s.primitiveType = kTriangleList;
  s.vertexCount = uint32_t(4 * count);
  s.primitiveCount = uint32_t(2 * count);
  s.indexCount = uint32_t(6 * count);
  // The shared quad indices count from 0; the base vertex moves them to where this batch landed in
  // the ring. Three quads make 12 vertices, 6 triangles and 18 indices.
  s.baseVertex = int32_t(start);
  s.vertexBuffer = vb;
  s.indexBuffer = quadIndices_;
  // Without a material the quads are drawn with the cleared one.
  const int passes = BeginMaterial(material2D_ ? material2D_ : &defaultMaterial_);
  for (int pass = 0; pass < passes; ++pass) {
    BeginPass(pass);
    CommitShaderChanges(s, 0);
  }
  EndMaterial();
}

void RenderDevice::AddLine(const Vector3& a, const Vector3& b, uint32_t color) { AddLine2(a, color, b, color); }

void RenderDevice::AddLine2(const Vector3& a, uint32_t colorA, const Vector3& b, uint32_t colorB) {
  // The array grows by 1024 vertices at a time, and a flush resets only the count, so the storage
  // is reused.
  if (lineVertices_.size() < lineCount_ + 2) lineVertices_.resize(lineVertices_.size() + 1024);
  lineVertices_[lineCount_++] = {a.x, a.y, a.z, colorA, 0, 0};
  lineVertices_[lineCount_++] = {b.x, b.y, b.z, colorB, 0, 0};
}

void RenderDevice::FlushLines() {
  if (lineCount_ == 0) return;
  const uint32_t count = lineCount_;
  lineCount_ = 0;
  VertexBuffer* vb = GetDynamicVertexBuffer(kVertex2DFormat, sizeof(Vertex2D));
  IndexBuffer* ib = dynamicIndices_;
  if (!vb || !ib) return;
  SetWorldIdentity();
  BeginMaterial(&lineMaterial_);
  BeginPass(0);
  // One run of indices 0 to n - 1 serves every chunk, since each sets its own base vertex. With
  // 5000 vertices the chunks are 4096 and 904, the second using the first 904 indices.
  const uint32_t n = std::min(count, kLineChunk);
  auto* indices = static_cast<uint16_t*>(ib->LockAppend(n * 2));
  if (indices) {
    for (uint32_t i = 0; i < n; ++i) indices[i] = uint16_t(i);
    const uint32_t startIndex = ib->writePosition;
    ib->Unlock();
    for (uint32_t first = 0; first < count; first += kLineChunk) {
      // Whole lines per chunk.
      const uint32_t chunk = std::min(kLineChunk, count - first) & ~1u;
      if (chunk == 0) break;
      void* p = vb->LockAppend(chunk * sizeof(Vertex2D));
      // A failed lock loses only this chunk's lines; the loop goes on to the next.
      if (!p) continue;
      std::memcpy(p, &lineVertices_[first], chunk * sizeof(Vertex2D));
      const uint32_t start = vb->writePosition;
      vb->Unlock();
      lineSurface_.vertexCount = chunk;
      lineSurface_.primitiveCount = chunk / 2;
      lineSurface_.indexCount = chunk;
      lineSurface_.baseVertex = int32_t(start);
      lineSurface_.firstVertex = 0;
      lineSurface_.startIndex = startIndex;
      lineSurface_.vertexBuffer = vb;
      lineSurface_.indexBuffer = ib;
      CommitShaderChanges(lineSurface_, 0);
    }
  }
  EndMaterial();
}

}  // namespace vv
