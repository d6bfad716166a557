// velvane-data notice: a full-screen picture of lines of capital text, such
// as the legal notice shown at start-up.
//
//   notice OUT.tga WIDTH HEIGHT LINE [LINE...]
//
// The first line is drawn large, the others smaller beneath it, each
// centred, in white on a dark blue ground, in the demo's 5 x 7 pixel font
// (PixelFont.h).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PixelFont.h"
#include "Subcommand.h"
#include "ToolFiles.h"
#include "render/Image.h"
#include "render/TgaFile.h"

namespace vv::tool {
namespace {

using demo::GlyphRows;
using demo::kGlyphHeight;
using demo::kGlyphWidth;

constexpr uint32_t kGround = 0xFF101830u;
constexpr uint32_t kInk = 0xFFF0F0F0u;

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
