/*
 * Turns a text description of sprites into an atlas picture and the data file that locates each
 * sprite in it. ParseAtlasDescription checks the lines and numbers the frames; BuildAtlas places
 * the sprites, draws them and writes their rectangles. DrawSprite colours each texel by its depth
 * inside the shape, then puts the label on top. BuildAtlas relies on the parser's rules: no side
 * exceeds the atlas width, and a sprite's frames stand next to each other, counted from 0.
 */
#include "DemoAtlas.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "PixelFont.h"
#include "render/Image.h"
#include "render/TgaFile.h"

namespace vv::demo {

namespace {

constexpr const char* kShapes[] = {"rect", "key", "circle", "ring", "bar", "quarter", "text"};

bool ParseColour(const std::string& text, uint32_t* colour) {
  // Checking the digits first keeps std::stoul from throwing, and refuses the sign or "0x" it
  // would accept.
  if (text.size() != 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  *colour = uint32_t(std::stoul(text, nullptr, 16));
  return true;
}

bool ParseSide(const std::string& text, int* side) {
  // At most three digits, so std::stoi cannot overflow; 0 and 257 to 999 fail the range check
  // below.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *side = std::stoi(text);
  return *side >= 1 && *side <= kMaxAtlasSprite;
}

// The name is written bare as a key in the data file, hence no leading digit.
bool ValidName(const std::string& name) {
  return !name.empty() && name.size() <= 64 &&
         std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }) &&
         !std::isdigit(static_cast<unsigned char>(name[0]));
}

uint32_t WithAlpha(uint32_t colour, float coverage) {
  const float a = float(colour >> 24) * std::clamp(coverage, 0.0f, 1.0f);
  return (uint32_t(std::lround(a)) << 24) | (colour & 0xFFFFFFu);
}

// How far inside the shape the point is, in texels (negative outside),
// for a sprite of w x h with its centre at (cx, cy).
float Depth(const std::string& shape, float px, float py, float w, float h) {
  const float hx = w / 2, hy = h / 2, dx = std::fabs(px - hx), dy = std::fabs(py - hy);
  if (shape == "quarter") {
    // A band from 0.55 to 1 of the smaller side around the bottom-left
    // corner.
    const float r = std::min(w, h), d = std::hypot(px, h - py);
    return std::min(r - d, d - 0.55f * r);
  }
  if (shape == "circle" || shape == "ring") {
    const float r = std::min(hx, hy);
    // Both offsets are scaled to a circle of radius r, so a sprite that is not square gets an
    // ellipse. Depth is then in true texels only along the shorter side: in a 40 x 20 sprite, 10
    // texels in from the left end counts as 5.
    return r - std::hypot(dx / hx * r, dy / hy * r);
  }
  const float corner = shape == "key" ? std::min(hx, hy) / 2 : 0.0f;
  const float qx = dx - (hx - corner), qy = dy - (hy - corner);
  // Distance to a box with rounded corners: the first term counts beyond the corner's centre, the
  // second is negative within the inner box. At the centre of a 20 x 10 rect, qx is -10 and qy is
  // -5, so the depth is 5.
  const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f);
  return corner - outside;
}

void DrawSprite(const AtlasSpriteSource& s, std::vector<uint32_t>& argb, int stride, int left, int top) {
  const float w = float(s.width), h = float(s.height);
  const float ringWidth = std::max(2.0f, std::min(w, h) / 6);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const float px = float(x) + 0.5f, py = float(y) + 0.5f;
      const float depth = Depth(s.shape, px, py, w, h);
      uint32_t colour = 0;
      if (s.shape == "text") {
        colour = 0;
      } else if (s.shape == "ring") {
        // Coverage falls off at both edges of the band. With a ring width of 4, depths 0 and 4
        // give one half and depth 2 gives full colour.
        colour = WithAlpha(s.fill, std::min(depth + 0.5f, ringWidth - depth + 0.5f));
      } else if (s.shape == "bar") {
        colour = y == 0 || y == s.height - 1 ? s.ink : s.fill;
      } else if (depth > -0.5f) {
        // A one-texel outline in ink around the fill, with a soft edge.
        colour = WithAlpha(depth < 1.0f ? s.ink : s.fill, depth + 0.5f);
      }
      // Texels outside the shape are written too, as clear ones.
      argb[size_t(top + y) * size_t(stride) + size_t(left + x)] = colour;
    }
  if (s.label.empty()) return;
  const int columns = int(s.label.size()) * (kGlyphWidth + 1) - 1;
  // The largest whole scale that keeps the label within 4/5 of the width and 7/10 of the height.
  // Three 5 x 7 glyphs take 17 columns, so a 64 x 32 sprite gives min(51 / 17, 22 / 7) = 3.
  const int scale = std::max(1, std::min(s.width * 4 / 5 / columns, s.height * 7 / 10 / kGlyphHeight));
  int gx0 = left + (s.width - columns * scale) / 2;
  const int gy0 = top + (s.height - kGlyphHeight * scale) / 2;
  for (char c : s.label) {
    // A character without a glyph still takes up its width, as a blank.
    if (const uint8_t* rows = GlyphRows(c))
      for (int gy = 0; gy < kGlyphHeight * scale; ++gy)
        for (int gx = 0; gx < kGlyphWidth * scale; ++gx) {
          const int x = gx0 + gx, y = gy0 + gy;
          // At scale 1 a long label can still be wider than its sprite; clipping keeps it off the
          // neighbours.
          if (x < left || y < top || x >= left + s.width || y >= top + s.height) continue;
          if (rows[gy / scale] & (0x10 >> (gx / scale))) argb[size_t(y) * size_t(stride) + size_t(x)] = s.ink;
        }
    gx0 += (kGlyphWidth + 1) * scale;
  }
}

int PowerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

}  // namespace

bool ParseAtlasDescription(const std::string& text, const std::string& file, std::vector<AtlasSpriteSource>* sprites,
                           std::string* error) {
  sprites->clear();
  std::istringstream lines(text);
  std::string line;
  std::set<std::string> names;
  auto fail = [&](int number, const std::string& why) {
    *error = file + ":" + std::to_string(number) + ": " + why;
    sprites->clear();
    return false;
  };
  // Blank and comment lines are counted too, so the number in an error matches the file.
  for (int number = 1; std::getline(lines, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    if (w.size() < 6 || w.size() > 7) return fail(number, "wants name width height shape fill ink [label], not '" + line + "'");
    AtlasSpriteSource s;
    s.name = w[0];
    if (!ValidName(s.name)) return fail(number, "'" + s.name + "' is no sprite name");
    // Only the sprite just before can be continued: "a a b" gives a two frames, while "a b a" is
    // refused as a repeated name.
    const bool frame = !sprites->empty() && sprites->back().name == s.name;
    if (frame) s.frame = sprites->back().frame + 1;
    else if (!names.insert(s.name).second) return fail(number, "sprite '" + s.name + "' is named twice");
    if (s.frame >= 256) return fail(number, "sprite '" + s.name + "' has more than 256 frames");
    if (!ParseSide(w[1], &s.width)) return fail(number, "width '" + w[1] + "' is not 1 to 256");
    if (!ParseSide(w[2], &s.height)) return fail(number, "height '" + w[2] + "' is not 1 to 256");
    s.shape = w[3];
    if (std::none_of(std::begin(kShapes), std::end(kShapes), [&](const char* k) { return s.shape == k; }))
      return fail(number, "shape '" + s.shape + "' is not rect, key, circle, ring, bar, quarter or text");
    if (!ParseColour(w[4], &s.fill)) return fail(number, "fill '" + w[4] + "' is not AARRGGBB");
    if (!ParseColour(w[5], &s.ink)) return fail(number, "ink '" + w[5] + "' is not AARRGGBB");
    if (w.size() == 7) s.label = w[6];
    if (sprites->size() == size_t(kMaxAtlasSprites)) return fail(number, "more than 256 sprites");
    sprites->push_back(std::move(s));
  }
  if (sprites->empty()) return fail(1, "no sprites");
  return true;
}

AtlasFiles BuildAtlas(const std::string& name, const std::vector<AtlasSpriteSource>& sprites) {
  AtlasFiles out;
  out.width = 256;
  struct Place {
    int x, y;
  };
  std::vector<Place> places;
  int x = 0, y = 0, rowHeight = 0;
  for (const AtlasSpriteSource& s : sprites) {
    // Sprites of 100 x 20, 100 x 30 and 100 x 10 land at (0, 0), (101, 0) and (0, 31), since 202 +
    // 100 passes 256. The used height of 41 is then rounded up to 64.
    if (x + s.width > out.width) {
      x = 0;
      y += rowHeight + 1;
      rowHeight = 0;
    }
    places.push_back({x, y});
    x += s.width + 1;
    rowHeight = std::max(rowHeight, s.height);
  }
  out.height = PowerOfTwoAtLeast(std::max(1, y + rowHeight));
  out.argb.assign(size_t(out.width) * size_t(out.height), 0);
  std::ostringstream qed;
  qed << name << "_size = {" << out.width << ", " << out.height << "}\n" << name << " = {\n";
  for (size_t i = 0; i < sprites.size(); ++i) {
    const AtlasSpriteSource& s = sprites[i];
    DrawSprite(s, out.argb, out.width, places[i].x, places[i].y);
    // Frame 0 has to look ahead to know whether a list must be opened.
    const bool framed = s.frame > 0 || (i + 1 < sprites.size() && sprites[i + 1].frame > 0);
    const bool last = i + 1 == sprites.size() || sprites[i + 1].frame == 0;
    if (s.frame == 0) qed << "  " << s.name << " = " << (framed ? "{" : "");
    else qed << " ";
    qed << "{" << places[i].x << ", " << places[i].y << ", " << s.width << ", " << s.height << "}";
    // Closes the list after the last frame, so two frames read "on = {{0, 0, 16, 16}, {17, 0, 16,
    // 16}}," and a single one has no outer braces.
    qed << (framed && !last ? "," : framed ? "},\n" : ",\n");
  }
  qed << "}\n";
  out.qed = qed.str();
  Image image;
  image.SetFromArgb(out.argb.data(), uint32_t(out.width), uint32_t(out.height), 18);
  out.tga = WriteTga(image);
  return out;
}

}  // namespace vv::demo
