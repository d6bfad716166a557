// The render device's buffers and geometry drawing.

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Gl.h"
#include "platform/GlProgram.h"
#include "render/RenderDevice.h"
#include "render/Shader.h"
#include "render/ShaderPrelude.h"
#include "render/VertexFormat.h"

namespace vv {

namespace {

// Turns surface records into GL draw calls and manages the buffers behind them. DrawSurfaceRecord
// finds or copies the vertices, binds their layout, uploads the constants, chooses the current
// shader's program or the built-in one, and ends in a plain or an indexed draw. A record without
// buffers of its own goes through the shared dynamic ones, so CreateSharedBuffers has to run
// before such a draw. The serials of the last bound buffers are kept on the device, which lets
// repeated draws from one buffer skip the GL binding calls.
constexpr uint32_t kDynamicVertexCount = 32768;
constexpr uint32_t kDynamicVertexStride = 32;
constexpr uint32_t kDynamicIndexCount = 65536;
// 24576 / 6 is 4096 quads of 4 vertices, so the largest index is 16383 and fits the 16-bit index
// type.
constexpr uint32_t kQuadIndexCount = 24576;
constexpr uint32_t kDynamicVertexFormat = kFvfXyz | kFvfNormal | FvfTex(1);

GLenum GlPrimitive(int type) {
  switch (type) {
    case kPointList: return GL_POINTS;
    case kLineList: return GL_LINES;
    case kLineStrip: return GL_LINE_STRIP;
    case kTriangleStrip: return GL_TRIANGLE_STRIP;
    case kTriangleFan: return GL_TRIANGLE_FAN;
    // An unknown type becomes a triangle list here and in VerticesOf alike; the two defaults must
    // agree or the count would not fit the primitive.
    default: return GL_TRIANGLES;
  }
}

// Ten primitives take 30 vertices as a triangle list but 12 as a strip or fan. In an indexed draw
// the same number counts indices.
uint32_t VerticesOf(int type, uint32_t primitives) {
  switch (type) {
    case kPointList: return primitives;
    case kLineList: return primitives * 2;
    case kLineStrip: return primitives + 1;
    case kTriangleStrip:
    case kTriangleFan: return primitives + 2;
    default: return primitives * 3;
  }
}

// The program used when no shader is bound: vertex colour times the
// texture of stage 0, for pre-transformed or transformed positions.
const char* const kBasicVertex = R"(
layout(location = 0) in vec4 aPosition;
layout(location = 5) in vec4 aDiffuse;
layout(location = 7) in vec4 aTex0;
uniform int uPretransformed;
uniform mat4 uTransform;
out vec4 vColor;
out vec4 vTex;
void main() {
  vec4 p;
  if (uPretransformed != 0) {
    float w = aPosition.w > 0.0 ? 1.0 / aPosition.w : 1.0;
    p = vec4(((aPosition.x - vvViewport.x) * 2.0 * vvPixel.x - 1.0) * w,
             (1.0 - (aPosition.y - vvViewport.y) * 2.0 * vvPixel.y) * w, aPosition.z * w, w);
  } else {
    p = uTransform * vec4(aPosition.xyz, 1.0);
  }
  vColor = aDiffuse;
  vTex = aTex0;
  gl_Position = vvToGl(p);
}
)";

// uTexMode 0 leaves the vertex colour alone, 1 multiplies by the 2D texture and 2 by the cube. The
// alpha test is done here because core GL has no fixed state for it.
const char* const kBasicFragment = R"(
in vec4 vColor;
in vec4 vTex;
uniform int uTexMode;
uniform sampler2D uTex2D;
uniform samplerCube uTexCube;
out vec4 fragColor;
void main() {
  vec4 c = vColor;
  if (uTexMode == 1) c *= texture(uTex2D, vTex.xy);
  else if (uTexMode == 2) c *= texture(uTexCube, vTex.xyz);
  vvAlphaTest(c.a);
  fragColor = c;
}
)";

// These index basicLocations_, which CreateBasicProgram fills and DrawSurfaceRecord reads.
enum { kLocPretransformed, kLocTransform, kLocTexMode, kLocTex2D, kLocTexCube };

}  // namespace

