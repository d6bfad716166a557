/*
 * Measures wide text and draws it as textured rectangles, one for each glyph, on the renderer's
 * 2-D batch. DrawRange lays out the characters and queues command words in the font's buffer;
 * Replay walks these words and hands the rectangles to the renderer. Flush joins the two, when the
 * outermost draw closes or the buffer is nearly full. Layout, replay and measuring advance the pen
 * by the same sum, so a change to one has to be made in all. Scales, spacing and the gradient
 * switch are read again at replay, so they have to stay unchanged while a batch is open.
 */
#include "render/Font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/FatalError.h"
#include "core/File.h"
#include "core/SafeFloat.h"
#include "core/WideFormat.h"
#include "render/DeviceTexture.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"
#include "render/TgaFile.h"

namespace vv {
namespace {

float g_globalFontScale = 1.0f;

// Command numbers, in bits 16-19 of a command's first word.
enum : uint32_t {
  kCmdGlyph = 1,
  kCmdMove = 2,
  kCmdNewLine = 3,
  kCmdColor = 4,
  kCmdCorners = 5,
  kCmdLineStart = 6,
};
// The operand sits in the low half of the word, and only glyph commands use it, for the glyph
// index: glyph 65 packs to 0x10041.
constexpr uint32_t Command(uint32_t number, uint32_t operand = 0) { return number << 16 | (operand & 0xFFFF); }

// The most words one character queues: move pen and line start at a
// partial flush (5), move pen at a line start (3), corners (5), glyph (1).
constexpr int kWordsPerCharacter = 16;

// The impossible pen position that makes the first draw move the pen.
float ImpossiblePen() {
  const uint32_t bits = 0x4F7F8000u;
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

float FromBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// Each ARGB channel linear from a to b, rounded.
uint32_t LerpColor(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float ca = float((a >> shift) & 255), cb = float((b >> shift) & 255);
    // A channel going from 0 to 255 at t = 0.5 gives 127.5, which rounds to 128.
    out |= uint32_t(ClampToInt(std::round(ca + (cb - ca) * t), 0, 255)) << shift;  // NaN gives 0
  }
  return out;
}

bool IsSpace(char16_t c) { return c == ' ' || c == '\n'; }

const char16_t* End(const char16_t* text) {
  const char16_t* e = text;
  while (*e) ++e;
  return e;
}

}  // namespace

float GlobalFontScale() { return g_globalFontScale; }
void SetGlobalFontScale(float scale) { g_globalFontScale = scale; }

Font::Font(FontData data, DeviceTexture* texture)
    : material(std::make_unique<Material>()), data_(std::move(data)), texture_(texture) {
  // Index 0 and glyph 0 have to exist: GlyphOf falls back to them, and Replay clamps to
  // glyphs.size() - 1, which would wrap around for an empty table.
  if (data_.glyphIndex.empty()) data_.glyphIndex.push_back(0);
  if (data_.glyphs.empty()) data_.glyphs.emplace_back();
  material->textures[0] = texture;
  material->blendMode = 1;
  material->flags = kMaterialAlphaTest | kMaterialNoDepthWrite;
  material->shader = nullptr;
  std::fill(std::begin(material->color2), std::end(material->color2), 0.0f);
  std::fill(std::begin(material->color3), std::end(material->color3), 0.0f);
}

Font::~Font() {
  if (texture_) texture_->Release();
}

Font* Font::Load(const char* textureName, const char* dataFile) {
  std::vector<uint8_t> bytes = ReadRequiredFile(dataFile, kOpenBinary);
  std::string error;
  FontData data;
  if (ReadFontData(bytes.data(), bytes.size(), &data, &error) != FontFileResult::kOk) {
    std::fprintf(stderr, "Font %s: %s\n", dataFile, error.c_str());
    return nullptr;
  }
  Font* font = new Font(std::move(data), nullptr);
  font->textureName_ = textureName ? textureName : "";
  return font;
}

void Font::LoadTexture() {
  if (textureName_.empty()) return;
  // The name is dropped before the load, so at most one attempt is made and a failed texture is
  // not asked for again at every flush. The clear is needed because a moved-from string has no
  // guaranteed contents.
  const std::string name = std::move(textureName_);
  textureName_.clear();
  Renderer* renderer = CurrentRenderer();
  texture_ = renderer ? renderer->LoadTexture(nullptr, name.c_str(), 38) : nullptr;
  material->textures[0] = texture_;
}

const FontGlyph& Font::GlyphOf(char16_t c) const {
  const uint16_t index = c < data_.glyphIndex.size() ? data_.glyphIndex[c] : 0;
  return data_.glyphs[index < data_.glyphs.size() ? index : 0];
}

float Font::GetCharAdvance(char16_t c) const {
  const FontGlyph& g = GlyphOf(c);
  // Replay adds left before it draws a glyph and advance plus spacing after it; this is the sum of
  // both. With left 1, advance 9, no spacing, scaleX 2 and a global scale of 1, the pen moves 20
  // pixels.
  return (float(g.left) + float(g.advance) + extraSpacing) * scaleX * g_globalFontScale;
}

void Font::MeasureText(const char16_t* text, float* width, float* height, bool stopAtNewLine, bool skipColorCodes) {
  MeasureRange(text, text ? End(text) : text, width, height, stopAtNewLine, skipColorCodes);
}

// The width is that of the widest line, the height one cell plus a line height for each line break
// passed. At scale 1, with a cell height of 20 and a line height of 24, three lines take 20 + 2 *
// 24 = 68. A null or empty range gives width 0 and the height of one cell.
void Font::MeasureRange(const char16_t* p, const char16_t* end, float* width, float* height, bool stopAtNewLine,
                        bool skipColorCodes) const {
  const float g = g_globalFontScale;
  float w = 0, line = 0;
  float h = g * data_.cellHeight * scaleY;
  for (; p && p < end; ++p) {
    char16_t c = *p;
    // A '#' and the digits after it take no width. A doubled '#' is measured as one, and a '#'
    // before anything else counts as an ordinary character. The digit loop stops on the last
    // digit, since the for loop steps past it.
    if (skipColorCodes && c == '#' && p + 1 < end) {
      if (p[1] == '#') {
        ++p;
      } else if (p[1] >= '0' && p[1] <= '9') {
        while (p + 1 < end && p[1] >= '0' && p[1] <= '9') ++p;
        continue;
      }
    }
    if (c == '\n') {
      if (stopAtNewLine) break;
      line = 0;
      h += g * data_.lineHeight * scaleY;
      continue;
    }
    line += GetCharAdvance(c);
    w = std::max(w, line);
  }
  if (width) *width = w;
  if (height) *height = h;
}

void Font::QueueFloat(float value) { Queue(Bits(value)); }

void Font::QueueMove(float x, float y) {
  Queue(Command(kCmdMove));
  QueueFloat(x);
  QueueFloat(y);
}

void Font::DrawText(float x, float y, uint32_t flags, float maxWidth, const char16_t* text) {
  if (!text) text = u"";
  DrawRange(text, End(text), x, y, flags, maxWidth);
}

// Only the outermost draw resets the pen and the queue; a nested one appends to what is queued.
// Each call needs its own Flush(false), or openDraws_ does not get back to 0 and the batch stays
// open.
void Font::BeginBatch() {
  if (openDraws_ == 0) {
    penX = penY = ImpossiblePen();
    usedWords_ = 0;
    queuedGlyphs_ = 0;
    material->blendMode = blendMode;
  }
  ++openDraws_;
}

// Keeps penX and penY where Replay's pen will be. By the alignment bits, taken from both flags and
// the font's own alignment, x is the left edge, the centre or the right edge of each line.
void Font::DrawRange(const char16_t* text, const char16_t* end, float x, float y, uint32_t flags, float maxWidth) {
  const float g = g_globalFontScale;
  BeginBatch();
  y += data_.topPadding * scaleY * g;
  flags |= alignment;
  // Keeps 32 words free for the colour, the move and the first character, so this flushes from 992
  // used words on. Flush(true) leaves the counters alone; without the reset the same commands
  // would be drawn twice.
  if (usedWords_ + kWordsPerCharacter * 2 >= kFontCommandWords) {
    Flush(true);
    usedWords_ = 0;
    queuedGlyphs_ = 0;
  }
  if (!gradient) {
    Queue(Command(kCmdColor));
    Queue(color);
  }
  const FontGlyph& dot = GlyphOf('.');
  const float ellipsisWidth = float(dot.left + dot.advance) * g * scaleX * 3;
  if (flags & kTextEllipsis) {
    float first = 0;
    // The first line alone decides whether the ellipsis check stays on in the loop below.
    MeasureRange(text, end, &first, nullptr, true, false);
    if (maxWidth <= 0 || first < maxWidth) flags &= ~kTextEllipsis;
  }
  if (x != penX || y != penY) {
    QueueMove(x, y);
    penX = x;
    penY = y;
  }
  const uint32_t align = flags & kTextAlignMask;
  bool lineStart = true;
  float lineLeft = x, lineWidth = 0;
  for (const char16_t* p = text; p < end; ++p) {
    if (usedWords_ + kWordsPerCharacter > kFontCommandWords) {
      // The replay continues where the flushed part stopped.
      Flush(true);
      usedWords_ = 0;
      queuedGlyphs_ = 0;
      // Replay starts each time with its pen at 0, so the position is queued again. The line start
      // has to follow the move, which sets the line's left edge as well. Colour and corners need
      // no repeat, since they are kept in the font between replays.
      QueueMove(penX, penY);
      Queue(Command(kCmdLineStart));
      QueueFloat(align == 0 ? x : lineLeft);
    }
    const char16_t c = *p;
    if (lineStart) {
      lineStart = false;
      // Alignment needs the line's width before its first glyph is queued. With x = 400 and a
      // width of 100, a centred line starts at 350 and a right-aligned one at 300.
      MeasureRange(p, end, &lineWidth, nullptr, true, false);
      if (align == kTextCentered) penX = x - lineWidth / 2;
      else if (align == kTextRightAligned) penX = x - lineWidth;
      lineLeft = penX;
      QueueMove(penX, penY);
    }
    if (c == '\n') {
      penX = x;
      penY += g * data_.lineHeight * scaleY;
      Queue(Command(kCmdNewLine));
      lineStart = true;
      continue;
    }
    const FontGlyph& glyph = GlyphOf(c);
    const float s = g * scaleX;
    // A character is drawn only while it and the three dots still fit. With x = 10, maxWidth =
    // 100, dots 12 wide in all and a glyph 8 wide with left 0, the cut comes once the pen is past
    // 90.
    if ((flags & kTextEllipsis) && x + maxWidth < penX + float(glyph.left + glyph.width) * s + ellipsisWidth) {
      const uint32_t saved = alignment;
      // The nested DrawRange would add the alignment bits back and shift the dots, so they are
      // cleared for it. It also adds the top padding, which is why that is taken off penY. The
      // break ends the whole text, later lines included.
      alignment = 0;
      DrawText(penX, penY - data_.topPadding * scaleY * g, 0, 0, u"...");
      alignment = saved;
      break;
    }
    if (gradient) {
      const float left = penX + float(glyph.left) * s - lineLeft;
      const float right = left + float(glyph.width) * s;
      const float span = lineWidth > 0 ? lineWidth : 1;
      const uint32_t cl = LerpColor(gradientStart, gradientEnd, std::clamp(left / span, 0.0f, 1.0f));
      const uint32_t cr = LerpColor(gradientStart, gradientEnd, std::clamp(right / span, 0.0f, 1.0f));
      Queue(Command(kCmdCorners));
      Queue(cl);
      Queue(cr);
      Queue(cl);
      Queue(cr);
    }
    const uint16_t index = c < data_.glyphIndex.size() ? data_.glyphIndex[c] : 0;
    Queue(Command(kCmdGlyph, index < data_.glyphs.size() ? index : 0));
    ++queuedGlyphs_;
    penX += (float(glyph.left) + float(glyph.advance) + extraSpacing) * s;
  }
  Flush(false);
}

// With no glyphs queued, no 2-D pass is opened. With no renderer, the outermost closing flush
// still empties the queue.
void Font::Flush(bool partial) {
  if (!partial) {
    if (openDraws_ > 0) --openDraws_;
    if (openDraws_ != 0) return;
  }
  if (queuedGlyphs_ > 0) {
    if (Renderer* r = CurrentRenderer()) {
      // Has to come before Set2DMaterial, since it puts the texture into the material.
      LoadTexture();
      r->Begin2D();
      r->Set2DMaterial(material.get());
      Replay();
      r->End2D();
    }
  }
  if (!partial) {
    material->blendMode = 1;
    usedWords_ = 0;
    queuedGlyphs_ = 0;
  }
}

// A command whose operand words would run past usedWords_, or an unknown command, ends the replay.
void Font::Replay() {
  Renderer* r = CurrentRenderer();
  const float g = g_globalFontScale;
  float x = 0, y = 0, lineX = 0;
  for (int i = 0; i < usedWords_;) {
    const uint32_t word = commands_[i++];
    switch ((word >> 16) & 0xF) {
      case kCmdGlyph: {
        const FontGlyph& glyph = data_.glyphs[std::min<size_t>(word & 0xFFFF, data_.glyphs.size() - 1)];
        x += float(glyph.left) * scaleX * g;
        // Position and size are rounded separately, so a glyph keeps its pixel size wherever it
        // lands: x = 10.4 and a width of 7.6 give 10 to 18. The pen itself stays unrounded, so
        // rounding does not add up along a line.
        const float x0 = std::floor(x + 0.5f), y0 = std::floor(y + 0.5f);
        const float x1 = x0 + std::floor(float(glyph.width) * scaleX * g + 0.5f);
        const float y1 = y0 + std::floor(scaleY * data_.cellHeight * g + 0.5f);
        if (gradient) {
          // The corners were queued row by row, left before right, while the vertices go around
          // the edge, so the last two change places.
          const Vertex2D v[4] = {{x0, y0, 1, corners_[0], glyph.u0, glyph.v0},
                                 {x1, y0, 1, corners_[1], glyph.u1, glyph.v0},
                                 {x1, y1, 1, corners_[3], glyph.u1, glyph.v1},
                                 {x0, y1, 1, corners_[2], glyph.u0, glyph.v1}};
          r->AddQuad(v);
        } else {
          r->AddRect({x0, y0, x1, y1, glyph.u0, glyph.v0, glyph.u1, glyph.v1, currentColor_});
        }
        x += (float(glyph.advance) + extraSpacing) * scaleX * g;
        break;
      }
      case kCmdMove:
        if (i + 2 > usedWords_) return;
        x = lineX = FromBits(commands_[i]);
        y = FromBits(commands_[i + 1]);
        i += 2;
        break;
      case kCmdNewLine:
        x = lineX;
        y += data_.lineHeight * scaleY * g;
        break;
      case kCmdColor:
        if (i + 1 > usedWords_) return;
        currentColor_ = commands_[i++];
        break;
      case kCmdCorners:
        if (i + 4 > usedWords_) return;
        for (uint32_t& c : corners_) c = commands_[i++];
        break;
      case kCmdLineStart:
        if (i + 1 > usedWords_) return;
        // Changes only where the next line break returns to; the pen stays where it is.
        lineX = FromBits(commands_[i++]);
        break;
      default:
        return;
    }
  }
}

void Font::Printf(float x, float y, const char16_t* format, ...) {
  char16_t buffer[kFontFormatUnits];
  va_list args;
  va_start(args, format);
  FormatWideV(buffer, kFontFormatUnits, format, args);
  va_end(args);
  DrawText(x, y, 0, 0, buffer);
}

float Font::MeasurePrintf(const char16_t* format, ...) {
  char16_t buffer[kFontFormatUnits];
  va_list args;
  va_start(args, format);
  FormatWideV(buffer, kFontFormatUnits, format, args);
  va_end(args);
  float width = 0;
  MeasureText(buffer, &width, nullptr, false, false);
  return width;
}

// Fills each line greedily, measuring from the line's start to the end of each further word. With
// width 100, a word of 60 fits; a space of 5 and a word of 50 would make 115, so the second word
// goes to the next line.
float Font::Wrap(const char16_t* text, float x, float y, float width, float xStep, bool draw) {
  if (!text) return 0;
  const float top = y;
  float lineHeight = 0;
  const char16_t* end = End(text);
  const char16_t* lineStart = text;
  const char16_t* lineEnd = text;   // end of the last word that joined
  const char16_t* p = text;
  while (true) {
    const char16_t* wordStart = p;
    while (wordStart < end && IsSpace(*wordStart)) ++wordStart;
    if (wordStart == end) break;
    const char16_t* wordEnd = wordStart;
    while (wordEnd < end && !IsSpace(*wordEnd)) ++wordEnd;
    float w = 0, h = 0;
    MeasureRange(lineStart, wordEnd, &w, &h, true, false);
    lineHeight = h;
    // The comparison is strict, so a line exactly as wide as the limit does not fit.
    if (width > w) {
      lineEnd = p = wordEnd;
      continue;
    }
    // A word too wide for a line of its own takes a line of its own, so
    // that the wrapping always moves on.
    const bool alone = lineEnd == lineStart;
    const char16_t* drawEnd = alone ? wordEnd : lineEnd;
    if (draw) DrawRange(lineStart, drawEnd, x, y, 0, 0);
    y += h;
    x += xStep;
    // Spaces at the break are not drawn, and scanning restarts at the first word not yet placed.
    lineStart = drawEnd;
    while (lineStart < end && IsSpace(*lineStart)) ++lineStart;
    lineEnd = p = lineStart;
  }
  // Nothing is pending when the text held no words or its last word took a line alone, which y
  // already counts. Otherwise the last line is still to be drawn and counted.
  if (lineEnd <= lineStart) return y - top;
  if (draw) DrawRange(lineStart, lineEnd, x, y, 0, 0);
  return y - top + lineHeight;
}

// Only the alignment bits are saved and replaced; other bits in the font's alignment stay as they
// are. With a scaleX of 0 or less, scaleY and color are ignored too.
TextStyle* TextStyle::Save(Font* font, TextStyle* style, int alignment, float scaleX, float scaleY, uint32_t color) {
  style->color = font->color;
  style->gradientStart = font->gradientStart;
  style->gradientEnd = font->gradientEnd;
  style->gradientExtra[0] = font->gradientExtra[0];
  style->gradientExtra[1] = font->gradientExtra[1];
  style->scaleX = font->scaleX;
  style->scaleY = font->scaleY;
  style->styleExtra[0] = font->styleExtra[0];
  style->styleExtra[1] = font->styleExtra[1];
  style->extraSpacing = font->extraSpacing;
  style->alignment = font->alignment & kTextAlignMask;
  style->font = font;
  style->gradient = font->gradient;
  style->blendMode = font->blendMode;
  if (scaleX > 0) {
    font->scaleX = scaleX;
    font->scaleY = scaleY;
    font->color = color;
  }
  if (alignment != -1) font->alignment = (font->alignment & ~kTextAlignMask) | (uint32_t(alignment) & kTextAlignMask);
  return style;
}

// A style that Save has not filled has a null font and restores nothing.
void TextStyle::Restore(const TextStyle* style) {
  Font* font = style->font;
  if (!font) return;
  font->color = style->color;
  font->gradientStart = style->gradientStart;
  font->gradientEnd = style->gradientEnd;
  font->gradientExtra[0] = style->gradientExtra[0];
  font->gradientExtra[1] = style->gradientExtra[1];
  font->scaleX = style->scaleX;
  font->scaleY = style->scaleY;
  font->styleExtra[0] = style->styleExtra[0];
  font->styleExtra[1] = style->styleExtra[1];
  font->extraSpacing = style->extraSpacing;
  font->alignment = (font->alignment & ~kTextAlignMask) | style->alignment;
  font->gradient = style->gradient;
  font->blendMode = style->blendMode;
}

}  // namespace vv
