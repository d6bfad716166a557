// Reads bytes as the description of a demo sprite atlas: either a clear
// error or sprites whose sizes the atlas builder can pack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "DemoAtlas.h"
#include "FuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::ThrowOnFatal();
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    return std::vector<std::string>{"# keys\nenter_btn 40 20 key FF2C3440 FFF0F0F0 ENTER\nring 8 8 ring 80FFFFFF 00000000\n"};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<vv::demo::AtlasSpriteSource> sprites;
  std::string error;
  const bool ok = vv::demo::ParseAtlasDescription(std::string(data, data + size), "fuzz.atlas", &sprites, &error);
  if (!ok) {
    if (error.rfind("fuzz.atlas:", 0) != 0 || !sprites.empty()) std::abort();
    return 0;
  }
  for (const auto& s : sprites)
    if (s.width < 1 || s.width > vv::demo::kMaxAtlasSprite || s.height < 1 || s.height > vv::demo::kMaxAtlasSprite)
      std::abort();
  // Packing a few is cheap; a long list is read only.
  if (sprites.size() <= 8) {
    const vv::demo::AtlasFiles atlas = vv::demo::BuildAtlas("fuzz", sprites);
    if (atlas.argb.size() != size_t(atlas.width) * size_t(atlas.height)) std::abort();
  }
  return 0;
}
