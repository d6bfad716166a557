#include "world/SkyBox.h"

#include <cmath>
#include <numbers>

#include "render/Renderer.h"
#include "render/TextureCache.h"
#include "render/VertexFormat.h"
#include "world/TrackGeometry.h"

namespace vv {

namespace {

// Texture edges half a texel in, so that the clamped faces meet without
// seams.
constexpr float kLow = 1.0f / 512.0f;
constexpr float kHigh = 0.998046875f;
constexpr uint16_t kStripIndices[4] = {1, 2, 0, 3};
// A side: its upper half, then the lower half in the horizon's colour
// (top left, top right, horizon left, horizon right, bottom left, bottom
// right), each triangle wound as the top's.
constexpr uint16_t kSideStripIndices[6] = {0, 1, 3, 2, 5, 4};
constexpr uint32_t kFaceTextureFlags = 0x1C;

void MakeStrip(SurfaceRecord& s, const SkyVertex* vertices, const uint16_t* indices, uint32_t count) {
  s.vertexFormat = kFvfXyz | kFvfDiffuse | FvfTex(1);
  s.vertexStride = sizeof(SkyVertex);
  s.primitiveType = kTriangleStrip;
  s.vertexCount = count;
  s.primitiveCount = count - 2;
  s.indexCount = count;
  s.vertices = vertices;
  s.indices = indices;
  s.flags &= ~kSurfaceBlends;
}

}  // namespace

SkyBox::SkyBox(const std::string& path, float boxSize) : size(boxSize) {
  const float s = boxSize;
  sideVertices[0] = {-s, s, s, 0xFFFFFFFFu, kLow, 1.0f / 256.0f};
  sideVertices[1] = {s, s, s, 0xFFFFFFFFu, kHigh, 1.0f / 256.0f};
  sideVertices[2] = {s, 0, s, 0xFFFFFFFFu, kHigh, 1.0f};
  sideVertices[3] = {-s, 0, s, 0xFFFFFFFFu, kLow, 1.0f};
  // Below the horizon the face keeps the picture's last row: where a high
  // camera sees past the ground's edge and under the horizon ring, the
  // haze of the horizon shows rather than whatever the frame held before.
  sideVertices[4] = {s, -s, s, 0xFFFFFFFFu, kHigh, 1.0f};
  sideVertices[5] = {-s, -s, s, 0xFFFFFFFFu, kLow, 1.0f};
  topVertices[0] = {-s, s, s, 0xFFFFFFFFu, kLow, kLow};
  topVertices[1] = {s, s, s, 0xFFFFFFFFu, kHigh, kLow};
  topVertices[2] = {s, -s, s, 0xFFFFFFFFu, kHigh, kHigh};
  topVertices[3] = {-s, -s, s, 0xFFFFFFFFu, kLow, kHigh};
  MakeStrip(side, sideVertices, kSideStripIndices, 6);
  MakeStrip(top, topVertices, kStripIndices, 4);
  Load(path);
}

void SkyBox::Load(const std::string& path) {
  static const char* const kSuffixes[kFaceCount] = {"_r.tga", "_l.tga", "_u.tga", "_f.tga", "_b.tga"};
  // The face names are whole paths.
  TextureCache::SetSearchPath(nullptr);
  TextureCache::SetSearchPath2(nullptr);
  TextureCache* cache = CurrentRenderer() ? TextureCache::Instance() : nullptr;
  for (int face = 0; face < kFaceCount; ++face) {
    Material& m = materials[face];
    m.Init();
    m.name = path + kSuffixes[face];
    m.flags = kMaterialNoDepthWrite | kMaterialClampU0 | kMaterialClampV0;
    for (int i = 0; i < 4; ++i) m.color1[i] = m.color4[i] = 0.0f;
    if (cache) m.textures[0] = cache->GetTexture(m.name.c_str(), kTrackTextureBucket, kFaceTextureFlags);
  }
}

Matrix4 SkyBox::FaceBasis(int face) {
  Matrix4 b;
  switch (face) {
    case kRight: b.SetRow(0, {0, 0, -1}), b.SetRow(1, {0, 1, 0}), b.SetRow(2, {1, 0, 0}); break;
    case kLeft: b.SetRow(0, {0, 0, 1}), b.SetRow(1, {0, 1, 0}), b.SetRow(2, {-1, 0, 0}); break;
    case kUp: b.SetRow(0, {1, 0, 0}), b.SetRow(1, {0, 0, -1}), b.SetRow(2, {0, 1, 0}); break;
    case kBack: b.SetRow(0, {-1, 0, 0}), b.SetRow(1, {0, 1, 0}), b.SetRow(2, {0, 0, -1}); break;
    default: break;  // the front face is the quads' own
  }
  return b;
}

void SkyBox::Render(Renderer& renderer, float yaw) {
  Matrix4 turn;
  Matrix4::RotationY(turn, -yaw * std::numbers::pi_v<float> / 180.0f);
  // Centred on the eye (the view has no translation): the box never
  // shifts as the camera moves.
  for (int face = 0; face < kFaceCount; ++face) {
    renderer.SetWorldMatrix(FaceBasis(face) * turn);
    SurfaceRecord& surface = face == kUp ? top : side;
    surface.material = &materials[face];
    const int passes = renderer.BeginMaterial(&materials[face]);
    if (passes > 0) {
      renderer.BeginPass(0);
      renderer.CommitShaderChanges(surface, 0);
    }
    renderer.EndMaterial();
  }
}

}  // namespace vv
