/*
 * Resets and copies material records, and ties a material to a shader number, settling its
 * blending before choosing its render bucket.
 */
#include "render/Material.h"

#include "render/Renderer.h"

namespace vv {

void Material::Init() {
  for (DeviceTexture*& t : textures) t = nullptr;
  shader = nullptr;
  blendMode = 0;
  alphaRef = 8;
  for (int i = 0; i < 4; ++i) {
    color1[i] = 1;
    color2[i] = 0;
    color3[i] = 0;
    color4[i] = 1;
  }
  word = 0;
  textureFactor = 0xFFFFFFFFu;
  flags = 0;
  transparentPriority = 0;
  kind = 15;
  renderBucket = 0;
  sortId = 0;
}

void Material::CopyFrom(const Material& other) {
  if (this != &other) *this = other;
}

void SetMaterialShader(Material& m, Renderer& renderer, int number) {
  m.shader = renderer.GetShader(number);
  m.kind = number;
  // Must run before the bucket is chosen: clearing blendMode here is what selects the opaque layer
  // below. Depth writes return, and the alpha reference rises to 127.
  if (m.blendMode != 0 && (m.flags & kMaterialOpaqueAlphaTested)) {
    m.blendMode = 0;
    m.alphaRef = 127;
    m.flags = (m.flags & ~kMaterialNoDepthWrite) | kMaterialAlphaTest;
  }
  m.renderBucket = m.blendMode != 0 ? renderer.GetShaderTLayer(number) : renderer.GetShaderOLayer(number);
}

}  // namespace vv
