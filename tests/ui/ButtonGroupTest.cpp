// ButtonGroup: moving over visible children with the Move sound, the keys
// that only reach the script, showing again, the exclusive group, and the
// child action; driven by injected input events.

#include <string>

#include "GuiTestSupport.h"
#include "ui/MenuSound.h"
#include "ui/WindowClass.h"
#include "ui/widgets/ButtonGroup.h"

namespace vv::test {
namespace {

// Drives a ButtonGroup of four buttons through the window manager and checks its selection, the
// script handlers that ran and the number of Move sounds. SetUp builds the group in Lua, activates
// it and gives it the focus; a key press is then posted and dispatched by one Update, so its
// results can be read at once. Handlers append their names to the Lua global log, which Log()
// reads and empties, while this counter is fed by the sound player and restarts at 0 for each
// test. A second, smaller fixture checks widget classes made by name.
int g_moveSounds = 0;

class ButtonGroupTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    g_moveSounds = 0;
    // The lambda captures nothing, so the counter has to be global; the comparison adds 1 for the
    // Move sound and 0 for any other.
    SetMenuSoundPlayer([](int sound) { g_moveSounds += sound == kGuiSoundMove; });
    manager->EnterMenu();
    Run("log = ''\n"
        "g = ButtonGroup({Name = 'G'})\n"
        "for i = 1, 4 do _G['b' .. i] = Button({Name = 'b' .. i, Parent = g}) end\n"
        "for _, e in ipairs({'onEscape', 'onMoveLeft', 'onMoveRight', 'onAction', 'onChildAction'}) do\n"
        "  g[e] = function(self) log = log .. e .. ';' end\n"
        "end\n"
        "wm.ActivateWindow(g)");
    group = static_cast<ButtonGroup*>(Global("g"));
    manager->SetFocus(group);
    manager->Update();
  }
  void TearDown() override {
    SetMenuSoundPlayer(nullptr);
    GuiTest::TearDown();
  }
  Window* Global(const char* name) {
    lua_getglobal(L, name);
    Window* w = CheckWindow(L, -1);
    lua_pop(L, 1);
    return w;
  }
  void Key(int code) {
    manager->PostInputEvent(0, code, 0);
    manager->Update();
  }
  // The name of the selected child, "" for none.
  std::string Selected() {
    Window* child = group->SelectedChild();
    return child ? std::string(child->Name()).substr(0, 2) : "";
  }
  std::string Log() { return TakeText("log"); }

  ButtonGroup* group = nullptr;
};

TEST_F(ButtonGroupTest, UpAndDownWrapOverTheVisibleChildrenWithTheMoveSound) {
  EXPECT_EQ(Selected(), "");   // made visible: nothing is selected yet
  // With b2 hidden the first Down lands on b3. The move starts from child 0 although nothing is
  // selected, so b1 comes up only after the wrap from b4.
  Global("b2")->Hide();
  const struct {
    int code;
    const char* selected;
  } steps[] = {{kGuiButtonDown, "b3"}, {kGuiButtonDown, "b4"}, {kGuiButtonDown, "b1"},
               {kGuiButtonUp, "b4"},   {kGuiButtonUp, "b3"},   {kGuiButtonUp, "b1"}};
  int sounds = 0;
  for (const auto& step : steps) {
    Key(step.code);
    EXPECT_EQ(Selected(), step.selected) << step.code;
    EXPECT_EQ(g_moveSounds, ++sounds);
  }
  EXPECT_EQ(group->CurrentChild(), 0);
  EXPECT_TRUE(Global("b1")->State() & kWindowSelected);
  EXPECT_FALSE(Global("b3")->State() & kWindowSelected);
}

TEST_F(ButtonGroupTest, WithEveryChildHiddenMovingKeepsTheChildAndStillSounds) {
  Key(kGuiButtonDown);
  for (const char* name : {"b1", "b2", "b3", "b4"}) Global(name)->Hide();
  // The first Down selected b2 with one sound. Now there is no visible child to move to: Down and
  // Up leave the hidden b2 selected, yet each adds a sound, which makes three.
  Key(kGuiButtonDown);
  Key(kGuiButtonUp);
  EXPECT_EQ(Selected(), "b2");
  EXPECT_EQ(g_moveSounds, 3);
}

