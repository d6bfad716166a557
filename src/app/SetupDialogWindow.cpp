// The setup dialog's own window: the device opens a small window for it, the
// window's events drive the view, and the device is shut down again when the
// dialog ends so that the game can open its window on it.

#include "app/SetupDialogWindow.h"
#include "core/File.h"
#include "platform/EventPump.h"
#include "render/Font.h"
#include "render/FontRegistry.h"
#include "render/RenderDevice.h"
#include "script/ScriptHost.h"

namespace vv {

namespace {

// On failure the device is shut down here too, so a caller that gets false has nothing to undo and
// must not draw.
bool OpenDialogWindow(RenderDevice& device) {
  DisplayMode mode;
  mode.width = SetupDialog::kWidth;
  mode.height = SetupDialog::kHeight;
  mode.colorBits = 32;
  mode.raw = {mode.width, mode.height, 0, platform::DisplayFormat::X8R8G8B8};
  if (device.CreateWindowAndDevice(nullptr, SetupDialog::kCaption, mode, 0, 0, kDeviceWindowed)) return true;
  device.Shutdown();
  return false;
}

// Builds a whole frame but does not present it: RunSetupDialog presents it afterwards, while
// SaveSetupDialogShot saves the finished frame without a Present call of its own.
void DrawFrame(RenderDevice& device, const SetupDialogView& view, const SetupDialogView::TextDrawer& text) {
  device.SetViewport(0, 0, SetupDialog::kWidth, SetupDialog::kHeight, 0);
  device.BeginScene(0);
  device.Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
  view.Draw(device, text);
  device.EndScene();
}

// Writes `*out` only when it returns true. A key outside the list leaves it untouched, so the
// caller must test the result before it reads the key.
bool KeyOf(const platform::Event& e, SetupDialogView::Key* out) {
  switch (e.key.virtualKey) {
    case platform::kVkTab:
      *out = e.shift ? SetupDialogView::kKeyBackTab : SetupDialogView::kKeyTab;
      return true;
    case platform::kVkUp:
      *out = SetupDialogView::kKeyUp;
      return true;
    case platform::kVkDown:
      *out = SetupDialogView::kKeyDown;
      return true;
    case platform::kVkLeft:
      *out = SetupDialogView::kKeyLeft;
      return true;
    case platform::kVkRight:
      *out = SetupDialogView::kKeyRight;
      return true;
    case platform::kVkSpace:
      *out = SetupDialogView::kKeySpace;
      return true;
    case platform::kVkReturn:  // also the keypad's Enter
      *out = SetupDialogView::kKeyEnter;
      return true;
    case platform::kVkEscape:
      *out = SetupDialogView::kKeyEscape;
      return true;
    default:
      return false;
  }
}

}  // namespace

// The returned functions hold the bare font pointer, so they must not be called once the fonts are
// destroyed. With a null font both functions stay empty, and the dialog runs without texts.
SetupDialogView::TextDrawer SetupDialogText(Font* font) {
  SetupDialogView::TextDrawer text;
  if (!font) return text;
  text.draw = [font](float x, float y, const std::u16string& s, uint32_t color, float maxWidth) {
    // The colour is state of the font shared by all its texts, so it is set again before each
    // draw.
    font->color = color;
    font->DrawText(x, y, maxWidth > 0 ? uint32_t(kTextEllipsis) : 0u, maxWidth, s.c_str());
  };
  text.width = [font](const std::u16string& s) {
    float w = 0, h = 0;
    font->MeasureText(s.c_str(), &w, &h, true, true);
    return w;
  };
  return text;
}

// Needs the script host's state and an acquired font registry; without either of them, or without
// the fonts file, it gives null before anything is loaded.
Font* LoadSetupDialogFont() {
  ScriptHost* host = ScriptHost::Instance();
  FontRegistry* fonts = FontRegistry::Instance();
  if (!host || !host->State() || !fonts || !FileExists(kFontsFile, 0)) return nullptr;
  AddAllFonts(host->State(), kFontsFile);
  return fonts->Find(kSetupDialogFont);
}

SetupDialog::Result RunSetupDialog(RenderDevice& device, SetupDialog& dialog) {
  if (!OpenDialogWindow(device)) return SetupDialog::kOpen;
  // The fonts live on the dialog window's device: they go with it.
  FontRegistry::Acquire();
  // This must follow Acquire, since loading looks the registry up through Instance and gives no
  // font without one.
  const SetupDialogView::TextDrawer text = SetupDialogText(LoadSetupDialogFont());
  SetupDialogView view(dialog);
  while (dialog.result() == SetupDialog::kOpen) {
    platform::Event e;
    // Nothing changes between events: wait for the next one.
    if (!platform::EventPump::Wait(&e, 100)) {
      DrawFrame(device, view, text);
      device.Present();
      continue;
    }
    SetupDialogView::Key key;
    switch (e.type) {
      case platform::Event::kQuit:
        // Quitting does not leave the loop by itself: the press goes to the dialog, and the loop
        // ends once its result is no longer kOpen.
        dialog.Press(kSetupQuit);
        break;
      case platform::Event::kWindow:
        if (e.window == platform::WindowChange::kClose) dialog.Press(kSetupQuit);
        break;
      case platform::Event::kMouseDown:
        if (e.button == platform::MouseButton::kLeft) view.MouseDown(e.x, e.y);
        break;
      case platform::Event::kMouseUp:
        if (e.button == platform::MouseButton::kLeft) view.MouseUp(e.x, e.y);
        break;
      case platform::Event::kMouseMove:
        view.MouseMove(e.x, e.y);
        break;
      case platform::Event::kKeyDown:
        if (KeyOf(e, &key)) view.KeyDown(key);
        break;
      default:
        break;
    }
    DrawFrame(device, view, text);
    device.Present();
  }
  // The order matters: the fonts go first, while the registry and the device still exist, then the
  // registry reference, then the device. `text` is still in scope but holds a dead font from here
  // on, so nothing may be drawn any more.
  FontRegistry::Instance()->DestroyFonts();
  FontRegistry::Release();
  device.Shutdown();
  return dialog.result();
}

bool SaveSetupDialogShot(RenderDevice& device, const SetupDialogView& view, const SetupDialogView::TextDrawer& text,
                         const char* path) {
  DrawFrame(device, view, text);
  return device.SaveScreenshot(path);
}

}  // namespace vv
