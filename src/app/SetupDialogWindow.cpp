// The setup dialog's own window: the device opens a small window for it, the
// SDL events drive the view, and the device is shut down again when the
// dialog ends so that the game can open its window on it.

#include <SDL.h>

#include "core/File.h"

#include "app/SetupDialogView.h"
#include "render/Font.h"
#include "render/FontRegistry.h"
#include "render/RenderDevice.h"
#include "script/ScriptHost.h"

namespace vv {

namespace {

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

void DrawFrame(RenderDevice& device, const SetupDialogView& view, const SetupDialogView::TextDrawer& text) {
  device.SetViewport(0, 0, SetupDialog::kWidth, SetupDialog::kHeight, 0);
  device.BeginScene(0);
  device.Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
  view.Draw(device, text);
  device.EndScene();
}

bool KeyOf(SDL_Keycode key, SDL_Keymod mods, SetupDialogView::Key* out) {
  switch (key) {
    case SDLK_TAB:
      *out = (mods & KMOD_SHIFT) ? SetupDialogView::kKeyBackTab : SetupDialogView::kKeyTab;
      return true;
    case SDLK_UP:
      *out = SetupDialogView::kKeyUp;
      return true;
    case SDLK_DOWN:
      *out = SetupDialogView::kKeyDown;
      return true;
    case SDLK_LEFT:
      *out = SetupDialogView::kKeyLeft;
      return true;
    case SDLK_RIGHT:
      *out = SetupDialogView::kKeyRight;
      return true;
    case SDLK_SPACE:
      *out = SetupDialogView::kKeySpace;
      return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      *out = SetupDialogView::kKeyEnter;
      return true;
    case SDLK_ESCAPE:
      *out = SetupDialogView::kKeyEscape;
      return true;
    default:
      return false;
  }
}

}  // namespace

SetupDialogView::TextDrawer SetupDialogText(Font* font) {
  SetupDialogView::TextDrawer text;
  if (!font) return text;
  text.draw = [font](float x, float y, const std::u16string& s, uint32_t color, float maxWidth) {
    font->color = color;
    font->DrawText(x, y, maxWidth > 0 ? kTextEllipsis : 0, maxWidth, s.c_str());
  };
  text.width = [font](const std::u16string& s) {
    float w = 0, h = 0;
    font->MeasureText(s.c_str(), &w, &h, true, true);
    return w;
  };
  return text;
}

Font* LoadSetupDialogFont() {
  ScriptHost* host = ScriptHost::Instance();
  if (!host || !host->State() || !FileExists(kFontsFile, 0)) return nullptr;
  AddAllFonts(host->State(), kFontsFile);
  return GetFontRegistry().Find(kSetupDialogFont);
}

SetupDialog::Result RunSetupDialog(RenderDevice& device, SetupDialog& dialog) {
  if (!OpenDialogWindow(device)) return SetupDialog::kOpen;
  // The fonts live on the dialog window's device: they go with it.
  const SetupDialogView::TextDrawer text = SetupDialogText(LoadSetupDialogFont());
  SetupDialogView view(dialog);
  while (dialog.result() == SetupDialog::kOpen) {
    SDL_Event e;
    // Nothing changes between events: wait for the next one.
    if (!SDL_WaitEventTimeout(&e, 100)) {
      DrawFrame(device, view, text);
      device.Present();
      continue;
    }
    SetupDialogView::Key key;
    switch (e.type) {
      case SDL_QUIT:
        dialog.Press(kSetupQuit);
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) dialog.Press(kSetupQuit);
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) view.MouseDown(e.button.x, e.button.y);
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) view.MouseUp(e.button.x, e.button.y);
        break;
      case SDL_MOUSEMOTION:
        view.MouseMove(e.motion.x, e.motion.y);
        break;
      case SDL_KEYDOWN:
        if (KeyOf(e.key.keysym.sym, SDL_Keymod(e.key.keysym.mod), &key)) view.KeyDown(key);
        break;
      default:
        break;
    }
    DrawFrame(device, view, text);
    device.Present();
  }
  GetFontRegistry().DestroyFonts();
  device.Shutdown();
  return dialog.result();
}

bool SaveSetupDialogShot(RenderDevice& device, const SetupDialogView& view, const SetupDialogView::TextDrawer& text,
                         const char* path) {
  DrawFrame(device, view, text);
  return device.SaveScreenshot(path);
}

}  // namespace vv
