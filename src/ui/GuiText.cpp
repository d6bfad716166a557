/*
 * Measures, draws and wraps text in which # and a number switches the colour and ## stands for a
 * single #. DrawStaticText sets the font's style and converts to pixels, then DrawTextWithEscapes
 * walks the characters inside an EscapedTextPass, which holds the font's batch and restores its
 * colour and alignment at the end. WrapText is separate and only turns spaces into line breaks.
 */
#include "ui/GuiText.h"

#include "app/Application.h"
#include "render/Font.h"
#include "ui/GuiDraw.h"

namespace vv {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

float LineHeight(const Font* font) { return font->Data().lineHeight * font->scaleY * GlobalFontScale(); }

}  // namespace

// For "#12a" the result is 12 with a length of 3. "#300" is out of range and gives -1 with the
// length untouched, so its characters are drawn as plain text.
int ParseColourEscape(std::u16string_view text, size_t at, size_t* length) {
  if (at >= text.size() || text[at] != u'#' || at + 1 >= text.size() || !IsDigit(text[at + 1])) return -1;
  int number = 0;
  size_t end = at + 1;
  // Digits past the palette's size still belong to the escape; the number
  // is kept from growing past any range.
  for (; end < text.size() && IsDigit(text[end]); ++end) number = number < 1000 ? number * 10 + (text[end] - u'0') : number;
  if (number >= 256) return -1;
  if (length) *length = end - at;
  return number;
}

void MeasureTextWithEscapes(const std::u16string& text, Font* font, bool firstLineOnly, float* width,
                            float* height) {
  if (!font) {
    *width = *height = 0;
    return;
  }
  font->MeasureText(text.c_str(), width, height, firstLineOnly, true);
}

namespace {

// The result can still be null; colour escapes are then swallowed without changing the colour.
const uint32_t* PaletteOrOverlay(const uint32_t* palette) {
  if (palette) return palette;
  const Application* application = Application::Instance();
  return application ? application->OverlayPalette() : nullptr;
}

}  // namespace

// The font must not be null. Its alignment bits are cleared because characters are drawn one at a
// time and each would otherwise be shifted by itself; LineX aligns the whole line from the saved
// value.
EscapedTextPass::EscapedTextPass(Font* font, const uint32_t* palette)
    : palette(PaletteOrOverlay(palette)), savedColor(font->color), savedAlignment(font->alignment), font_(font) {
  font->alignment = savedAlignment & ~uint32_t(kTextCentered | kTextRightAligned);
  font->BeginBatch();
}

EscapedTextPass::~EscapedTextPass() {
  font_->Flush(false);
  font_->color = savedColor;
  font_->alignment = savedAlignment;
}

float EscapedTextPass::LineX(float x, float lineWidth) const {
  if (savedAlignment & kTextCentered) return x - lineWidth / 2;
  if (savedAlignment & kTextRightAligned) return x - lineWidth;
  return x;
}

void DrawTextWithEscapes(Font* font, float x, float y, const std::u16string& text, const uint32_t* palette,
                         float lineOffset) {
  if (!font) return;
  const EscapedTextPass pass(font, palette);
  float penX = x, penY = y;
  bool lineStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (lineStart) {
      float lineWidth = 0, lineHeight = 0;
      // Measures from here to the line's end only, so lines of different lengths are aligned
      // individually.
      MeasureTextWithEscapes(text.substr(i), font, true, &lineWidth, &lineHeight);
      penX = pass.LineX(x, lineWidth);
      lineStart = false;
    }
    char16_t c = text[i];
    if (c == u'\n') {
      penY += LineHeight(font) + lineOffset;
      lineStart = true;
      continue;
    }
    size_t length = 0;
    if (c == u'#' && i + 1 < text.size() && text[i + 1] == u'#') {
      // Steps onto the second #, which is drawn and used up, so "##5" shows "#5" and is not read
      // as a colour.
      ++i;
    } else if (const int entry = ParseColourEscape(text, i, &length); entry >= 0) {
      // Takes only the RGB from the palette and keeps the font's alpha, so faded text stays faded
      // across colour changes.
      if (pass.palette) font->color = (font->color & 0xFF000000u) | (pass.palette[entry] & 0xFFFFFFu);
      // One less than the length, because the loop adds the last step itself.
      i += length - 1;
      continue;
    }
    const char16_t one[2] = {c, 0};
    font->DrawText(penX, penY, 0, 0, one);
    penX += font->GetCharAdvance(c);
  }
}

void DrawStaticText(float x, float y, Font* font, uint32_t color, const std::u16string& text, float scale,
                    int alignment) {
  if (!font) return;
  const GuiDrawState& drawing = GuiDrawing();
  TextStyle style;
  TextStyle::Save(font, &style, alignment, scale * drawing.scaleX, scale * drawing.scaleY, ApplyGlobalAlpha(color));
  DrawTextWithEscapes(font, x * drawing.scaleX, y * drawing.scaleY, text);
  TextStyle::Restore(&style);
}

// Replaces characters in place, so the length never changes, and a word wider than the limit stays
// whole. With characters 10 wide and a width of 50, "ab cd ef" breaks at the second space, since
// "ab cd" measures exactly 50 and still fits.
std::u16string WrapText(Font* font, const std::u16string& text, float width) {
  std::u16string out = text;
  if (!font) return out;
  constexpr size_t kNone = std::u16string::npos;
  size_t lineStart = 0, space = kNone;
  auto tooWide = [&](size_t end) {
    float w = 0, h = 0;
    MeasureTextWithEscapes(out.substr(lineStart, end - lineStart), font, false, &w, &h);
    return w > width;
  };
  for (size_t i = 0; i < out.size(); ++i) {
    const char16_t c = out[i];
    if (c != u' ' && c != u'\t' && c != u'\n') continue;
    // The word ending here overflowed, so the break goes at the space before it.
    if (tooWide(i) && space != kNone) {
      out[space] = u'\n';
      lineStart = space + 1;
      space = kNone;
    }
    if (c == u'\n') {
      lineStart = i + 1;
      space = kNone;
    } else if (c == u' ') {
      // Only spaces are remembered as break points; a tab triggers the width check but is never
      // replaced.
      space = i;
    }
  }
  // The last word has no separator after it, so the loop has not checked it.
  if (tooWide(out.size()) && space != kNone) out[space] = u'\n';
  return out;
}

}  // namespace vv
