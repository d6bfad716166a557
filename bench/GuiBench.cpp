// The GUI's frame: one window-manager update with 256 queued input events,
// the seven-layer draw of a 300-window tree into the tests' recording
// renderer, and both together; and finding a window by name among 1,000
// through the name index against a walk of the window list; a menu of the
// script's widget classes (frames, buttons, static texts) made from script
// tables, then drawn; and a frame of a script menu of eight items, moved
// through every tenth frame; and a frame of the front end on the demo main
// menu.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DemoArchive.h"
#include "GuiBenchScene.h"
#include "RecordingRenderer.h"
#include "TestFont.h"
#include "app/KeyboardController.h"
#include "app/PhraseTable.h"
#include "core/MessageQueue.h"
#include "core/QfsManager.h"
#include "gui/FrontEnd.h"
#include "gui/ScriptMenu.h"
#include "render/FontRegistry.h"
#include "render/TextureCache.h"
#include "script/ScriptEventInterface.h"
#include "render/Renderer.h"
#include "script/ScriptHost.h"
#include "ui/GuiDraw.h"
#include "ui/GuiResource.h"
#include "ui/Root.h"
#include "ui/WindowManager.h"

namespace {

using vv::Window;

// A window that draws as a frame or an image button does: its background
// colour, or its image stretched over it; it takes input when focused.
class BenchWindow : public Window {
 public:
  explicit BenchWindow(vv::GuiResource* image) : Window(vv::kWindowFrame), image_(image) {
    SetHandlerMask(vv::kHandleCommands | vv::kHandleInput);
  }
  bool OnInput(int, int code, int) override {
    inputs_ += code;
    return true;
  }
  void Draw(int layer) override {
    if (BeginDraw(layer)) {
      const vv::GuiPoint a = GetAbsolutePosition();
      if (image_) vv::DrawResourceInWindow(image_, nullptr, true, this);
      else vv::FillRect({a.x, a.y, GetWidth(), GetHeight()}, Color());
    }
    Window::Draw(layer);
  }
  static long inputs_;

 private:
  vv::GuiResource* image_;
};
long BenchWindow::inputs_ = 0;

// A window manager over a script state, drawing into a recording renderer.
class GuiScene : public vv::bench::GuiBenchScene {
 public:
  Window* Add(Window* w, const std::string& name, Window* parent) {
    lua_State* L = State();
    lua_newtable(L);
    lua_pushstring(L, name.c_str());
    lua_setfield(L, -2, "Name");
    w->InitFromScript(L);
    lua_pop(L, 1);
    if (parent) parent->AddChild(w);
    return w;
  }

  // Ten frames on the root, each with 29 children on layers 0 to 6: 300
  // windows, a third of them images.
  void BuildTree() {
    auto* image = new vv::GuiResource("button", vv::kResourceGivenTexture, "", vv::kResourceFromScript,
                                      0xFFFFFFFFu, renderer.Texture("button", 64, 32));
    manager->AddResource(image);
    manager->LoadResources();
    for (int f = 0; f < 10; ++f) {
      Window* frame = Add(new BenchWindow(nullptr), "Frame" + std::to_string(f), manager->GetRoot());
      frame->SetPosition(float(f % 5) * 128, float(f / 5) * 240);
      frame->SetSize(120, 230);
      frame->SetProperty(vv::kPropertyLayer, f % 3);
      for (int c = 0; c < 29; ++c) {
        Window* child = Add(new BenchWindow(c % 3 == 0 ? image : nullptr), "Item" + std::to_string(f * 29 + c), frame);
        child->SetPosition(4, float(c) * 8);
        child->SetSize(112, 7);
        child->SetProperty(vv::kPropertyLayer, c % vv::kWindowLayers);
      }
    }
    focus = manager->GetRoot()->Children()[3]->Children()[7];
    manager->SetFocus(focus);
  }

