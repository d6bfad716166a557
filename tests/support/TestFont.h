#pragma once

// A font for tests of text layout: every character is one 8 x 16 glyph with
// an advance of 8 units, on lines 16 units apart (or as asked), without a
// texture.

#include <memory>

#include "render/Font.h"

namespace vv::test {

inline std::unique_ptr<Font> MakeTestFont(int lineHeight = 16) {
  FontData data;
  data.cellHeight = lineHeight;
  data.lineHeight = lineHeight;
  data.glyphIndex.assign(128, 0);
  FontGlyph glyph;
  glyph.u1 = glyph.v1 = 1;
  glyph.width = 8;
  glyph.advance = 8;
  data.glyphs.push_back(glyph);
  return std::make_unique<Font>(std::move(data), nullptr);
}

}  // namespace vv::test
