#pragma once

// What the two text entry widgets share: the overlay palette's colours and
// the measuring of wide text at a scale.

#include <cstdint>
#include <string_view>

namespace vv {

class Font;

// The overlay palette's entry (opaque), or the fallback while no
// application has loaded the palette.
uint32_t OverlayColour(int entry, uint32_t fallback);

// The width of the text with the font at the given scales (colour codes are
// measured as the text they are); the font's style is put back.
// With `height`, also the height of its lines.
float MeasureAtScale(Font* font, std::u16string_view text, float scaleX, float scaleY, float* height = nullptr);

}  // namespace vv
