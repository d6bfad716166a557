#include "render/Material.h"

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

}  // namespace vv
