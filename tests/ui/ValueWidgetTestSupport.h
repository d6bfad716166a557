#pragma once

// A GUI test on a clock the test moves: the window manager's GUI time is
// what the test says, a menu is entered so that updates dispatch, and the
// test font stands as the system font.

#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "TestFont.h"
#include "core/Timer.h"
#include "ui/WindowClass.h"

namespace vv::test {

class ValueWidgetTest : public GuiTest {
 protected:
  void SetUp() override {
    clockMs() = 0;
    SetTimerClock(&kClock);
    GuiTest::SetUp();
    manager->EnterMenu();
    font_ = MakeTestFont();
    systemFont = manager->NewFontResource("TestFont", font_.get());
    manager->SetSystemFont(systemFont);
  }
  void TearDown() override {
    GuiTest::TearDown();
    font_.reset();
    SetTimerClock(nullptr);
  }

  // Moves the GUI clock on and runs an update (events dispatch).
  void Advance(int ms) {
    clockMs() += uint64_t(ms);
    manager->Update();
  }

  // The text in a script global, which then becomes empty.
  std::string TakeText(const char* global) {
    lua_getglobal(L, global);
    std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    Run(std::string(global) + " = ''");
    return text;
  }

  template <class T = Window>
  T* Global(const char* name) {
    lua_getglobal(L, name);
    auto* w = static_cast<T*>(CheckWindow(L, -1));
    lua_pop(L, 1);
    return w;
  }

  // The rectangles drawn with the material, in order.
  std::vector<Rect2D> RectsOf(const Material* material) const {
    std::vector<Rect2D> rects;
    const Material* current = nullptr;
    for (const auto& e : renderer.entries) {
      if (e.op == RecordingRenderer::Op::kMaterial) current = e.material;
      if (e.op == RecordingRenderer::Op::kRect && current == material) rects.push_back(e.rect);
    }
    return rects;
  }
  std::vector<RecordingRenderer::Entry> Quads() const {
    std::vector<RecordingRenderer::Entry> quads;
    for (const auto& e : renderer.entries)
      if (e.op == RecordingRenderer::Op::kQuad) quads.push_back(e);
    return quads;
  }
  const Material* Blank() const { return &manager->BlankMaterial(); }

  GuiResource* systemFont = nullptr;

 private:
  static uint64_t& clockMs() {
    static uint64_t ms = 0;
    return ms;
  }
  static uint64_t ReadClock() { return clockMs(); }
  static constexpr TimerClock kClock{1000, &ReadClock};
  std::unique_ptr<Font> font_;
};

}  // namespace vv::test
