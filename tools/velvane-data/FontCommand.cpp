// velvane-data font: a bitmap font (texture and font data) rendered from a
// TrueType font.
//
//   font FONT.ttf PIXELS OUT.tga OUT.dat [--range FIRST-LAST]... [--text FILE]...
//
// The glyphs are white with their coverage as alpha, packed in rows into a
// texture 256 texels wide (wider for big sizes) whose height is a power of
// two. Without ranges the printable ASCII and Latin-1 characters are
// included; --text adds every character a UTF-8 file uses (the phrases).
// Glyph 0, the fallback, is the font's '?'.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Subcommand.h"
#include "ToolFiles.h"
#include "render/FontFile.h"
#include "render/Image.h"
#include "render/TgaFile.h"

namespace vv::tool {
namespace {

// One glyph copied out of FreeType, whose glyph slot is overwritten by the next load. The coverage
// holds width times rows bytes without padding, and top counts upwards from the baseline to the
// first row.
struct Rendered {
  char16_t code = 0;
  int left = 0, top = 0, advance = 0;
  int width = 0, rows = 0;
  std::vector<uint8_t> coverage;
};

// The UTF-16 units (BMP characters) of a UTF-8 file.
bool AddTextCharacters(const std::string& path, std::set<char16_t>* codes) {
  std::vector<uint8_t> s;
  if (!ReadWholeFile(path, &s)) return false;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    size_t n = 1;
    // The first byte tells the length and gives the top bits. E2 82 AC starts as 2 with length 3,
    // becomes 130 after the second byte and 8364 (U+20AC) after the third.
    if (c >= 0xF0) cp = c & 0x07, n = 4;
    else if (c >= 0xE0) cp = c & 0x0F, n = 3;
    else if (c >= 0xC0) cp = c & 0x1F, n = 2;
    // The test against the size keeps a sequence cut short at the end of the file from reading
    // past it.
    for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    // Line breaks and other control characters drop out here, as do characters that need two
    // UTF-16 units.
    if (cp >= 0x20 && cp < 0x10000) codes->insert(char16_t(cp));
  }
  return true;
}

int RunFont(const Args& args) {
  if (args.size() < 4) return BadArguments();
  const int pixels = std::atoi(args[1].c_str());
  if (pixels < 4 || pixels > 256) return BadArguments("PIXELS is 4 to 256");
  // A set, so that overlapping ranges and texts give each character once, in rising order; the
  // last element is then the highest code, which sizes the index table.
  std::set<char16_t> codes;
  bool ranged = false;
  for (size_t i = 4; i < args.size(); ++i) {
    if (args[i] == "--range" && i + 1 < args.size()) {
      unsigned long first = 0, last = 0;
      // Ranges are hexadecimal: 400-4FF adds 256 characters. The loop counter is wider than
      // char16_t, so a range up to FFFF still ends.
      if (std::sscanf(args[++i].c_str(), "%lx-%lx", &first, &last) != 2 || first > last || last > 0xFFFF)
        return BadArguments("bad range " + args[i]);
      for (unsigned long c = first; c <= last; ++c) codes.insert(char16_t(c));
      ranged = true;
    } else if (args[i] == "--text" && i + 1 < args.size()) {
      if (!AddTextCharacters(args[++i], &codes)) {
        std::fprintf(stderr, "velvane-data font: cannot read %s\n", args[i].c_str());
        return 1;
      }
    } else {
      return BadArguments("unknown argument " + args[i]);
    }
  }
  // Only --range replaces the default characters; --text alone adds to them.
  if (!ranged) {
    for (char16_t c = 0x20; c < 0x7F; ++c) codes.insert(c);
    for (char16_t c = 0xA0; c <= 0xFF; ++c) codes.insert(c);
  }

  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) || FT_New_Face(library, args[0].c_str(), 0, &face) ||
      FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels))) {
    std::fprintf(stderr, "velvane-data font: cannot open %s\n", args[0].c_str());
    if (library) FT_Done_FreeType(library);
    return 1;
  }
  // FreeType measures in 64ths of a pixel. Rounding away from the baseline keeps the cell big
  // enough: 950 and -250 become 15 and -4, a cell of 19.
  const int ascender = int(std::ceil(face->size->metrics.ascender / 64.0));
  const int descender = int(std::floor(face->size->metrics.descender / 64.0));
  const int cell = ascender - descender;
  const int lineHeight = int(std::ceil(face->size->metrics.height / 64.0));

  // Glyph 0 is the fallback '?', then every wanted character the font has.
  std::vector<Rendered> glyphs;
  auto render = [&](char16_t code) {
    const FT_UInt index = FT_Get_Char_Index(face, code);
    // Characters the font lacks are left out and later fall back on glyph 0. The '?' goes on even
    // without a glyph of its own, drawn as the font's missing-character glyph.
    if (code != '?' && index == 0) return;
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER)) return;
    const FT_GlyphSlot slot = face->glyph;
    Rendered r;
    r.code = code;
    r.left = slot->bitmap_left;
    r.top = slot->bitmap_top;
    r.advance = int(std::lround(slot->advance.x / 64.0));
    r.width = int(slot->bitmap.width);
    r.rows = int(slot->bitmap.rows);
    r.coverage.resize(size_t(r.width) * size_t(r.rows));
    // A bitmap row may be longer in memory than its width, so the source steps by pitch and the
    // copy by width.
    for (int y = 0; y < r.rows; ++y)
      for (int x = 0; x < r.width; ++x)
        r.coverage[size_t(y * r.width + x)] = slot->bitmap.buffer[y * slot->bitmap.pitch + x];
    glyphs.push_back(std::move(r));
  };
  // Has to come before the loop to become glyph 0. If the set holds '?' too, it is rendered again
  // under a later number, but its index entry is put back to 0 at the end.
  render('?');
  for (char16_t c : codes) render(c);
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  // Rows of cells, one texel apart so that filtering never bleeds.
  int textureWidth = 256;
  while (textureWidth < 4 * (cell + 2) && textureWidth < 4096) textureWidth *= 2;
  std::vector<std::pair<int, int>> place(glyphs.size());
  int x = 1, y = 1;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const int w = std::max(glyphs[i].width, 1);
    // The extra texel is the gap on the right. At x 240 in a 256 wide texture, a glyph of 15 still
    // fits and one of 16 starts a new row.
    if (x + w + 1 > textureWidth) {
      x = 1;
      y += cell + 1;
    }
    place[i] = {x, y};
    x += w + 1;
  }
  int textureHeight = 16;
  while (textureHeight < y + cell + 1) textureHeight *= 2;
  if (textureHeight > 4096) {
    std::fprintf(stderr, "velvane-data font: too many glyphs for one texture\n");
    return 1;
  }

  // Empty texels are transparent white, not black, so filtering at a glyph's edge does not darken
  // it.
  std::vector<uint32_t> argb(size_t(textureWidth) * size_t(textureHeight), 0x00FFFFFFu);
  FontData data;
  data.cellHeight = float(cell);
  data.topPadding = 0;
  data.metric3 = float(ascender);
  data.lineHeight = float(lineHeight);
  // One entry for each code up to the highest wanted, 256 for a highest of FF. Entries not set
  // below stay 0 and so lead to the fallback.
  data.glyphIndex.assign(size_t(*codes.rbegin()) + 1, 0);
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const Rendered& r = glyphs[i];
    const auto [px, py] = place[i];
    // With an ascender of 15 and a bitmap top of 11, the first row lands 4 texels down, which puts
    // all glyphs on one baseline.
    const int top = ascender - r.top;   // first bitmap row inside the cell
    for (int row = 0; row < r.rows; ++row) {
      const int ty = py + top + row;
      // Rows that stick out of the cell are cut off, or they would spill into the glyphs above or
      // below.
      if (ty < py || ty >= py + cell) continue;
      for (int col = 0; col < r.width; ++col)
        argb[size_t(ty) * size_t(textureWidth) + size_t(px + col)] =
            uint32_t(r.coverage[size_t(row * r.width + col)]) << 24 | 0xFFFFFFu;
    }
    FontGlyph g;
    // A blank such as the space has no bitmap; it gets one texel so that its texture rectangle is
    // not empty, while the stored width stays 0.
    const int w = std::max(r.width, 1);
    g.u0 = float(px) / float(textureWidth);
    g.v0 = float(py) / float(textureHeight);
    g.u1 = float(px + w) / float(textureWidth);
    g.v1 = float(py + cell) / float(textureHeight);
    g.left = int16_t(r.left);
    g.width = int16_t(r.width);
    // Counted from the bitmap's left edge, not from the pen: an advance of 10 with a left of 1 is
    // stored as 9.
    g.advance = int16_t(r.advance - r.left);
    data.glyphs.push_back(g);
    if (i > 0) data.glyphIndex[r.code] = uint16_t(i);
  }
  data.glyphIndex['?'] = 0;

  Image image;
  image.SetFromArgb(argb.data(), uint32_t(textureWidth), uint32_t(textureHeight), 18);
  if (!WriteWholeFile(args[2], WriteTga(image)) || !WriteWholeFile(args[3], WriteFontData(data))) {
    std::fprintf(stderr, "velvane-data font: cannot write %s or %s\n", args[2].c_str(), args[3].c_str());
    return 1;
  }
  std::printf("velvane-data font: %zu glyphs, cell %d, %d x %d texture\n", glyphs.size(), cell, textureWidth,
              textureHeight);
  return 0;
}

Subcommand font("font", "FONT.ttf PIXELS OUT.tga OUT.dat [--range FIRST-LAST]... [--text FILE]...",
                "render a TrueType font into a font texture and font data", &RunFont);

}  // namespace
}  // namespace vv::tool
