#pragma once

// The rectangle tables of the in-race pictures ("data/Menu/
// race_start_items.qed", "data/menu/ingame_box_pieces.qed"): a global
// "<name>_size" {width, height} of the texture and a global table <name>
// of rectangles {x, y, w, h} in texels by key. A missing global or
// rectangle, a value that is not a finite number within the largest
// texture, or a texture side of 0 is fatal, naming the file and the key.

#include <array>
#include <cstddef>

namespace vv {

class ScriptState;

struct RectTable {
  float width = 0, height = 0;
  std::array<float, 4> rects[16] = {};
};

// Runs the file in a state of its own and reads the keys (at most 16).
RectTable ReadRectTableFile(const char* path, const char* name, const char* const* keys, size_t count);
// The same of a state the file has run in.
RectTable ReadRectTable(ScriptState& state, const char* path, const char* name, const char* const* keys, size_t count);

}  // namespace vv
