// Runs bytes as the fonts file "data/global/Fonts/fonts.qed" through the
// start-up's AddAllFonts, with the demo's two font data files in place:
// the registry holds at most its capacity, and the global scale and every
// font's top padding stay in their ranges, so that text measures finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDataFile.h"
#include "core/RefCounted.h"
#include "render/Font.h"
#include "render/FontFile.h"
#include "render/FontRegistry.h"
#include "script/ScriptState.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(argc, argv, "fonts",
                               "Fonts = {\n  DataPath = \"data/global/Fonts/\",\n"
                               "  Small = { Texture = \"data/global/Fonts/sans16.tga\",\n"
                               "    Data = \"data/global/Fonts/sans16.dat\", TopPadding = 0 },\n"
                               "  Large = { Texture = \"data/global/Fonts/sansbold32.tga\",\n"
                               "    Data = \"data/global/Fonts/sansbold32.dat\", TopPadding = 2 },\n"
                               "}\nGlobalFontScale = 1.0\n");
  // Font data with a few glyphs, under both of the demo's names.
  vv::FontData font;
  font.cellHeight = font.lineHeight = 16;
  font.glyphs.resize(3);
  font.glyphs[1] = {0, 0, 0.5f, 0.5f, 1, 8, 9, 0};
  font.glyphs[2] = {0.5f, 0, 1, 0.5f, 0, 6, 7, 0};
  font.glyphIndex.assign(128, 1);
  font.glyphIndex[' '] = 2;
  const std::vector<uint8_t> bytes = vv::WriteFontData(font);
  for (const char* name : {"data/global/Fonts/sans16.dat", "data/global/Fonts/sansbold32.dat"})
    vv::fuzz::WriteDataFile(name, bytes.data(), bytes.size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr const char* kPath = "data/global/Fonts/fonts.qed";
  if (!vv::fuzz::PrepareDataFile(kPath, data, size)) return 0;
  vv::SetGlobalFontScale(1.0f);
  vv::Acquired<vv::FontRegistry> registry;
  try {
    vv::ScriptState state("fonts");
    vv::AddAllFonts(state.State(), kPath);
  } catch (const vv::fuzz::Fatal&) {
    return 0;
  }
  const float scale = vv::GlobalFontScale();
  if (!(scale >= vv::kMinGlobalFontScale && scale <= vv::kMaxGlobalFontScale)) std::abort();
  if (registry->Count() > vv::kFontRegistryCapacity) std::abort();
  for (int i = 0; i < registry->Count(); ++i) {
    vv::Font* font = registry->At(i).font;
    if (!font || !(std::fabs(font->Data().topPadding) <= vv::kMaxFontTopPadding)) std::abort();
    float width = 0, height = 0;
    font->MeasureText(u"Velvane 2", &width, &height, false, true);
    if (!std::isfinite(width) || !std::isfinite(height)) std::abort();
  }
  return 0;
}