bool RenderDevice::CreateBasicProgram() {
  // One attempt only: a failed compile is remembered, so later draws return false at once instead
  // of compiling and logging again.
  if (basicProgramTried_) return basicProgram_ != 0;
  basicProgramTried_ = true;
  const std::string vs = std::string(kShaderPrelude) + kBasicVertex;
  const std::string fs = std::string(kShaderPrelude) + kFragmentPrelude + kBasicFragment;
  std::string log;
  basicProgram_ = platform::CompileProgram(vs.c_str(), fs.c_str(), &log);
  if (!basicProgram_) {
    std::fprintf(stderr, "render: basic program: %s\n", log.c_str());
    return false;
  }
  static const char* const kBlocks[3] = {"VertexConstants", "PixelConstants", "LayerConstants"};
  for (unsigned i = 0; i < 3; ++i) {
    GLuint index = gl::GetUniformBlockIndex(basicProgram_, kBlocks[i]);
    // The three blocks take consecutive binding points in the order of kBlocks. A block the
    // program does not use has no index and is passed over.
    if (index != GL_INVALID_INDEX) gl::UniformBlockBinding(basicProgram_, index, kVertexConstantBinding + i);
  }
  basicLocations_[kLocPretransformed] = gl::GetUniformLocation(basicProgram_, "uPretransformed");
  basicLocations_[kLocTransform] = gl::GetUniformLocation(basicProgram_, "uTransform");
  basicLocations_[kLocTexMode] = gl::GetUniformLocation(basicProgram_, "uTexMode");
  basicLocations_[kLocTex2D] = gl::GetUniformLocation(basicProgram_, "uTex2D");
  basicLocations_[kLocTexCube] = gl::GetUniformLocation(basicProgram_, "uTexCube");
  gl::UseProgram(basicProgram_);
  // Samplers of different types may not share a texture unit in a draw, even if one goes unread,
  // so 2D gets unit 0 and cube unit 1. The values stay with the program and are set once.
  gl::Uniform1i(basicLocations_[kLocTex2D], 0);
  gl::Uniform1i(basicLocations_[kLocTexCube], 1);
  return true;
}

void RenderDevice::SetTexture(int stage, DeviceTexture* texture) {
  if (stage >= 0 && stage < 8) stageTextures_[stage] = texture;
}

void RenderDevice::CreateSharedBuffers() {
  // Each buffer is made only when its pointer is null, so ApplyDefaultStates can call this every
  // time it runs.
  if (!dynamicVertices_)
    dynamicVertices_ = new VertexBuffer(kDynamicVertexFormat, kDynamicVertexStride, kDynamicVertexCount,
                                        kUsageDynamic | kUsageWriteOnly, kPoolDefault);
  if (!dynamicIndices_)
    dynamicIndices_ = new IndexBuffer(kDynamicIndexCount, kUsageDynamic | kUsageWriteOnly, kPoolDefault);
  if (!quadIndices_) {
    quadIndices_ = new IndexBuffer(kQuadIndexCount, kUsageWriteOnly, kPoolManaged);
    if (auto* p = static_cast<uint16_t*>(quadIndices_->LockRange(0, 0, 0))) {
      for (uint32_t k = 0; k < kQuadIndexCount / 6; ++k) {
        // Quad k owns vertices 4k to 4k + 3. For k = 1 the indices are 4, 5, 6 and 4, 6, 7: two
        // triangles sharing the diagonal 4-6.
        const uint16_t v = uint16_t(4 * k);
        const uint16_t quad[6] = {v, uint16_t(v + 1), uint16_t(v + 2), v, uint16_t(v + 2), uint16_t(v + 3)};
        std::memcpy(p + 6 * k, quad, sizeof(quad));
      }
      quadIndices_->Unlock();
    }
  }
}

VertexBuffer* RenderDevice::CreateVertexBuffer(uint32_t vertexFormat, uint32_t stride, uint32_t count,
                                               uint32_t usage, int pool) {
  auto* b = new VertexBuffer(vertexFormat, stride, count, usage, pool);
  // The list lets the device reach the buffer when default-pool objects are released or recreated;
  // the back pointer tells the buffer which list it is in.
  vertexBuffers_.PushBack(b);
  b->list = &vertexBuffers_;
  return b;
}

IndexBuffer* RenderDevice::CreateIndexBuffer(uint32_t count, uint32_t usage, int pool) {
  auto* b = new IndexBuffer(count, usage, pool);
  indexBuffers_.PushBack(b);
  b->list = &indexBuffers_;
  return b;
}

// Hands out the one shared buffer with its format and stride overwritten, so an earlier caller's
// settings are gone after this. Null until CreateSharedBuffers has run.
VertexBuffer* RenderDevice::GetDynamicVertexBuffer(uint32_t vertexFormat, uint32_t stride) {
  if (!dynamicVertices_) return nullptr;
  dynamicVertices_->vertexFormat = vertexFormat;
  dynamicVertices_->SetStride(stride);
  return dynamicVertices_;
}

