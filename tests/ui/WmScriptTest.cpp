// The `wm` table: resources, windows, focus and script fields.

#include <string>

#include "GuiTestSupport.h"
#include "ui/GuiResource.h"
#include "ui/WindowClass.h"

namespace vv::test {
namespace {

using WmScriptTest = GuiTest;

// Runs Lua chunks against the `wm` table and checks each outcome from both sides: in Lua through
// True, and in C++ through the manager that the script works on. Globals such as `a`, `p` or `f`
// outlive the Run that made them, so later chunks in a test build on earlier ones. The tests go
// from resources and argument errors to activating, focusing and removing windows, and end with
// fields that a script puts on `wm` itself.
TEST_F(WmScriptTest, NewResourceKeepsTheFirstOfANameAndTakesItsKindFromTheFourthArgument) {
  Run("a = wm.NewResource(BITMAP_ACTIVE, 'a', 'a.tga')"
      "; b = wm.NewResource(BITMAP_ACTIVE, 'b', 'b.tga', BITMAP_ACTIVE)"
      "; s = wm.NewResource(SUBBITMAP, 's', 's.tga', BITMAP_INACTIVE)"
      "; c = wm.NewResource(COLOR, 'c', '', {255, 128, 0, 64})"
      "; again = wm.NewResource(FONT, 'a', 'other')");
  EXPECT_TRUE(True("again == a and wm.GetResource('a') == a and wm.GetResource('none') == nil"));
  GuiResource* a = manager->FindResource("a");
  ASSERT_NE(a, nullptr);
  // The kind in the first argument is not enough: 'a' asked for BITMAP_ACTIVE there and is a plain
  // bitmap, while 'b' named it again as the fourth argument.
  EXPECT_EQ(a->Kind(), kResourceBitmap);
  EXPECT_EQ(a->Path(), "a.tga");
  EXPECT_EQ(manager->FindResource("b")->Kind(), kResourceBitmapActive);
  EXPECT_EQ(manager->FindResource("s")->Kind(), kResourceSubBitmap);
  // For a sub-bitmap the fourth argument is held back as the kind to take after loading.
  EXPECT_EQ(manager->FindResource("s")->KindAfterLoad(), kResourceBitmapInactive);
  // The script gives red, green, blue, alpha, but alpha is stored in the top byte: {255, 128, 0,
  // 64} becomes 40 FF 80 00.
  EXPECT_EQ(manager->FindResource("c")->Color(), 0x40FF8000u);
  EXPECT_EQ(manager->FindResource("c")->GetState(), kResourceReady);
  // Five calls leave four resources, because the FONT request for 'a' returned the existing one.
  EXPECT_EQ(manager->Resources().size(), 4u);
  Run("wm.SetResourceColor(c, 1, 2, 3, 300)");
  // Alpha 300 is held at 255; wrapped to a byte it would be 44.
  EXPECT_EQ(manager->FindResource("c")->Color(), 0xFF010203u);
}

TEST_F(WmScriptTest, BadArgumentsRaiseTheirErrors) {
  struct Case {
    const char* chunk;
    const char* error;
  };
  const Case cases[] = {
      {"wm.NewResource(BITMAP, 'x')", "wmNewResource: Invalid number of arguments"},
      {"wm.SetSubCoordinates(nil, {0, 0, 1, 1})", "wmSetSubCoordinates: Invalid parameter 1"},
      {"wm.SetOriginalImageSize(nil, {1, 1})", "wmSetOriginalImageSize: Invalid parameter 1"},
      {"wm.GetResourceSize(nil)", "wmGetResourceSize: Invalid parameter 1"},
      {"wm.DeleteResource(nil)", "wmDeleteResource: Invalid parameter 1"},
      {"wm.ActivateWindow(nil)", "wmActivateWindow: Invalid parameter 1"},
      {"wm.DeactivateWindow()", "wmDeactivateWindow: Invalid parameter 1"},
      // A pointer the manager never made is no resource.
      {"wm.DeleteResource(wm.GetWindow)", "wmDeleteResource: Invalid parameter 1"},
      // Nor is one already deleted: no second delete.
      {"r = wm.NewResource(COLOR, 'gone', '', {}); wm.DeleteResource(r); wm.DeleteResource(r)",
       "wmDeleteResource: Invalid parameter 1"},
  };
  // The expected text only has to occur within the message, so whatever Lua puts around it does
  // not matter.
  for (const Case& c : cases) EXPECT_NE(Error(c.chunk).find(c.error), std::string::npos) << c.chunk;
  // A window found by name without a script object.
  Make("{Name = 'Native'}");
  // A name that matches no window gives nil, but a match without a script object raises an error.
  EXPECT_NE(Error("wm.GetWindow('Native')").find("luaGetWindow: invalid window name 'Native' top=1"),
            std::string::npos);
}

TEST_F(WmScriptTest, WindowsAreActivatedFoundAndFocused) {
  Run("f = Frame({Name = 'F'}); p = Frame({Name = 'P'}); c = Frame({Name = 'C'}); p:AddChild(c)");
  // Both call forms must work: the colon passes `wm` itself as an extra first argument.
  Run("wm.ActivateWindow(c); wm:ActivateWindow(f)");
  EXPECT_EQ(manager->QueuedEvents(), 1u);   // the window with a parent is left alone
  Window* f = manager->FindWindowByName("F");
  // Activating a window hangs it under the root window, and deactivating it below clears the
  // parent again.
  EXPECT_EQ(f->Parent(), manager->RootWindow());
  EXPECT_TRUE(True("wm.GetWindow('F') == f and wm.GetWindow('nothing') == nil"));
  EXPECT_TRUE(True("wm.GetWindowByHandle(c:GetHandle()) == c and wm.GetWindowByHandle('12x') == nil"));
  Run("wm.DeactivateWindow(f)");
  EXPECT_EQ(f->Parent(), nullptr);

  Run("wm.SetFocus(c)");
  EXPECT_TRUE(True("wm.GetFocus() == c"));
  ProbeWindow* native = Make("{Name = 'Native'}");
  // A native window has no script object to pass, so it is named by its handle, and GetFocus
  // answers with that number too.
  Run("wm.SetFocus(" + std::to_string(native->Handle()) + ")");
  EXPECT_EQ(manager->FocusWindow(), native);
  EXPECT_TRUE(True("wm.GetFocus() == " + std::to_string(native->Handle())));
  Run("wm.SetFocus('nothing')");
  // An unknown name does not leave the focus where it was: it goes to the root window.
  EXPECT_EQ(manager->FocusWindow(), manager->RootWindow());

  // The menu result is a whole number, so 7.9 is cut to 7, not rounded to 8.
  Run("wm.EnterMenu('m'); wm.QuitMenu(7.9)");
  EXPECT_TRUE(True("wm.GetMenuResult() == 7"));
  EXPECT_FALSE(manager->MenuActive());
}

TEST_F(WmScriptTest, AWindowRemovedByTheScriptAnswersNilAndIsNotFound) {
  Run("p = Frame({Name = 'P'}); c = Frame({Name = 'C'}); p:AddChild(c); wm.ActivateWindow(p)");
  Run("wm.RemoveWindow(p)");
  // The child went with its parent; both objects are dead but harmless.
  EXPECT_EQ(manager->FindWindowByName("P"), nullptr);
  EXPECT_EQ(manager->FindWindowByName("C"), nullptr);
  EXPECT_TRUE(True("p:GetParent() == nil and c:GetColor(true) == nil and wm.GetWindow('C') == nil"));
  // Each call here is given at least one object whose window is gone. None may raise an error, and
  // ActivateWindow must not hang anything under the root.
  Run("wm.RemoveWindow(p); c:SetTitle(1); p:AddChild(c); wm.ActivateWindow(c)");
  EXPECT_EQ(manager->RootWindow()->Children().size(), 0u);
}

TEST_F(WmScriptTest, ScriptFieldsOfWmReadBackAndHideNatives) {
  // A field set by the script wins over the native function of the same name; natives not
  // replaced, such as GetMenuResult, still show through.
  Run("wm.Mine = 5; wm.GetTime = function() return 'mine' end; wmNewWindowStyle('Fancy')");
  EXPECT_TRUE(True("wm.Mine == 5 and wm.GetTime() == 'mine' and type(wm.GetMenuResult) == 'function'"
                   " and wm.Nothing == nil"));
  // The style is found whatever the case of the name, but keeps the spelling it was made with.
  EXPECT_EQ(manager->FindWindowStyle("fancy")->name, "Fancy");
  // The C++ escape leaves \0 for Lua to read, so the text input is the bytes h, 0, i, 0: "hi" in
  // little-endian UTF-16.
  Run("wm.SetStatusText('busy'); wm.SetTextInput('h\\0i\\0')");
  manager->EnterMenu();
  manager->Update();
  EXPECT_EQ(manager->StatusText(), "busy");
  EXPECT_EQ(manager->TextInput(), u"hi");
}

}  // namespace
}  // namespace vv::test
