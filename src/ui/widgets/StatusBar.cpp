/*
 * Sizes a bar from the root window and the system font, then copies the manager's status text into
 * its title at each draw of its layer.
 */
#include "ui/widgets/StatusBar.h"

#include "ui/GuiDraw.h"
#include "ui/GuiResource.h"
#include "ui/WindowManager.h"

namespace vv {

namespace {

constexpr int kStatusLayer = 6;
constexpr float kMargin = 10.0f;

}  // namespace

StatusBar::StatusBar() : Window(kWindowStatusBar) {
  const WindowManager* manager = WindowManager::Current();
  const Window* root = manager ? manager->RootWindow() : nullptr;
  SetPosition(kMargin, kMargin);
  // Without a root the width is 640 - 2 * 10 = 620.
  SetSize((root ? root->GetWidth() : 640.0f) - 2 * kMargin,
          GetResourceHeight(manager ? manager->SystemFont() : nullptr));
  SetProperty(kPropertyLayer, kStatusLayer);
}

void StatusBar::Draw(int layer) {
  const WindowManager* manager = WindowManager::Current();
  if (manager && layer == Layer()) {
    // Widened byte by byte.
    const std::string& status = manager->StatusText();
    std::u16string title(status.size(), u'\0');
    // Going through uint8_t stops sign extension where char is signed: byte 0xE9 becomes U+00E9,
    // not U+FFE9.
    for (size_t i = 0; i < status.size(); ++i) title[i] = char16_t(uint8_t(status[i]));
    SetTitle(title);
    DrawResourceInWindow(manager->SystemFont(), nullptr, true, this);
  }
  Window::Draw(layer);
}

}  // namespace vv