// Drops the GL objects but keeps the buffer structures and their list entries, so that
// RecreateDefaultPoolBuffers can find them again. The quad indices are in the managed pool and
// stay.
void RenderDevice::ReleaseDefaultPoolBuffers() {
  for (VertexBuffer* b : vertexBuffers_)
    if (b->pool == kPoolDefault) b->ReleaseObject();
  for (IndexBuffer* b : indexBuffers_)
    if (b->pool == kPoolDefault) b->ReleaseObject();
  if (dynamicVertices_) dynamicVertices_->ReleaseObject();
  if (dynamicIndices_) dynamicIndices_->ReleaseObject();
}

void RenderDevice::RecreateDefaultPoolBuffers() {
  auto recreate = [](DeviceBuffer* b) {
    // A buffer that still has its object is left as it is, and one whose creation fails is not
    // rewound.
    if (b && !b->object && b->CreateObject()) b->Rewind();
  };
  for (VertexBuffer* b : vertexBuffers_) recreate(b);
  for (IndexBuffer* b : indexBuffers_) recreate(b);
  recreate(dynamicVertices_);
  recreate(dynamicIndices_);
}

void RenderDevice::FreeBuffers() {
  // Each listed buffer loses the device's reference; one that outlives it
  // is no longer in a list and has no GL buffer left (the context goes).
  auto drop = [](NodeListBase& list) {
    // Takes the first node each time rather than walking the list, since Release may destroy the
    // node just removed.
    while (!list.Empty()) {
      auto* b = static_cast<DeviceBuffer*>(list.Remove(list.FirstNode()));
      b->list = nullptr;
      b->ReleaseObject();
      b->Release();
    }
  };
  drop(vertexBuffers_);
  drop(indexBuffers_);
  // The shared buffers were never put in the lists, so they are released separately.
  for (DeviceBuffer* b : {static_cast<DeviceBuffer*>(dynamicVertices_), static_cast<DeviceBuffer*>(dynamicIndices_),
                          static_cast<DeviceBuffer*>(quadIndices_)})
    if (b) b->Release();
  dynamicVertices_ = nullptr;
  dynamicIndices_ = nullptr;
  quadIndices_ = nullptr;
  // The cached serials name buffers that are now gone; clearing them makes the next draw bind
  // afresh.
  streamSerial_ = boundIndexSerial_ = 0;
}

void RenderDevice::BindVertexLayout(VertexBuffer* buffer, uint32_t vertexFormat, uint32_t stride) {
  // Attribute pointers depend on all three values, so a change in any one of them sets every
  // attribute again. They are stored in the bound vertex array, which is why the caller binds
  // vertexArray_ first.
  if (buffer->serial == streamSerial_ && vertexFormat == streamFormat_ && stride == streamStride_) return;
  streamSerial_ = buffer->serial;
  streamFormat_ = vertexFormat;
  streamStride_ = stride;
  gl::BindBuffer(GL_ARRAY_BUFFER, buffer->object);
  const VertexLayout layout = DescribeVertexFormat(vertexFormat);
  for (int a = 0; a < kAttribCount; ++a) {
    const VertexElement& e = layout.elements[a];
    if (!e.present) {
      // Without this an attribute missing from the format would go on reading through the pointer
      // of an earlier layout.
      gl::DisableVertexAttribArray(a);
      continue;
    }
    const void* offset = reinterpret_cast<const void*>(uintptr_t(e.offset));
    switch (e.type) {
      case VertexElement::kFloat:
        gl::VertexAttribPointer(a, e.components, GL_FLOAT, GL_FALSE, GLsizei(stride), offset);
        break;
      case VertexElement::kColor:   // a word ARGB: bytes B, G, R, A
        // GL_BGRA puts the bytes back in order and GL_TRUE scales them to 0..1: the word
        // 0xFF804020 gives red 0x80 / 255, about 0.5.
        gl::VertexAttribPointer(a, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), offset);
        break;
      case VertexElement::kUByte4:
        // The integer form of the call hands the bytes to the shader as whole numbers, without
        // conversion to float.
        gl::VertexAttribIPointer(a, 4, GL_UNSIGNED_BYTE, GLsizei(stride), offset);
        break;
    }
    gl::EnableVertexAttribArray(a);
  }
}

