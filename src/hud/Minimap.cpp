#include "hud/Minimap.h"

namespace vv {

void Minimap::Load(const char* levelName, const char* stageName, const char* variantName) {
  level = levelName;
  stage = stageName;
  variant = variantName;
  loaded = true;
}

}  // namespace vv
