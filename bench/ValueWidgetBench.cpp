// A frame of an options page of value widgets made from script tables: a
// ten-slot button-bar carousel of eight buttons moved every tenth frame, two
// sliders, two gradient progress bars with gain bands, two check boxes, two
// colour swatches and the status bar; the window manager's update, then the
// seven layers drawn into the tests' recording renderer.

#include <benchmark/benchmark.h>

#include <memory>

#include "RecordingRenderer.h"
#include "TestFont.h"
#include "render/Renderer.h"
#include "script/ScriptHost.h"
#include "ui/GuiEvent.h"
#include "ui/GuiResource.h"
#include "ui/Root.h"
#include "ui/WindowManager.h"

namespace {

// Being a raw string, it passes the backslash escapes on for Lua to decode, so 'O\0N\0' puts no
// real zero byte here that would end the text early for luaL_loadstring. The loop lays out two
// rows: row 0 puts its slider at y 40 and its check box at y 140, row 1 at 80 and 170.
constexpr const char* kPage = R"(
  local page = Frame({Name = 'Options', Size = {640, 480}})
  wm.ActivateWindow(page)
  local icon = wm.GetResource('icon')
  bar = ButtonBar({Name = 'Layouts', Parent = page, Position = {20, 380}, Size = {600, 80},
                   SlotSize = {50, 50}, SelectedSlotSize = {80, 80}, ButtonBackground = icon,
                   ButtonSelection = icon})
  for i = 1, 8 do bar:AddButton(icon) end
  for row = 0, 1 do
    local s = Slider({Parent = page, Position = {40, 40 + row * 40}, Size = {200, 20}})
    s:SetIncrement(5); s:SetValue(50)
    local p = ProgressBar({Parent = page, Position = {260, 40 + row * 40}, Size = {200, 20}, DrawGradient = 1,
                           Ticks = 100, Value = 40, Value2 = 60, PreFillSize = 20, TopEdgeAdjust = 4,
                           StartColor = {255, 0, 0, 255}, EndColor = {0, 0, 255, 255},
                           Value2PositiveColor = {0, 255, 0, 255}, Value2NegativeColor = {255, 255, 0, 255}})
    local box = CheckBox({Parent = page, Position = {40, 140 + row * 30}, Size = {200, 20}, Title = 'O\0N\0'})
    box:AttachResource(wm.GetResource('SystemFont'))
    ColorButton({Parent = page, Position = {260 + row * 60, 140}, Size = {40, 40}, Color = {200, 30, 30, 255}})
  end
  StatusBar({Name = 'Status', Parent = page})
)";

void BM_GuiOptionsPageFrame(benchmark::State& state) {
  vv::ScriptHost* host = vv::ScriptHost::Acquire();
  host->Init();
  vv::test::RecordingRenderer renderer;
  vv::SetCurrentRenderer(&renderer);
  vv::WindowManager* manager = vv::WindowManager::Acquire();
  manager->Init(host->State());
  manager->EnterMenu();
  std::unique_ptr<vv::Font> font = vv::test::MakeTestFont();
  // The font and the icon must be registered under these names before the script runs, since the
  // page looks both up by name. The manager gets a bare pointer, and `font` here stays the owner.
  manager->SetSystemFont(manager->NewFontResource("SystemFont", font.get()));
  manager->AddResource(new vv::GuiResource("icon", vv::kResourceGivenTexture, "", vv::kResourceFromScript,
                                           0xFFFFFFFFu, renderer.Texture("icon", 40, 40)));
  manager->LoadResources();
  lua_State* L = host->State();
  // A failed load skips the call; either failure leaves its message on top of the stack, where the
  // next line reads it.
  if (luaL_loadstring(L, kPage) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    state.SkipWithError(lua_tostring(L, -1));
  } else {
    // Done before the loop, so the first update of the new page is not timed.
    manager->Update();
    manager->SetFocus(manager->FindWindowByName("Layouts"));
    int frame = 0;
    for (auto _ : state) {
      // The count rises before the test, so frames 10, 20, 30 post the press and frames 1 to 9 do
      // not.
      if (++frame % 10 == 0) manager->PostInputEvent(0, vv::kGuiButtonRight, 0);
      manager->Update();
      // Without this the shapes would pile up over the frames, and the counter below would not be
      // one frame's.
      renderer.Clear();
      for (int layer = 0; layer < vv::kWindowLayers; ++layer) manager->GetRoot()->Draw(layer);
    }
    state.counters["shapes"] = double(renderer.Shapes().size());
  }
  // Reached after a script error too. The manager goes first, while the renderer, the font and the
  // Lua state it was given still exist.
  vv::WindowManager::Release();
  vv::SetCurrentRenderer(nullptr);
  font.reset();
  vv::ScriptHost::Release();
}
BENCHMARK(BM_GuiOptionsPageFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
