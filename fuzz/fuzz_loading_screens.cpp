// Runs bytes as the loading-screen list and one layout file through the
// set's reader: the input is split at its first zero byte into the list's
// text and the text of "layout.qed", which the list may name for any kind.
// Whatever the counts say, the set holds only the layouts present, every
// item has a known type and an alpha in 0..1, and picking and drawing stay
// in bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzDataFile.h"
#include "render/NullRenderer.h"
#include "gui/LoadingScreen.h"

namespace {

constexpr const char* kList = "data/scripts/LoadingScreens/LoadingScreenList.qed";

void Check(vv::LoadingScreenLayout& layout) {
  for (const vv::LoadingScreenItem& item : layout.Items())
    if (item.type < 0 || item.type > 2 || !(item.alpha >= 0.0f && item.alpha <= 1.0f)) std::abort();
  vv::NullRenderer renderer;
  layout.LoadTextures(renderer);
  layout.SetBarValue(0.5f);
  for (int ms = 0; ms < 200; ms += 40) layout.Draw(renderer, ms);
  layout.ReleaseTextures();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(
      argc, argv, "loading-screens",
      "Default = 'layout.qed'\n"
      "Generic = { Count = 2, Files = { { Name = 'layout.qed' }, { Name = 'layout.qed', Level = 3 } } }\n"
      "Stunt = { Count = 1, Files = { { Name = 'layout.qed', Level = 4 } } }\n"
      "BackgroundCount = 1\nBackgrounds = { { Image = 'arena.tga', Level = 7 } }\n"
      "\0"
      "Background = 'a.tga'\n"
      "LoadingAnimation = { Frames = 2, FrameTime = 100, Files = { { Name = 'f1.tga' }, { Name = 'f2.tga' } } }\n"
      "LoadingBar = { Image = 'bar.tga', Position = { 120, 400 }, Width = 400, Height = 16 }\n"
      "ItemCount = 2\nItems = { { ItemType = 2, Position = { 0, 0 }, Width = 640, Height = 40, Alpha = 0.5 },\n"
      "  { ItemType = 1, File = 'p.tga', TexSize = { 256, 256 }, TexCoords = { 0, 0, 128, 128 } } }\n");
  vv::fuzz::WriteDataFile("data/language/languages.qed", reinterpret_cast<const uint8_t*>("Languages = {}\n"), 15);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t listSize = zero ? size_t(zero - data) : size;
  const uint8_t* layout = zero ? zero + 1 : data + size;
  if (!vv::fuzz::PrepareDataFile(kList, data, listSize)) return 0;
  if (!vv::fuzz::WriteDataFile("layout.qed", layout, size_t(data + size - layout))) return 0;
  try {
    vv::LoadingScreen screens;
    screens.Load(kList);
    Check(screens);
    for (int kind = 0; kind < vv::LoadingScreen::kKindCount; ++kind) {
      for (int level : {-1, 3, 4}) Check(screens.PickLayout(kind, level));
    }
    (void)screens.LevelBackground(7);
  } catch (const vv::fuzz::Fatal&) {
  }
  return 0;
}