  Window* focus = nullptr;
};

void PostEvents(GuiScene& scene) {
  for (int i = 0; i < 256; ++i) scene.manager->PostInputEvent(0, 8 + i % 6, 0);
}

void DrawLayers(GuiScene& scene) {
  scene.renderer.Clear();
  for (int layer = 0; layer < vv::kWindowLayers; ++layer) scene.manager->GetRoot()->Draw(layer);
}

void BM_GuiUpdate256Events(benchmark::State& state) {
  GuiScene scene;
  scene.BuildTree();
  for (auto _ : state) {
    PostEvents(scene);
    scene.manager->Update();
  }
  benchmark::DoNotOptimize(BenchWindow::inputs_);
  state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}
BENCHMARK(BM_GuiUpdate256Events)->Unit(benchmark::kMicrosecond);

void BM_GuiDrawSevenLayers300Windows(benchmark::State& state) {
  GuiScene scene;
  scene.BuildTree();
  for (auto _ : state) DrawLayers(scene);
  state.counters["shapes"] = double(scene.renderer.Shapes().size());
}
BENCHMARK(BM_GuiDrawSevenLayers300Windows)->Unit(benchmark::kMicrosecond);

// What the front end does each frame: the update, then the draw.
void BM_GuiFrame(benchmark::State& state) {
  GuiScene scene;
  scene.BuildTree();
  for (auto _ : state) {
    PostEvents(scene);
    scene.manager->Update();
    DrawLayers(scene);
  }
}
BENCHMARK(BM_GuiFrame)->Unit(benchmark::kMicrosecond);

// The menu's own frame: the manager's update with the frame's input, the
// menu's update (pulses, the script's update, the move's travel), the layers
// and the menu's items, glows and title.
void BM_GuiScriptMenuFrame(benchmark::State& state) {
  GuiScene scene;
  std::unique_ptr<vv::Font> font = vv::test::MakeTestFont();
  scene.manager->NewFontResource("FontTitle", font.get());
  const char* script =
      "local function W(s) return (s:gsub('.', '%0\\0')) .. '\\0\\0' end "
      "Bench = {options = {padding = {12, 0}, title = W'BENCH'}, items = {}, update = function(t, clock) t.clock = clock end} "
      "for i = 1, 7 do Bench.items[i] = {W('ITEM ' .. i), function() end} end "
      "Bench.items[8] = {{{W'LOW'}, {W'MEDIUM'}, {W'HIGH'}}}";
  luaL_loadstring(scene.State(), script);
  lua_pcall(scene.State(), 0, 0, 0);
  vv::ScriptMenu menu;
  menu.SetTitleFont(font.get());
  menu.Load("Bench");
  menu.Activate();
  menu.Show();
  menu.ShowButtons(false);
  float clock = 0;
  int frame = 0;
  for (auto _ : state) {
    clock += 1.0f / 60;
    if (++frame % 10 == 0) scene.manager->PostInputEvent(0, vv::kGuiButtonRight, 0);
    scene.manager->Update();
    menu.Update(clock, 1.0f / 60);
    DrawLayers(scene);
    menu.DrawItems();
    menu.DrawGlows();
    menu.DrawTitle();
  }
  state.counters["shapes"] = double(scene.renderer.Shapes().size());
  state.counters["active"] = menu.ActiveItem();
}
BENCHMARK(BM_GuiScriptMenuFrame)->Unit(benchmark::kMicrosecond);

std::vector<std::string> ThousandWindows(GuiScene& scene) {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    names.push_back("Window" + std::to_string(i));
    scene.Add(new Window(vv::kWindowFrame), names.back(), nullptr);
  }
  return names;
}

void BM_GuiFindWindowByName1000(benchmark::State& state) {
  GuiScene scene;
  const std::vector<std::string> names = ThousandWindows(scene);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(scene.manager->FindWindowByName(names[i].c_str()));
    i = (i + 7) % names.size();
  }
}
BENCHMARK(BM_GuiFindWindowByName1000)->Unit(benchmark::kNanosecond);

// The same look-up as a walk of the window list, newest first (as the index
// answers), comparing the name part before '#'.
void BM_GuiWalkWindowListByName1000(benchmark::State& state) {
  GuiScene scene;
  const std::vector<std::string> names = ThousandWindows(scene);
  const std::vector<Window*>& windows = scene.manager->Windows();
  size_t i = 0;
  for (auto _ : state) {
    const char* name = names[i].c_str();
    const size_t length = std::strlen(name);
    Window* found = nullptr;
    for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
      const char* key = (*w)->Name();
      if (std::strcspn(key, "#") == length && std::memcmp(key, name, length) == 0) {
        found = *w;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
    i = (i + 7) % names.size();
  }
}
BENCHMARK(BM_GuiWalkWindowListByName1000)->Unit(benchmark::kNanosecond);

// Ten frames of ten buttons and a static text each, made by the script
// classes from creation tables and hung under the root.
// Titles are wide strings: UTF-16 bytes in a script string.
constexpr const char* kScriptMenu = R"(
local function W(s) return (string.gsub(s, '.', '%0\0')) end
for f = 0, 9 do
  local frame = Frame({Name = 'Menu' .. f, Position = {f * 64, 8}, Size = {60, 460}, DrawBackgroundColor = 1})
  for b = 0, 9 do
    Button({Name = 'Item' .. f .. '_' .. b, Parent = frame, Position = {2, 4 + b * 40}, Size = {56, 30},
            Font = 'TestFont', Title = W('Item ' .. b)})
  end
  StaticText({Name = 'Note' .. f, Parent = frame, Position = {2, 420}, Size = {56, 30}, Font = 'TestFont',
              Title = W('#12Lap#0 ' .. f .. ' of 3')})
end
)";

