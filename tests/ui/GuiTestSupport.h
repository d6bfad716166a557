#pragma once

// A window manager over the script host's state, drawing into a recording
// renderer, and windows that record what happens to them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RecordingRenderer.h"
#include "core/Crc32.h"
#include "render/Renderer.h"
#include "script/ClassBind.h"
#include "script/ScriptHost.h"
#include "ui/GuiDraw.h"
#include "ui/GuiResource.h"
#include "ui/Root.h"
#include "ui/WindowManager.h"

namespace vv::test {

// A window that notes the events and draws it gets: "name:what".
class ProbeWindow : public Window {
 public:
  explicit ProbeWindow(std::vector<std::string>* log, int kind = kWindowFrame) : Window(kind), log_(log) {}

  void OnChildAction(Window* child) override { Note("child " + std::string(child ? child->Name() : "null")); }
  bool OnInput(int flag, int code, int extra) override {
    Note("input " + std::to_string(flag) + "," + std::to_string(code) + "," + std::to_string(extra));
    return takesInput;
  }
  void OnPointerEvent1(int x, int y) override { Pointer("move", x, y); }
  void OnClick(int x, int y) override {
    Pointer("click", x, y);
    Window::OnClick(x, y);
  }
  void OnPointerEvent3(int x, int y) override { Pointer("3", x, y); }
  void OnPointerEvent4(int x, int y) override { Pointer("4", x, y); }
  void OnPointerEvent5(int x, int y) override { Pointer("5", x, y); }
  void Pointer(const char* what, int x, int y) {
    Note(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void Draw(int layer) override {
    if (BeginDraw(layer)) Note("draw " + std::to_string(layer));
    Window::Draw(layer);
  }
  void Show() override {
    Note("show");
    Window::Show();
  }
  void Hide() override {
    Note("hide");
    Window::Hide();
  }
  void Note(const std::string& what) {
    if (log_) log_->push_back(std::string(Name(), std::strcspn(Name(), "#")) + ":" + what);
  }

  bool takesInput = false;

 private:
  std::vector<std::string>* log_;
};

class GuiTest : public testing::Test {
 protected:
  void SetUp() override {
    host_ = ScriptHost::Acquire();
    ASSERT_TRUE(host_->Init());
    L = host_->State();
    SetCurrentRenderer(&renderer);
    manager = WindowManager::Acquire();
    manager->Init(L);
  }
  void TearDown() override {
    WindowManager::Release();
    GuiDrawing() = GuiDrawState();
    SetCurrentRenderer(nullptr);
    ScriptHost::Release();
  }

  // Pushes the value of a script expression.
  void Push(const std::string& expression) {
    const std::string chunk = "return " + expression;
    ASSERT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "test"), 0) << expression;
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << expression;
  }

  // Runs a chunk of script.
  void Run(const std::string& chunk) {
    ASSERT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "test"), 0) << chunk;
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << chunk;
  }

  // A loaded image resource over a texture of the given size.
  GuiResource* Image(const char* name, int width, int height) {
    auto* r = new GuiResource(name, kResourceGivenTexture, "", kResourceFromScript, 0xFFFFFFFFu,
                              renderer.Texture(name, width, height));
    EXPECT_TRUE(manager->AddResource(r));
    EXPECT_TRUE(manager->LoadResources());
    return r;
  }

  // The value of a script expression as a number, or as a truth value.
  double Number(const std::string& expression) {
    Push(expression);
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
  }
  bool True(const std::string& expression) {
    Push(expression);
    const bool value = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return value;
  }
  // The text of a string global, which is emptied for the next look.
  std::string TakeText(const char* global) {
    lua_getglobal(L, global);
    std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    lua_pushstring(L, "");
    lua_setglobal(L, global);
    return text;
  }
  // The error message a chunk raises; empty when it runs.
  std::string Error(const std::string& chunk) {
    EXPECT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "test"), 0);
    if (lua_pcall(L, 0, 0, 0) == 0) return "";
    std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    return message;
  }

  // A registered probe window made from a creation table written in script
  // ("" for none).
  ProbeWindow* Make(const std::string& table = "", int kind = kWindowFrame) {
    auto* w = new ProbeWindow(&log, kind);
    if (table.empty()) lua_pushnil(L);
    else Push(table);
    w->InitFromScript(L);
    lua_pop(L, 1);
    return w;
  }
  // A registered window of the given name, size and layer under a parent.
  ProbeWindow* Child(Window* parent, const char* name, float x = 0, float y = 0, float w = 10, float h = 10) {
    ProbeWindow* child = Make("{Name='" + std::string(name) + "'}");
    child->SetPosition(x, y);
    child->SetSize(w, h);
    parent->AddChild(child);
    return child;
  }

  ScriptHost* host_ = nullptr;
  lua_State* L = nullptr;
  RecordingRenderer renderer;
  WindowManager* manager = nullptr;
  std::vector<std::string> log;
};

// A text of four bytes not 0 after `prefix` whose CRC-32 is `id`: the name
// of a group with that id. The program's CRC starts at 0 without a final
// inversion, so it is linear in the message bits and four free bytes reach
// every value.
inline std::string GroupNameWithId(uint32_t id, std::string prefix = "G") {
  for (;; prefix += 'x') {
    const std::string zeros = prefix + std::string(4, '\0');
    const uint32_t want = id ^ Crc32Update(zeros.data(), zeros.size(), nullptr);
    // Columns: the CRC of each single bit of the four bytes.
    uint32_t column[32], chosen[32];
    for (int bit = 0; bit < 32; ++bit) {
      uint8_t bytes[4] = {};
      bytes[bit / 8] = uint8_t(1u << (bit % 8));
      column[bit] = Crc32Update(bytes, 4, nullptr);
      chosen[bit] = 1u << bit;
    }
    // Gaussian elimination over GF(2): reduce the columns to single rows.
    uint32_t rhs = want, solution = 0;
    bool ok = true;
    for (int row = 0, next = 0; row < 32; ++row) {
      int pivot = -1;
      for (int c = next; c < 32; ++c)
        if (column[c] >> row & 1) pivot = c;
      if (pivot < 0) {
        ok = false;
        break;
      }
      std::swap(column[pivot], column[next]);
      std::swap(chosen[pivot], chosen[next]);
      for (int c = 0; c < 32; ++c)
        if (c != next && (column[c] >> row & 1)) {
          column[c] ^= column[next];
          chosen[c] ^= chosen[next];
        }
      ++next;
    }
    if (!ok) continue;
    for (int c = 0; c < 32; ++c)
      for (int row = 0; row < 32; ++row)
        if (column[c] == (1u << row) && (rhs >> row & 1)) solution ^= chosen[c];
    std::string name = prefix;
    for (int i = 0; i < 4; ++i) name += char(solution >> (8 * i) & 0xFF);
    if (name.find('\0') == std::string::npos && Crc32String(name.c_str()) == id) return name;
  }
}

}  // namespace vv::test