TEST_F(ButtonGroupTest, OtherKeysReachTheScriptAndLeaveTheSelection) {
  Key(kGuiButtonDown);
  // Five keys give four entries: left, right, select and start run onMoveLeft, onMoveRight,
  // onEscape and onAction in that order, and X runs none. The one sound counted is from the Down
  // before them.
  for (int code : {kGuiButtonLeft, kGuiButtonRight, kGuiButtonSelect, kGuiButtonStart, kGuiButtonX})
    Key(code);
  EXPECT_EQ(Log(), "onMoveLeft;onMoveRight;onEscape;onAction;");
  EXPECT_EQ(Selected(), "b2");
  EXPECT_EQ(g_moveSounds, 1);
  // A non-zero flag leaves the input to others.
  EXPECT_FALSE(group->OnInput(1, kGuiButtonDown, 0));
  EXPECT_EQ(Selected(), "b2");

  // A group that calls its parent on action reports to it instead.
  Run("g:CallParentOnAction(1); b3:CallParentOnAction(1)\n"
      "outer = ButtonGroup({Name = 'O'}); outer:AddChild(g)\n"
      "outer.onChildAction = function(self) log = log .. 'outer;' end");
  Key(kGuiButtonStart);
  // Only outer's entry appears, so g's own onAction did not run as well; the four earlier entries
  // are gone because Log() emptied the text.
  EXPECT_EQ(Log(), "outer;");
  // A child's activation reaches its group's script.
  Global("b3")->Activate();
  manager->Update();
  EXPECT_EQ(Log(), "onChildAction;");
}

TEST_F(ButtonGroupTest, TheExclusiveGroupIgnoresEveryKey) {
  Run("wm.SetExclusive(g)");
  Key(kGuiButtonDown);
  Key(kGuiButtonLeft);
  EXPECT_EQ(Selected(), "");
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(g_moveSounds, 0);
}

TEST_F(ButtonGroupTest, ShowingAHiddenGroupStartsAtTheFirstChild) {
  Key(kGuiButtonDown);
  Key(kGuiButtonDown);
  group->Show();   // already visible: nothing changes
  EXPECT_EQ(Selected(), "b3");
  // Two Downs from child 0 had reached b3. Hiding and showing drops that place and selects b1,
  // unlike SetUp, which leaves nothing selected.
  Run("g:HideWindow(); g:ShowWindow()");
  manager->Update();
  EXPECT_EQ(Selected(), "b1");
  EXPECT_EQ(group->CurrentChild(), 0);
}

TEST_F(ButtonGroupTest, SetSelectedChildTakesOnlyAChildWindow) {
  Run("g:SetSelectedChild(b4)");
  EXPECT_EQ(Selected(), "b4");
  EXPECT_EQ(group->CurrentChild(), 3);
  Run("other = Button({Name = 'X'}); g:SetSelectedChild(other); g:SetSelectedChild(12); g:SetSelectedChild(nil)");
  EXPECT_EQ(Selected(), "b4");
  // Down wraps from b4 to b1, so the script call moved the index the keys work from, not only the
  // selected mark.
  Key(kGuiButtonDown);
  EXPECT_EQ(Selected(), "b1");
  // With a plain table or a Button as self, the method raises a Lua error that names the class it
  // wants.
  EXPECT_NE(Error("ButtonGroup.SetSelectedChild({}, b1)").find("ButtonGroup"), std::string::npos);
  EXPECT_NE(Error("ButtonGroup.SetSelectedChild(b1, b1)").find("ButtonGroup"), std::string::npos);
  // The object of a removed group does nothing.
  Run("wm.RemoveWindow(g); g:SetSelectedChild(b1)");
}

}  // namespace
}  // namespace vv::test

namespace vv::test {
namespace {

class WidgetKindsTest : public GuiTest {};

TEST_F(WidgetKindsTest, EachClassIsMadeByItsNameAndReportsItsKind) {
  const struct {
    const char* name;
    int kind;
  } classes[] = {{"ButtonGroup", kWindowButtonGroup}, {"ListBox", kWindowListBox}, {"List", kWindowList},
                 {"InputHandler", kWindowInputHandler}};
  for (const auto& c : classes)
    EXPECT_EQ(Number(std::string(c.name) + "({Name = 'x'}):Type()"), c.kind) << c.name;
  // A script field hides a method for that object only.
  Run("a = ListBox({}); b = ListBox({}); a.Refresh = 5");
  EXPECT_EQ(Number("a.Refresh"), 5);
  EXPECT_TRUE(True("type(b.Refresh) == 'function'"));
}

}  // namespace
}  // namespace vv::test