void BuildScriptMenu(GuiScene& scene, lua_State* L) {
  if (luaL_loadbuffer(L, kScriptMenu, std::strlen(kScriptMenu), "menu") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    std::fprintf(stderr, "the benchmark's menu script failed: %s\n", lua_tostring(L, -1));
    std::abort();
  }
  for (int f = 0; f < 10; ++f)
    scene.manager->GetRoot()->AddChild(scene.manager->FindWindowByName(("Menu" + std::to_string(f)).c_str()));
}

void BM_GuiScriptMenuCreate120(benchmark::State& state) {
  GuiScene scene;
  auto font = vv::test::MakeTestFont();
  scene.manager->NewFontResource("TestFont", font.get());
  lua_State* L = vv::ScriptHost::Instance()->State();
  for (auto _ : state) {
    BuildScriptMenu(scene, L);
    state.PauseTiming();
    for (int f = 0; f < 10; ++f) scene.manager->RemoveWindow(scene.manager->FindWindowByName(("Menu" + std::to_string(f)).c_str()));
    lua_gc(L, LUA_GCCOLLECT, 0);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 120);
  state.counters["windows"] = double(scene.manager->Windows().size());
  state.counters["luaKB"] = double(lua_gc(L, LUA_GCCOUNT, 0));
}
BENCHMARK(BM_GuiScriptMenuCreate120)->Unit(benchmark::kMicrosecond);

void BM_GuiScriptMenuDraw120(benchmark::State& state) {
  GuiScene scene;
  auto font = vv::test::MakeTestFont();
  scene.manager->NewFontResource("TestFont", font.get());
  BuildScriptMenu(scene, vv::ScriptHost::Instance()->State());
  for (auto _ : state) DrawLayers(scene);
  state.counters["shapes"] = double(scene.renderer.Shapes().size());
}
BENCHMARK(BM_GuiScriptMenuDraw120)->Unit(benchmark::kMicrosecond);

}  // namespace

// One frame of the front end (its update and its draw) on the demo main
// menu, loaded from the demo archive and settled after its fade-in, drawn
// into the recording renderer; the cursor moves every tenth frame.
namespace frontend_bench {

void BM_FrontEndMainMenuFrame(benchmark::State& state) {
  if (!vv::bench::MountDemoArchive(state)) return;
  vv::ScriptHost* host = vv::ScriptHost::Acquire();
  host->Init();
  lua_State* L = host->State();
  // The menus' pages read their texts through GetPhrase (the party page as
  // it loads), which the game registers at its start.
  vv::PhraseTable::RegisterScriptFunctions(L);
  // The texture cache releases the textures the renderer made, which the
  // recording renderer would release again at its end: it lives on.
  static auto* kept = new vv::test::RecordingRenderer;
  vv::test::RecordingRenderer& renderer = *kept;
  vv::SetCurrentRenderer(&renderer);
  vv::TextureCache::Acquire();
  vv::MessageQueue* queue = vv::MessageQueue::Acquire();
  vv::FontRegistry::Acquire();
  vv::AddAllFonts(L, vv::kFontsFile);
  {
    vv::ScriptEventInterface events(L, *queue);
    auto frontEnd = std::make_unique<vv::FrontEnd>();
    frontEnd->RegisterGui();
    frontEnd->Start();
    frontEnd->PreloadResources();
    frontEnd->EnterMenu("MainMenu");
    for (int i = 0; i < 60; ++i) {
      frontEnd->Update(20);
      frontEnd->Draw(20);
      queue->Process(20);
    }
    int frame = 0;
    for (auto _ : state) {
      if (++frame % 10 == 0) vv::KeyboardController::KeyboardHookProc(0, {frame % 20 ? uint8_t(40) : uint8_t(38), 0, false});
      renderer.Clear();
      benchmark::DoNotOptimize(frontEnd->Update(16));
      frontEnd->Draw(16);
      vv::KeyboardController::ClearPressCounts();
    }
    state.counters["shapes"] = double(renderer.Shapes().size());
    frontEnd->Shutdown();
    frontEnd->UnregisterGui();
    frontEnd->ReleaseResources();
  }
  vv::FontRegistry::Release();
  vv::MessageQueue::Release();
  vv::TextureCache::Release();
  vv::SetCurrentRenderer(nullptr);
  vv::ScriptHost::Release();
  vv::MountArchive(nullptr);
}
BENCHMARK(BM_FrontEndMainMenuFrame)->Unit(benchmark::kMicrosecond);

}  // namespace frontend_bench
