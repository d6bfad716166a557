#pragma once

// Sprite atlases of the demo drawn from a short description: one sprite a
// line, "name width height shape fill ink [label]", where the shape is
// rect, key (a key cap), circle, ring, bar, quarter (a quarter of a band
// around the bottom-left corner: a round gauge) or text (the label alone,
// no outline or fill), the colours are AARRGGBB
// in hex and the label is drawn in the 5 x 7 pixel font. "#" starts a
// comment. A line that repeats the name of the line before it adds a frame
// to that sprite (frames may differ in everything but the name). The result
// is the atlas's picture and its data file as SpriteAtlas::Load reads them
// ("<name>_size" and a rectangle per sprite, a list of them for frames).

#include <cstdint>
#include <string>
#include <vector>

namespace vv::demo {

inline constexpr int kMaxAtlasSprite = 256;
inline constexpr int kMaxAtlasSprites = 256;

struct AtlasSpriteSource {
  std::string name;
  int width = 0, height = 0;
  std::string shape;
  uint32_t fill = 0, ink = 0;
  std::string label;
  int frame = 0;  // its place among the sprite's frames
};

// The sprites of a description; false with an error naming the file, the
// line and the value when a line is wrong (the list is then left empty).
bool ParseAtlasDescription(const std::string& text, const std::string& file, std::vector<AtlasSpriteSource>* sprites,
                           std::string* error);

struct AtlasFiles {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;   // top row first
  std::vector<uint8_t> tga;
  std::string qed;
};

// The sprites packed in rows, in the order given, one texel apart.
AtlasFiles BuildAtlas(const std::string& name, const std::vector<AtlasSpriteSource>& sprites);

}  // namespace vv::demo
