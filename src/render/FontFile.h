#pragma once

// The font data file: glyph rectangles and metrics of a bitmap font whose
// glyph images are in a texture beside it. Little-endian:
//   u32 version (5); f32 cell height, top padding, a third metric, line
//   height; u16 highest character code N; (N + 1) x u16 glyph index;
//   u32 glyph count G; G x 24-byte glyph records
//   (f32 u0, v0, u1, v1; i16 left offset, width, advance, unused).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vv {

inline constexpr uint32_t kFontDataVersion = 5;
inline constexpr size_t kFontGlyphRecordSize = 24;

struct FontGlyph {
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  int16_t left = 0, width = 0, advance = 0, unused = 0;
};

struct FontData {
  float cellHeight = 0, topPadding = 0, metric3 = 0, lineHeight = 0;
  // Entry c is the glyph of character code c; its size is the highest code
  // plus one.
  std::vector<uint16_t> glyphIndex;
  std::vector<FontGlyph> glyphs;
};

enum class FontFileResult {
  kOk,
  kBadVersion,   // a version other than 5: no font
  kBadData,      // truncated or inconsistent
};

// Reads a whole font data file. The glyph count must be at least 1 (glyph 0
// is the fallback) and every count must fit the data; an index naming a
// glyph past the table reads as 0. On failure `error` says why.
FontFileResult ReadFontData(const uint8_t* data, size_t size, FontData* font, std::string* error = nullptr);

// The file for the data (the glyph index holds at most 65536 entries).
std::vector<uint8_t> WriteFontData(const FontData& font);

}  // namespace vv
