// The window classes as scripts see them: creation, the window methods, the
// class binding's look-up order and objects of removed windows.

#include <string>

#include "GuiTestSupport.h"
#include "ui/Frame.h"
#include "ui/WindowClass.h"

namespace vv::test {
namespace {

// Scripts create windows and keep them in globals, and the tests fetch the C++ window behind such
// a global to compare both sides. The pointer may be used after the pop because the script object
// does not own the window; it is null once the window has been removed.
class WindowScriptTest : public GuiTest {
 protected:
  // The window behind a global's script object.
  Window* Global(const char* name) {
    lua_getglobal(L, name);
    Window* w = CheckWindow(L, -1);
    lua_pop(L, 1);
    return w;
  }
};

// Whether the last argument counts as true picks the scale: fractions of 1 or bytes up to 255. In
// the last case 2 is held to 1, -1 to 0, and 0.5 * 255 = 127.5 rounds to 128, which is 0x80.
TEST_F(WindowScriptTest, SetColorScaleFollowsTheLastArgument) {
  struct Case {
    const char* arguments;
    uint32_t color;
  };
  const Case cases[] = {
      {"1, 0, 0, 1", 0xFFFF0000u},            // a trailing number: fractions
      {"255, 0, 0, 255, false", 0xFFFF0000u}, // a trailing false: bytes
      {"{0, 1, 0, 1}", 0xFF00FF00u},          // a table is true too
      {"{0, 0, 255, 128}, nil", 0x800000FFu},
      {"2, -1, 0.5, 1", 0xFFFF0080u},         // kept in range, rounded
  };
  Run("f = Frame({Name = 'F'})");
  for (const Case& c : cases) {
    Run(std::string("f:SetColor(") + c.arguments + ")");
    EXPECT_EQ(Global("f")->Color(), c.color) << c.arguments;
  }
  Run("f:SetColor(1, 0.5, 0, 1); c = f:GetColor(true)");
  EXPECT_DOUBLE_EQ(Number("c[1]"), 1.0);
  // 0.5 was stored as the byte 128, and 128 / 255 is about 0.502, so the fraction does not come
  // back exactly.
  EXPECT_NEAR(Number("c[2]"), 0.502, 0.0005);
  EXPECT_DOUBLE_EQ(Number("c[3]"), 0.0);
  EXPECT_DOUBLE_EQ(Number("c[4]"), 1.0);
  Push("f:GetColor()");
  // Without an argument the getter hands out the address of the window's colour word instead of a
  // table.
  EXPECT_EQ(lua_touserdata(L, -1), Global("f")->ColorWord());
  lua_pop(L, 1);
}

TEST_F(WindowScriptTest, GettersAnswerAsScriptsExpect) {
  Run("p = Frame({Name = 'P'}); c = Frame({Name = 'C'}); p:AddChild(c)");
  // Counting the results tells "returns nothing" apart from "returns nil", which would count as 1.
  EXPECT_EQ(Number("select('#', p:GetSelected())"), 0);
  Run("p:SetSelected(c)");
  Push("p:GetSelected() == c and c:GetParent() == p");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 1);
  // The handle reaches scripts as a string of decimal digits, not as a number.
  Push("c:GetHandle()");
  ASSERT_EQ(lua_type(L, -1), LUA_TSTRING);
  EXPECT_EQ(std::string(lua_tostring(L, -1)), std::to_string(Global("c")->Handle()));
  lua_pop(L, 1);
  EXPECT_EQ(Number("c:Type()"), kWindowFrame);
  // The script string holds two bytes for each character, low byte first. Reading it back gives
  // two characters and the closing zero, 3 * 2 = 6 bytes.
  Run("c:SetTitle('H\\0i\\0'); title = c:GetTitle()");
  EXPECT_EQ(Global("c")->Title(), u"Hi");
  EXPECT_EQ(Number("string.len(title)"), 6) << Number("type(title) == 'string' and 1 or 0");   // with the zero unit that ends it
  Run("c:SetAlpha(0.5); c:CallParentOnAction(TRUE or 1); c:SetLayer(5)");
  EXPECT_EQ(Global("c")->Color() >> 24, 128u);
  EXPECT_TRUE(Global("c")->HasStyleFlag(kStyleCallParentOnAction));
  EXPECT_EQ(Global("c")->Layer(), 5);
}

// SetAlpha(0.5) stores 128. A corner alpha of 255 becomes 255 * 128 / 255 = 128 (0x80), and 100
// becomes about 50 (0x32); the colour parts stay as given.
TEST_F(WindowScriptTest, FourVertexColoursGiveFourCorners) {
  Run("f = Frame({Name = 'F', Position = {10, 20}, Size = {100, 50}, DrawBackgroundColor = 1,"
      " UseVertexColors = 1}); f:SetAlpha(0.5)"
      "; f:SetVertexColors({{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 100}})");
  manager->GetRoot()->AddChild(Global("f"));
  Global("f")->Draw(Global("f")->Layer());
  const auto shapes = renderer.Shapes();
  ASSERT_EQ(shapes.size(), 1u);
  ASSERT_EQ(shapes[0].op, RecordingRenderer::Op::kQuad);
  // Each corner's alpha times the frame's.
  EXPECT_EQ(shapes[0].quad[0].color, 0x80FF0000u);
  EXPECT_EQ(shapes[0].quad[1].color, 0x8000FF00u);
  EXPECT_EQ(shapes[0].quad[2].color, 0x800000FFu);
  EXPECT_EQ(shapes[0].quad[3].color, 0x32FFFFFFu);
}

// Look-up order is the object's own script fields, then the methods of its class, then the shared
// window methods. A field set on one frame hides the method for that object alone.
TEST_F(WindowScriptTest, ScriptFieldsHideMethodsAndOwnMethodsWin) {
  static ScriptRegistration own[] = {
      {"Type", [](lua_State* L) {
         lua_pushnumber(L, 99);
         return 1;
       }, 0},
      kScriptListEnd};
  struct Special : Frame {};
  RegisterWindowClass<Special>(L, "Special", own);
  Run("s = Special({}); f = Frame({}); f.GetHandle = 'mine'");
  EXPECT_EQ(Number("s:Type()"), 99);
  Push("f.GetHandle == 'mine' and type(Frame({}).GetHandle) == 'function'");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 1);
  // Window methods take every class; a wrong self names the class.
  EXPECT_EQ(Number("f.Type(s)"), kWindowFrame);
  EXPECT_NE(Error("f.SetColor({}, 1, 0, 0, 1)").find("Window expected, got table"), std::string::npos);
  // Special derives from Frame in C++, yet Frame's own methods refuse it: they ask for the exact
  // class, while the window methods accept every window class.
  EXPECT_NE(Error("f.AlignChild(s, 0, 0, 0, 0)").find("Frame expected"), std::string::npos);
  EXPECT_NE(Error("f.AlignChild(5)").find("Frame expected, got number"), std::string::npos);
}

