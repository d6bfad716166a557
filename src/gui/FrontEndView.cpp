/*
 * Resolves a palette entry to a colour from the view's palette, else the application's; no palette
 * or an entry outside 0 to 255 gives opaque white.
 */
#include "gui/FrontEndView.h"

#include "app/Application.h"

namespace vv {

uint32_t PaletteColour(const FrontEndView& view, int entry) {
  const uint32_t* palette = view.palette;
  if (!palette) {
    const Application* application = Application::Instance();
    palette = application ? application->OverlayPalette() : nullptr;
  }
  return palette && entry >= 0 && entry < 256 ? palette[entry] : 0xFFFFFFFFu;
}

}  // namespace vv
