/*
 * Looks up opaque palette colours and measures text under a temporary font style.
 */
#include "ui/widgets/TextEntrySupport.h"

#include <string>

#include "app/Application.h"
#include "render/Font.h"

namespace vv {

uint32_t OverlayColour(int entry, uint32_t fallback) {
  const Application* application = Application::Instance();
  const uint32_t* palette = application ? application->OverlayPalette() : nullptr;
  // Only a palette colour is forced opaque, 0x00123456 giving 0xFF123456; the fallback is returned
  // as passed.
  return palette && entry >= 0 && entry < 256 ? palette[entry] | 0xFF000000u : fallback;
}

float MeasureAtScale(Font* font, std::u16string_view text, float scaleX, float scaleY, float* height) {
  if (height) *height = 0;
  if (!font || text.empty()) return 0;
  TextStyle style;
  TextStyle::Save(font, &style, -1, scaleX, scaleY, font->color);
  // MeasureText gets a bare pointer, and a string_view need not end in a null.
  const std::u16string copy(text);
  float width = 0, lines = 0;
  font->MeasureText(copy.c_str(), &width, &lines, false, false);
  TextStyle::Restore(&style);
  if (height) *height = lines;
  return width;
}

}  // namespace vv
