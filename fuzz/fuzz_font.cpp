// The font data reader on arbitrary bytes; what it accepts must survive a
// write and a second read unchanged.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/FontFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::FontData font;
  if (vv::ReadFontData(data, size, &font) != vv::FontFileResult::kOk) return 0;
  if (font.glyphs.empty() || font.glyphIndex.empty()) __builtin_trap();
  for (uint16_t index : font.glyphIndex)
    if (index >= font.glyphs.size()) __builtin_trap();
  const std::vector<uint8_t> bytes = vv::WriteFontData(font);
  vv::FontData again;
  if (vv::ReadFontData(bytes.data(), bytes.size(), &again) != vv::FontFileResult::kOk) __builtin_trap();
  if (vv::WriteFontData(again) != bytes) __builtin_trap();
  return 0;
}