TEST_F(WindowScriptTest, RemovedWindowsMethodsDoNothingAndLiveOnesOutliveTheirObject) {
  Run("gone = Frame({Name = 'Gone'})");
  // The script object outlives its window, and from here on the look-up behind it yields null.
  manager->RemoveWindow(Global("gone"));
  EXPECT_EQ(Global("gone"), nullptr);
  // The answers differ by method: some give nil, GetSize gives no value at all and GetFocus gives
  // false.
  Push("gone:GetColor(true) == nil and gone:IsSelected() == nil and gone:GetParent() == nil"
       " and select('#', gone:GetSize()) == 0 and gone:GetFocus() == false");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 1);
  Run("gone:SetColor(1, 1, 1, 1); gone:SetTitle(3); gone:ShowWindow(); gone:AddChild(gone)");
  EXPECT_EQ(manager->QueuedEvents(), 0u);

  // The tree owns a live window: collecting its only script object leaves
  // it working and drawn.
  Run("local f = Frame({Name = 'Kept', Size = {10, 10}, DrawBackgroundColor = 1}); f.tag = 1");
  Window* kept = manager->FindWindowByName("Kept");
  ASSERT_NE(kept, nullptr);
  manager->GetRoot()->AddChild(kept);
  lua_gc(L, LUA_GCCOLLECT, 0);
  kept->Draw(kept->Layer());
  EXPECT_EQ(renderer.Shapes().size(), 1u);
  // Pushing the window must yield a usable object of the right class even though the first one was
  // collected.
  PushScriptObject(L, kept);
  lua_setglobal(L, "again");
  EXPECT_EQ(Number("again:Type()"), kWindowFrame);
}

}  // namespace
}  // namespace vv::test
