// velvane-data notice: a full-screen picture of lines of capital text, such
// as the legal notice shown at start-up.
//
//   notice OUT.tga WIDTH HEIGHT LINE [LINE...]
//
// The first line is drawn large, the others smaller beneath it, each
// centred, in white on a dark blue ground, from a built-in 5 x 7 pixel font
// (capital letters, digits, space and . , - ( ) : ! /; other characters
// come out blank).

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Subcommand.h"
#include "ToolFiles.h"
#include "render/Image.h"
#include "render/TgaFile.h"

namespace vv::tool {
namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr uint32_t kGround = 0xFF101830u;
constexpr uint32_t kInk = 0xFFF0F0F0u;

struct Glyph {
  char c;
  uint8_t rows[kGlyphHeight];  // bit 4 is the leftmost pixel
};

constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}}, {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
};

const uint8_t* GlyphRows(char c) {
  const char upper = char(std::toupper(static_cast<unsigned char>(c)));
  for (const Glyph& g : kFont)
    if (g.c == upper) return g.rows;
  return nullptr;
}

// Draws a line centred at row `top` with each font pixel `scale` pixels
// wide and high, one blank font column between characters.
void DrawLine(std::vector<uint32_t>& argb, int width, int height, const std::string& text, int top, int scale) {
  const int advance = (kGlyphWidth + 1) * scale;
  const int lineWidth = int(text.size()) * advance - scale;
  int left = (width - lineWidth) / 2;
  for (char c : text) {
    if (const uint8_t* rows = GlyphRows(c)) {
      for (int gy = 0; gy < kGlyphHeight; ++gy)
        for (int gx = 0; gx < kGlyphWidth; ++gx) {
          if (!(rows[gy] & (0x10 >> gx))) continue;
          for (int y = top + gy * scale; y < top + (gy + 1) * scale; ++y)
            for (int x = left + gx * scale; x < left + (gx + 1) * scale; ++x)
              if (x >= 0 && y >= 0 && x < width && y < height) argb[size_t(y) * size_t(width) + size_t(x)] = kInk;
        }
    }
    left += advance;
  }
}

// The largest scale at which the text fits `fraction` of the width.
int FitScale(const std::string& text, int width, double fraction, int most) {
  const int columns = std::max(1, int(text.size()) * (kGlyphWidth + 1) - 1);
  return std::max(1, std::min(most, int(width * fraction) / columns));
}

int RunNotice(const Args& args) {
  char* end = nullptr;
  long w = args.size() >= 3 ? std::strtol(args[1].c_str(), &end, 10) : 0;
  long h = args.size() >= 3 ? std::strtol(args[2].c_str(), &end, 10) : 0;
  if (args.size() < 4 || w < 16 || h < 16 || w > 4096 || h > 4096) return BadArguments();
  const int width = int(w), height = int(h);
  std::vector<uint32_t> argb(size_t(width) * size_t(height), kGround);
  const int titleScale = FitScale(args[3], width, 0.8, height / 4 / kGlyphHeight + 1);
  const int textScale = std::max(1, titleScale / 4);
  const int lines = int(args.size()) - 4;
  const int blockHeight = kGlyphHeight * titleScale + lines * (kGlyphHeight + 4) * textScale * 2;
  int top = (height - blockHeight) / 2;
  DrawLine(argb, width, height, args[3], top, titleScale);
  top += kGlyphHeight * titleScale + (kGlyphHeight + 4) * textScale * 2;
  for (size_t i = 4; i < args.size(); ++i) {
    const int scale = std::min(textScale, FitScale(args[i], width, 0.9, textScale));
    DrawLine(argb, width, height, args[i], top, scale);
    top += (kGlyphHeight + 4) * textScale * 2;
  }
  Image image;
  image.SetFromArgb(argb.data(), uint32_t(width), uint32_t(height), 18);
  if (WriteWholeFile(args[0], WriteTga(image))) return 0;
  std::fprintf(stderr, "velvane-data: cannot write %s\n", args[0].c_str());
  return 1;
}

Subcommand notice("notice", "OUT.tga WIDTH HEIGHT LINE [LINE...] (16 to 4096 pixels)",
                  "write a full-screen picture of capital text (the legal notice)", &RunNotice);

}  // namespace
}  // namespace vv::tool