void RenderDevice::DrawSurfaceRecord(SurfaceRecord& s) {
  if (!deviceReady_ || s.vertexStride == 0) return;
  int32_t base = s.baseVertex;
  uint32_t start = s.startIndex;
  VertexBuffer* vb = s.vertexBuffer;
  if (!vb) {
    vb = GetDynamicVertexBuffer(s.vertexFormat, s.vertexStride);
    const uint32_t bytes = s.vertexCount * s.vertexStride;
    // This path copies the vertices on every draw. The start of the copy is read from
    // writePosition while the lock is held, and replaces the record's baseVertex.
    void* p = vb && s.vertices ? vb->LockAppend(bytes) : nullptr;
    if (!p) return;
    std::memcpy(p, s.vertices, bytes);
    s.flags &= ~kSurfaceVerticesChanged;
    base = int32_t(vb->writePosition);
    vb->Unlock();
  } else if (s.vertices && (s.flags & kSurfaceVerticesChanged)) {
    const uint32_t bytes = s.vertexCount * s.vertexStride;
    // The offset is in bytes: base 100, first vertex 20 and stride 32 give 3840. If the lock fails
    // the flag stays set, so the next draw tries the copy again.
    if (void* p = vb->LockRange((uint32_t(s.baseVertex) + s.firstVertex) * s.vertexStride, bytes, 0)) {
      std::memcpy(p, s.vertices, bytes);
      vb->Unlock();
      s.flags &= ~kSurfaceVerticesChanged;
    }
  }
  // The object is absent after ReleaseDefaultPoolBuffers until it is made again.
  if (!vb->object) return;

  gl::BindVertexArray(vertexArray_);
  // A shader's vertex declaration stands in for the surface's format.
  const uint32_t layoutKey = declaration_ ? declaration_ : s.vertexFormat;
  BindVertexLayout(vb, layoutKey, s.vertexStride);
  UploadConstants();
  // Zero, from a missing shader or an effect without a program, selects the basic program below.
  const uint32_t program = currentShader_ ? currentShader_->GetEffect().DrawProgram(states_.alphaTest) : 0;
  if (program) {
    BindSamplers(true);
    gl::UseProgram(program);
  } else {
    if (!CreateBasicProgram()) return;
    // With the sampler objects unbound, each texture's own filter and wrap settings apply.
    BindSamplers(false);
    // The uniform calls below act on the program in use, so this comes before them.
    gl::UseProgram(basicProgram_);
    gl::Uniform1i(basicLocations_[kLocPretransformed], DescribeVertexFormat(layoutKey).pretransformed ? 1 : 0);
    // Rows of M become the columns GL reads, so `uTransform * v` is p x M.
    gl::UniformMatrix4fv(basicLocations_[kLocTransform], 1, GL_FALSE, &basicTransform_.m[0][0]);
    DeviceTexture* tex = stageTextures_[0];
    int mode = 0;
    if (tex && tex->object) {
      mode = tex->kind == kKindCube ? 2 : 1;
      // The units match those given to uTex2D and uTexCube in CreateBasicProgram.
      gl::ActiveTexture(mode == 2 ? GL_TEXTURE1 : GL_TEXTURE0);
      gl::BindTexture(tex->GlTarget(), tex->object);
      gl::ActiveTexture(GL_TEXTURE0);
    }
    gl::Uniform1i(basicLocations_[kLocTexMode], mode);
  }

  const GLenum primitive = GlPrimitive(s.primitiveType);
  const uint32_t drawn = VerticesOf(s.primitiveType, s.primitiveCount);
  if (s.indexCount == 0) {
    // A range outside the buffer would read whatever GL has there: skip it.
    if (base < 0 || uint64_t(base) + drawn > vb->count) return;
    gl::DrawArrays(primitive, base, GLsizei(drawn));
    return;
  }
  IndexBuffer* ib = s.indexBuffer;
  if (!ib) {
    ib = dynamicIndices_;
    void* p = ib && s.indices ? ib->LockAppend(s.indexCount * 2) : nullptr;
    if (!p) return;
    std::memcpy(p, s.indices, s.indexCount * 2);
    // Counted in indices, not bytes; the draw call doubles it.
    start = ib->writePosition;
    ib->Unlock();
  }
  if (!ib->object || uint64_t(start) + drawn > ib->count) return;
  // The index binding is part of the vertex array too, so this cache holds only while vertexArray_
  // is bound.
  if (ib->serial != boundIndexSerial_) {
    gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->object);
    boundIndexSerial_ = ib->serial;
  }
  // GL adds base to each index, so indices may count from the surface's own first vertex. The
  // offset is in bytes: start 300 becomes 600.
  gl::DrawElementsBaseVertex(primitive, GLsizei(drawn), GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(uintptr_t(start) * 2), base);
}

}  // namespace vv
