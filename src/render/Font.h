#pragma once

// Bitmap fonts: wide text turned into 2-D rectangles on the renderer's 2-D
// batch, in device pixels. Drawing is queued as compact commands in a
// buffer inside the font and replayed in one pass between Begin2D and
// End2D; nested draws (the ellipsis, callers that draw several strings in
// one batch) share the outermost draw's pass.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/FontFile.h"
#include "render/Material.h"

namespace vv {

class DeviceTexture;

// Flags of Font::DrawText.
enum : uint32_t {
  kTextAlignMask = 0x3,
  kTextCentered = 0x1,
  kTextRightAligned = 0x2,
  kTextEllipsis = 0x100,   // cut with "..." past the maximum width
};

inline constexpr int kFontCommandWords = 1024;
// Formatted text holds at most this many units with its terminator.
inline constexpr size_t kFontFormatUnits = 2048;

// The program-wide scale of every font metric, offset and advance.
float GlobalFontScale();
void SetGlobalFontScale(float scale);

class Font {
 public:
  // A font over loaded data and a texture (one reference of which the font
  // takes over; null draws untextured).
  Font(FontData data, DeviceTexture* texture);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // The texture through the current renderer and the data file through the
  // file layer (a missing file is the file layer's fatal error). Null for a
  // version other than 5 or a damaged file.
  static Font* Load(const char* textureName, const char* dataFile);

  void DrawText(float x, float y, uint32_t flags, float maxWidth, const char16_t* text);
  void DrawString(const char16_t* text, float x, float y) { DrawText(x, y, 0, 0, text); }
  void Printf(float x, float y, const char16_t* format, ...);
  void MeasureText(const char16_t* text, float* width, float* height, bool stopAtNewLine, bool skipColorCodes);
  float MeasurePrintf(const char16_t* format, ...);
  float GetCharAdvance(char16_t c) const;
  void DrawTextWrapped(const char16_t* text, float x, float y, float width) { Wrap(text, x, y, width, 0); }
  // The height DrawTextWrapped takes for the text at that width.
  float MeasureWrapped(const char16_t* text, float width) { return Wrap(text, 0, 0, width, 0, false); }
  void DrawTextWrappedBox(const char16_t* text, float x, float y, float width, float xStep) {
    Wrap(text, x, y, width, xStep);
  }
  // Opens a draw around several DrawText calls, so that their glyphs reach
  // the renderer together at the matching Flush(false).
  void BeginBatch();
  // Replays the queue. A partial flush draws what is queued while a draw
  // stays open; the other closes one draw and draws at the outermost.
  void Flush(bool partial);

  // The glyph a character draws with: glyph 0 past the highest code or for
  // index 0.
  const FontGlyph& GlyphOf(char16_t c) const;

  Material& GetMaterial() { return *material; }
  const FontData& Data() const { return data_; }
  void SetTopPadding(float padding) { data_.topPadding = padding; }
  // The glyphs' texture, loaded at the first draw (or here).
  DeviceTexture* Texture() {
    LoadTexture();
    return texture_;
  }
  int OpenDraws() const { return openDraws_; }
  int UsedWords() const { return usedWords_; }
  int QueuedGlyphs() const { return queuedGlyphs_; }

  // Style fields, set by callers and TextStyle.
  std::unique_ptr<Material> material;
  uint32_t color = 0xFFFFFFFFu;
  uint32_t gradient = 0;
  uint32_t gradientStart = 0, gradientEnd = 0;
  uint32_t gradientExtra[2] = {0, 0};
  uint32_t blendMode = 1;
  uint32_t alignment = 0;
  float scaleX = 1, scaleY = 1;
  float styleExtra[2] = {0, 0};
  float extraSpacing = 0;
  float penX = 0, penY = 0;

 private:
  // Draws (or with `draw` false only measures) the wrapped lines; the
  // height they take.
  float Wrap(const char16_t* text, float x, float y, float width, float xStep, bool draw = true);
  void DrawRange(const char16_t* begin, const char16_t* end, float x, float y, uint32_t flags, float maxWidth);
  void MeasureRange(const char16_t* begin, const char16_t* end, float* width, float* height, bool stopAtNewLine,
                    bool skipColorCodes) const;
  void Queue(uint32_t word) { commands_[size_t(usedWords_++)] = word; }
  void QueueFloat(float value);
  void QueueMove(float x, float y);
  void Replay();
  void LoadTexture();

  FontData data_;
  DeviceTexture* texture_ = nullptr;
  // The texture Load named, until the first draw loads it: the start loads
  // every font, and their pictures would hold up the first frame.
  std::string textureName_;
  int openDraws_ = 0;
  uint32_t corners_[4] = {};
  uint32_t currentColor_ = 0xFFFFFFFFu;
  int queuedGlyphs_ = 0;
  int usedWords_ = 0;
  uint32_t commands_[kFontCommandWords] = {};
};

// What TextStyle::Save keeps of a font, for putting it back.
struct TextStyle {
  uint32_t color = 0;
  uint32_t gradientStart = 0, gradientEnd = 0;
  uint32_t gradientExtra[2] = {0, 0};
  float scaleX = 1, scaleY = 1;
  float styleExtra[2] = {0, 0};
  float extraSpacing = 0;
  uint32_t alignment = 0;
  Font* font = nullptr;
  uint32_t gradient = 0;
  uint32_t blendMode = 1;

  // Saves the font's style; then, when scaleX > 0, sets the scales and the
  // colour, and when alignment is not -1, the alignment bits.
  static TextStyle* Save(Font* font, TextStyle* style, int alignment, float scaleX, float scaleY, uint32_t color);
  static void Restore(const TextStyle* style);
};

}  // namespace vv
