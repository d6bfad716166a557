#pragma once

// The record every drawn surface points to: textures, shader, blending and
// alpha test, colours, flags, and the numbers that place it in the render
// queue.

#include <cstdint>
#include <string>

namespace vv {

class DeviceTexture;
class Shader;

// Material flags.
enum : uint32_t {
  kMaterialTwoSided = 0x1,
  kMaterialNoDepthWrite = 0x2,
  kMaterialClampU0 = 0x4,
  kMaterialClampV0 = 0x8,
  kMaterialClampU1 = 0x10,
  kMaterialClampV1 = 0x20,
  kMaterialAddressMask = 0x3C,
  kMaterialAlphaTest = 0x40,
  kMaterialTextureFactor = 0x80,
  kMaterialQueueAlphaTested = 0x2000,
  kMaterialOpaqueAlphaTested = 0x4000,
};

struct alignas(16) Material {
  DeviceTexture* textures[4];
  Shader* shader;
  uint32_t blendMode;
  uint32_t alphaRef;
  alignas(16) float color1[4];
  float color2[4];
  float color3[4];
  float color4[4];
  uint32_t word;
  uint32_t textureFactor;
  uint32_t flags;
  std::string name;
  int transparentPriority;
  int kind;
  int renderBucket;
  int sortId;

  Material() { Init(); }
  // Every field to its default; the name is left as it is.
  void Init();
  // Every field, the name as a string.
  void CopyFrom(const Material& other);
};

class Renderer;

// A material built from a shader number (by the model, car and track
// material code): the shader, the kind and the render bucket from the
// shader's opaque layer, or its transparent layer when the material
// blends. A blending material with flag 0x4000 is drawn alpha-tested and
// opaque instead.
void SetMaterialShader(Material& material, Renderer& renderer, int shaderNumber);

}  // namespace vv
