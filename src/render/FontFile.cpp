/*
 * Turns the bytes of a font data file into a FontData and back. ReadFontData checks each count
 * against the bytes left before it sizes a table by it, and hands the result over only at the end,
 * so a failed read leaves the caller's font empty. WriteFontData appends the fields in the same
 * order, so a change of layout has to be made in both.
 */
#include "render/FontFile.h"

#include <algorithm>
#include <cstring>

#include "core/LittleEndian.h"

namespace vv {
namespace {

float LoadFloat(const uint8_t* p) {
  const uint32_t bits = LoadLE32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

void AppendFloat(std::vector<uint8_t>& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  AppendLE32(out, bits);
}

FontFileResult Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return FontFileResult::kBadData;
}

}  // namespace

FontFileResult ReadFontData(const uint8_t* data, size_t size, FontData* font, std::string* error) {
  *font = FontData();
  if (size < 4) return Fail(error, "truncated header");
  // Checked before the rest of the header, so a short file of another version still gives
  // kBadVersion.
  if (LoadLE32(data) != kFontDataVersion) {
    if (error) *error = "version is not 5";
    return FontFileResult::kBadVersion;
  }
  if (size < 22) return Fail(error, "truncated header");
  FontData f;
  f.cellHeight = LoadFloat(data + 4);
  f.topPadding = LoadFloat(data + 8);
  f.metric3 = LoadFloat(data + 12);
  f.lineHeight = LoadFloat(data + 16);
  // Adding in size_t keeps a highest code of 65535 from wrapping to 0. A highest code of 255 means
  // 256 entries, so 256 * 2 + 4 = 516 more bytes are needed.
  const size_t entries = size_t(LoadLE16(data + 20)) + 1;
  size_t at = 22;
  if (size - at < entries * 2 + 4) return Fail(error, "glyph index runs past the end");
  f.glyphIndex.resize(entries);
  for (size_t i = 0; i < entries; ++i, at += 2) f.glyphIndex[i] = LoadLE16(data + at);
  const uint32_t count = LoadLE32(data + at);
  at += 4;
  if (count == 0) return Fail(error, "no glyphs");
  // Dividing avoids the overflow count * 24 could have with a 32-bit size_t. With 100 bytes left,
  // 4 records fit and a count of 5 fails.
  if ((size - at) / kFontGlyphRecordSize < count) return Fail(error, "glyph records run past the end");
  f.glyphs.resize(count);
  for (FontGlyph& g : f.glyphs) {
    const uint8_t* p = data + at;
    g.u0 = LoadFloat(p);
    g.v0 = LoadFloat(p + 4);
    g.u1 = LoadFloat(p + 8);
    g.v1 = LoadFloat(p + 12);
    g.left = int16_t(LoadLE16(p + 16));
    g.width = int16_t(LoadLE16(p + 18));
    g.advance = int16_t(LoadLE16(p + 20));
    g.unused = int16_t(LoadLE16(p + 22));
    at += kFontGlyphRecordSize;
  }
  // Out-of-range indices fall back to glyph 0 rather than reading past the
  // table when drawn.
  for (uint16_t& index : f.glyphIndex)
    if (index >= count) index = 0;
  *font = std::move(f);
  return FontFileResult::kOk;
}

std::vector<uint8_t> WriteFontData(const FontData& font) {
  std::vector<uint8_t> out;
  AppendLE32(out, kFontDataVersion);
  AppendFloat(out, font.cellHeight);
  AppendFloat(out, font.topPadding);
  AppendFloat(out, font.metric3);
  AppendFloat(out, font.lineHeight);
  // At least one entry is written, since the file stores the count less one; 65536 entries are
  // stored as 65535.
  const size_t entries = font.glyphIndex.empty() ? 1 : std::min<size_t>(font.glyphIndex.size(), 65536);
  AppendLE16(out, uint16_t(entries - 1));
  for (size_t i = 0; i < entries; ++i) AppendLE16(out, i < font.glyphIndex.size() ? font.glyphIndex[i] : 0);
  AppendLE32(out, uint32_t(font.glyphs.size()));
  for (const FontGlyph& g : font.glyphs) {
    AppendFloat(out, g.u0);
    AppendFloat(out, g.v0);
    AppendFloat(out, g.u1);
    AppendFloat(out, g.v1);
    AppendLE16(out, uint16_t(g.left));
    AppendLE16(out, uint16_t(g.width));
    AppendLE16(out, uint16_t(g.advance));
    AppendLE16(out, uint16_t(g.unused));
  }
  return out;
}

}  // namespace vv
