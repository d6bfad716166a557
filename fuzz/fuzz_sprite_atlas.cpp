// Runs bytes as a sprite atlas's file "<folder>/<name>.qed" through the
// atlas reader, asking for a few sprites as the HUD does: every frame it
// makes has a finite size and texture rectangle, and no sprite has more
// frames than its 8-bit frame number reaches. The demo has no atlas yet:
// the seed is written here.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzDataFile.h"
#include "core/RefCounted.h"
#include "render/SpriteAtlas.h"
#include "render/TextureCache.h"

namespace {

constexpr const char* kFolder = "data/menu";

void RequireFinite(const std::vector<std::array<float, 2>>& values) {
  for (const auto& v : values)
    if (!std::isfinite(v[0]) || !std::isfinite(v[1])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(argc, argv, "sprite-atlas",
                               "hud_size = {256, 128}\n"
                               "hud = { speed = {0, 0, 64, 32}, needle = {64, 0, 8, 48},\n"
                               "  digits = {{0, 64, 16, 24}, {16, 64, 16, 24}, {32, 64, 16, 24}} }\n");
  // The texture only has to exist: nothing loads it here.
  const uint8_t texture[1] = {0};
  vv::fuzz::WriteDataFile(std::string(kFolder) + "/hud.tga", texture, sizeof texture);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!vv::fuzz::PrepareDataFile(std::string(kFolder) + "/hud.qed", data, size)) return 0;
  vv::Acquired<vv::TextureCache> textures;
  vv::AtlasSprite *speed = nullptr, *needle = nullptr, *digits = nullptr, *missing = nullptr;
  const vv::SpriteRequest requests[] = {
      {"speed", &speed}, {"needle", &needle}, {"digits", &digits}, {"missing", &missing}, {nullptr, nullptr}};
  {
    vv::SpriteAtlas atlas;
    try {
      atlas.Load(kFolder, "hud", requests, 1, 3);
    } catch (const vv::fuzz::Fatal&) {
      textures->ReleaseBucket(3);
      return 0;
    }
    for (const vv::AtlasSprite* sprite : {speed, needle, digits, missing}) {
      if (!sprite || sprite->frameSizes.size() > 256 || sprite->frameRects.size() != 2 * sprite->frameSizes.size())
        std::abort();
      RequireFinite(sprite->frameSizes);
      RequireFinite(sprite->frameRects);
    }
  }
  textures->ReleaseBucket(3);
  return 0;
}
