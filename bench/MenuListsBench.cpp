// The menu map's frame with 50 windows among 300 other windows of the
// manager: placement, drawing and the selector, the map finding each of its
// windows through the manager by handle, against the same 50 buttons drawn
// directly; and a list box of ten row windows over 1,000 rows stepped down
// one row a frame, with its script filling the rows.

#include <benchmark/benchmark.h>

#include <vector>

#include "GuiBenchScene.h"
#include "RecordingRenderer.h"
#include "gui/MenuMap.h"
#include "render/Renderer.h"
#include "script/ScriptHost.h"
#include "ui/GuiResource.h"
#include "ui/Root.h"
#include "ui/SimpleButton.h"
#include "ui/WindowManager.h"
#include "ui/widgets/ListBox.h"

namespace {

using vv::Window;

class MenuScene : public vv::bench::GuiBenchScene {
 public:
  MenuScene() {
    image = new vv::GuiResource("pic", vv::kResourceGivenTexture, "", vv::kResourceFromScript, 0xFFFFFFFFu,
                                renderer.Texture("pic", 64, 32));
    manager->AddResource(image);
    manager->LoadResources();
    // Other windows of the menus, registered before the map's.
    for (int i = 0; i < 300; ++i) others.push_back(new vv::SimpleButton());
  }

  vv::GuiResource* image = nullptr;
  std::vector<Window*> others;
};

void BM_MenuMapDraw50Windows(benchmark::State& state) {
  MenuScene scene;
  vv::MenuMap map(scene.State());
  for (int i = 0; i < 50; ++i)
    map.AddWindow({float(i % 10) * 70, float(i / 10) * 100}, {60, 40}, scene.image, i % 5, -1, 0, 0);
  map.SetSelectorResource(scene.image);
  map.SetSelectedWindow(7);
  map.SetDrawSelector(true);
  map.Enable();
  for (auto _ : state) {
    scene.renderer.Clear();
    map.UpdateMove();
    map.Draw(16);
  }
  state.counters["shapes"] = double(scene.renderer.Shapes().size());
}
BENCHMARK(BM_MenuMapDraw50Windows)->Unit(benchmark::kMicrosecond);

// The baseline: the same buttons placed and drawn from pointers held.
void BM_MenuMapBaselineDraw50Buttons(benchmark::State& state) {
  MenuScene scene;
  std::vector<vv::SimpleButton*> buttons;
  for (int i = 0; i < 51; ++i) {
    buttons.push_back(new vv::SimpleButton());
    buttons.back()->AttachResource(scene.image);
  }
  for (auto _ : state) {
    scene.renderer.Clear();
    for (int i = 0; i < 50; ++i) {
      buttons[size_t(i)]->SetPosition(float(i % 10) * 70, float(i / 10) * 100);
      buttons[size_t(i)]->SetSize(60, 40);
    }
    for (int i = 0; i < 50; ++i) {
      buttons[size_t(i)]->SetAlpha(1.0f);
      buttons[size_t(i)]->Draw(3);
    }
    buttons[50]->SetAlpha(0.5f);
    buttons[50]->Draw(3);
  }
  state.counters["shapes"] = double(scene.renderer.Shapes().size());
}
BENCHMARK(BM_MenuMapBaselineDraw50Buttons)->Unit(benchmark::kMicrosecond);

void BM_ListBoxStepAndFill10Of1000Rows(benchmark::State& state) {
  MenuScene scene;
  lua_State* L = scene.State();
  const char* script =
      "filled = 0\n"
      "box = ListBox({Name = 'Box'})\n"
      "for i = 1, 10 do Button({Name = 'Row' .. i, Parent = box}) end\n"
      "box.onNeedData = function(self, w, row, position, text) filled = filled + 1 end\n"
      "box:SetNumRows(1000)";
  luaL_loadstring(L, script);
  lua_pcall(L, 0, 0, 0);
  lua_getglobal(L, "box");
  auto* box = static_cast<vv::ListBox*>(*static_cast<vv::ClassBind**>(lua_touserdata(L, -1)));
  lua_pop(L, 1);
  scene.manager->SetFocus(box);
  int code = vv::kGuiButtonDown;
  for (auto _ : state) {
    // Down to the last row, then up to the first, and so on.
    if (box->SelectedRow() == 999) code = vv::kGuiButtonUp;
    if (box->SelectedRow() == 0) code = vv::kGuiButtonDown;
    scene.manager->PostInputEvent(0, code, 0);
    scene.manager->Update();
  }
  lua_getglobal(L, "filled");
  state.counters["rowsFilled"] = lua_tonumber(L, -1);
  lua_pop(L, 1);
}
BENCHMARK(BM_ListBoxStepAndFill10Of1000Rows)->Unit(benchmark::kMicrosecond);

}  // namespace
