#pragma once

// What a participant's race HUD draws in one frame, captured without a
// window: the HUD draws into the recording renderer with test fonts under
// the names the HUD asks for (fonts already registered stay), and every
// text it draws is logged.

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "RecordingRenderer.h"
#include "TestFont.h"
#include "game/GameHud.h"
#include "hud/HudText.h"
#include "render/FontRegistry.h"
#include "render/Renderer.h"

namespace vv::test {

class HudCapture {
 public:
  HudCapture() {
    fonts_ = FontRegistry::Acquire();
    for (const char* name : {"Title", "HUDNumbers", "FontTiny", "FontMedium", "Small"})
      if (!fonts_->Find(name)) fonts_->AddLoadedFont(name, "", MakeTestFont().release());
  }
  ~HudCapture() { FontRegistry::Release(); }
  HudCapture(const HudCapture&) = delete;
  HudCapture& operator=(const HudCapture&) = delete;

  // The texts of one frame of the HUD (none without a HUD).
  std::vector<HudDrawnText> Frame(GameHud* hud) {
    std::vector<HudDrawnText> texts;
    if (!hud) return texts;
    Renderer* before = CurrentRenderer();
    SetCurrentRenderer(&renderer);
    renderer.Clear();
    hudTextLog = &texts;
    hud->Draw();
    hudTextLog = nullptr;
    SetCurrentRenderer(before);
    return texts;
  }
  // Whether a text of the frame holds the part.
  bool Shows(GameHud* hud, std::u16string_view part) {
    const std::vector<HudDrawnText> texts = Frame(hud);
    return std::any_of(texts.begin(), texts.end(),
                       [&](const HudDrawnText& t) { return t.text.find(part) != std::u16string::npos; });
  }

  // A 640 x 480 target, so that views are cut to it as on a screen.
  class Target : public RecordingRenderer {
   public:
    void GetViewport(int* x, int* y, int* w, int* h) override { *x = 0, *y = 0, *w = 640, *h = 480; }
  };
  Target renderer;

 private:
  FontRegistry* fonts_ = nullptr;
};

}  // namespace vv::test
