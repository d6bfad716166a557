// Bytes as the two atlases of button pictures, "data/menu/pc_buttons.qed"
// (up to the input's first zero byte) and "data/menu/control_keys.qed" (the
// rest), loaded into the table of button icons as the menus load it: every
// index in range gives a picture with finite frames or none, an index out
// of range gives none, and the table forgets its pictures with their
// texture bucket.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzDataFile.h"
#include "core/RefCounted.h"
#include "render/TextureCache.h"
#include "ui/ButtonIcons.h"

namespace {

constexpr int kBucket = 5;

void RequireFinite(const std::vector<std::array<float, 2>>& values) {
  for (const auto& v : values)
    if (!std::isfinite(v[0]) || !std::isfinite(v[1])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::ThrowOnFatal();
  vv::fuzz::EnterScratchGameFolder("button-icons");
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    std::string seed =
        "pc_buttons_size = {128, 64}\n"
        "pc_buttons = { enter_btn = {0, 0, 32, 32}, esc_btn = {32, 0, 32, 32},\n"
        "  l_arrow_btn = {{64, 0, 16, 16}, {80, 0, 16, 16}} }\n";
    seed += '\0';
    seed += "control_keys_size = {256, 32}\ncontrol_keys = { ps2_cross = {0, 0, 24, 24}, xbox_a = {24, 0, 24, 24} }\n";
    return std::vector<std::string>{seed};
  });
  // The textures only have to exist: nothing loads them without a device.
  const uint8_t texture[1] = {0};
  vv::fuzz::WriteDataFile("data/menu/pc_buttons.tga", texture, sizeof texture);
  vv::fuzz::WriteDataFile("data/menu/control_keys.tga", texture, sizeof texture);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t first = zero ? size_t(zero - data) : size;
  const size_t second = zero ? first + 1 : size;
  if (!vv::fuzz::PrepareDataFile("data/menu/pc_buttons.qed", data, first) ||
      !vv::fuzz::WriteDataFile("data/menu/control_keys.qed", data + second, size - second))
    return 0;
  vv::Acquired<vv::TextureCache> textures;
  {
    vv::ButtonIcons icons;
    try {
      icons.LoadButtonIcons(kBucket);
    } catch (const vv::fuzz::Fatal&) {
      textures->ReleaseBucket(kBucket);
      return 0;
    }
    for (int i = 0; i < vv::kButtonIconCount; ++i)
      if (const vv::AtlasSprite* sprite = icons.Icon(i)) {
        if (sprite->frameSizes.size() > 256 || sprite->frameRects.size() != 2 * sprite->frameSizes.size())
          std::abort();
        RequireFinite(sprite->frameSizes);
        RequireFinite(sprite->frameRects);
      }
    if (icons.Icon(-1) || icons.Icon(vv::kButtonIconCount)) std::abort();
    textures->ReleaseBucket(kBucket);
    for (int i = 0; i < vv::kButtonIconCount; ++i)
      if (icons.Icon(i)) std::abort();
  }
  return 0;
}
