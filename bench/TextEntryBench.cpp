// The text widgets with the tests' font (8 units a character) drawing into
// the recording renderer: the on-screen keyboard's whole page, a key press
// that rebuilds its layout, and the edit field keeping the cursor of its
// longest text (1023 characters) in view as it jumps between the ends.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "RecordingRenderer.h"
#include "TestFont.h"
#include "app/InputEvent.h"
#include "render/Renderer.h"
#include "script/ScriptHost.h"
#include "ui/GuiResource.h"
#include "ui/Root.h"
#include "ui/WindowManager.h"
#include "ui/widgets/EditText.h"
#include "ui/widgets/VirtualKeyboard.h"

namespace {

class TextEntryScene {
 public:
  TextEntryScene() : font_(vv::test::MakeTestFont()) {
    host_ = vv::ScriptHost::Acquire();
    host_->Init();
    vv::SetCurrentRenderer(&renderer);
    manager = vv::WindowManager::Acquire();
    manager->Init(host_->State());
    manager->EnterMenu();
    manager->NewFontResource("F", font_.get());
    for (const char* name : {vv::VirtualKeyboard::kSmallKeyImage, vv::VirtualKeyboard::kBigKeyImage})
      manager->AddResource(new vv::GuiResource(name, vv::kResourceGivenTexture, "", vv::kResourceFromScript,
                                               0xFFFFFFFFu, renderer.Texture(name, 128, 32)));
    manager->LoadResources();
  }
  ~TextEntryScene() {
    vv::WindowManager::Release();
    vv::SetCurrentRenderer(nullptr);
    vv::ScriptHost::Release();
  }
  // A keyboard made by a script, in the window tree.
  vv::VirtualKeyboard* Keyboard(int mode) {
    lua_State* L = host_->State();
    const std::string chunk = "return VirtualKeyboard({Name = 'K', Font = 'F', TitleFont = 'F', Title = "
                              "ConvertToWString('NAME'), Mode = " + std::to_string(mode) + "})";
    luaL_loadbuffer(L, chunk.data(), chunk.size(), "bench");
    lua_pcall(L, 0, 1, 0);
    auto* keyboard = static_cast<vv::VirtualKeyboard*>(vv::ClassBind::CheckObjectOrDead(
        L, -1, vv::ScriptClassDescriptor<vv::VirtualKeyboard>()));
    lua_pop(L, 1);
    manager->GetRoot()->AddChild(keyboard);
    return keyboard;
  }

  vv::test::RecordingRenderer renderer;
  vv::WindowManager* manager = nullptr;

 private:
  std::unique_ptr<vv::Font> font_;
  vv::ScriptHost* host_ = nullptr;
};

void BM_VirtualKeyboardDrawPage(benchmark::State& state) {
  TextEntryScene scene;
  scene.manager->SetTextInput(u"PLAYER ONE");
  vv::VirtualKeyboard* keyboard = scene.Keyboard(0);
  for (auto _ : state) {
    scene.renderer.Clear();
    keyboard->Draw(keyboard->Layer());
  }
  state.counters["shapes"] = double(scene.renderer.Shapes().size());
}
BENCHMARK(BM_VirtualKeyboardDrawPage)->Unit(benchmark::kMicrosecond);

// In the nickname mode the first character and its deletion each rebuild
// the letters layout.
void BM_VirtualKeyboardTypeAndDeleteWithRebuild(benchmark::State& state) {
  TextEntryScene scene;
  vv::VirtualKeyboard* keyboard = scene.Keyboard(3);
  for (auto _ : state) {
    keyboard->HandleKey(0, u'q');
    keyboard->HandleKey(8, 0);
    scene.manager->Update();
  }
}
BENCHMARK(BM_VirtualKeyboardTypeAndDeleteWithRebuild)->Unit(benchmark::kMicrosecond);

void BM_EditTextLongTextEndToHome(benchmark::State& state) {
  TextEntryScene scene;
  vv::EditText field;
  field.AttachResource(scene.manager->FindResource("F"));
  field.SetSize(300, 20);
  field.SetTextBufferSize(2000);
  field.SetTextBuffer(std::u16string(vv::EditText::kMaxSetText, u'w'));
  for (auto _ : state) {
    field.HandleKey({0, 35, 0, 0});
    field.HandleKey({0, 36, 0, 0});
    benchmark::DoNotOptimize(field.FirstVisible());
    scene.manager->Update();   // the arrow events it queued
  }
}
BENCHMARK(BM_EditTextLongTextEndToHome)->Unit(benchmark::kMicrosecond);

}  // namespace
