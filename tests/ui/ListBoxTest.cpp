// ListBox: the rows on view and the events asked of the script as the row
// count and the selection change, with five row windows.

#include <string>

#include "GuiTestSupport.h"
#include "ui/MenuSound.h"
#include "ui/WindowClass.h"
#include "ui/widgets/ListBox.h"

namespace vv::test {
namespace {

class ListBoxTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    manager->EnterMenu();
    Run("log = ''\n"
        "box = ListBox({Name = 'L'})\n"
        "for i = 1, 5 do Button({Name = 'r' .. i, Parent = box}) end\n"
        "function note(text) log = log .. text .. ' ' end\n"
        "box.onNeedData = function(self, w, row, pos, text)\n"
        "  note('need' .. row .. '@' .. pos .. (w:GetHandle() == self:GetSelected():GetHandle() and '*' or ''))\n"
        "  assert(text == tostring(row))\n"
        "end\n"
        "box.onSelectedRowChanged = function(self, row) note('changed' .. row) end\n"
        "for _, e in ipairs({'onShowScrollUpArrow', 'onHideScrollUpArrow', 'onShowScrollDownArrow',\n"
        "                    'onHideScrollDownArrow'}) do\n"
        "  box[e] = function(self) note(e:sub(3)) end\n"
        "end\n"
        "wm.ActivateWindow(box)");
    lua_getglobal(L, "box");
    box = static_cast<ListBox*>(CheckWindow(L, -1));
    lua_pop(L, 1);
    manager->SetFocus(box);
    Events();
  }
  // Dispatches what is queued and returns what the script noted.
  std::string Events() {
    manager->Update();
    return TakeText("log");
  }
  std::string VisibleRowWindows() {
    std::string visible;
    for (Window* w : box->Children()) visible += w->IsVisible() ? '1' : '0';
    return visible;
  }

  ListBox* box = nullptr;
};

TEST_F(ListBoxTest, MovingPastTheBottomWindowScrollsOneRowAndShowsTheUpArrow) {
  Run("box:SetNumRows(20)");
  EXPECT_EQ(Events(),
            "need1@1* need2@2 need3@3 need4@4 need5@5 ShowScrollDownArrow changed1 ");
  Run("box:SetSelectedRow(5, 5)");
  EXPECT_EQ(Events(), "need1@1 need2@2 need3@3 need4@4 need5@5* changed5 ");
  Run("box:MoveNext()");
  EXPECT_EQ(Events(), "need2@1 need3@2 need4@3 need5@4 need6@5* ShowScrollUpArrow changed6 ");
  EXPECT_EQ(box->CurrentChild(), 4);
  EXPECT_EQ(Number("box:GetSelectedRow()"), 6);
  // Down and up keys move as MoveNext and MovePrev do.
  manager->PostInputEvent(0, kGuiButtonUp, 0);
  EXPECT_EQ(Events(), "need2@1 need3@2 need4@3 need5@4* need6@5 changed5 ");
}

TEST_F(ListBoxTest, FewerRowsThanWindowsHideTheRestAndNoRowsSelectNothing) {
  Run("box:SetNumRows(3)");
  EXPECT_EQ(Events(), "need1@1* need2@2 need3@3 changed1 ");
  EXPECT_EQ(VisibleRowWindows(), "11100");
  EXPECT_FALSE(box->DownArrowShown());

  Run("box:SetNumRows(0)");
  EXPECT_EQ(Events(), "changed0 ");
  EXPECT_EQ(VisibleRowWindows(), "00000");
  EXPECT_EQ(Number("box:GetSelectedRow()"), 0);
  EXPECT_EQ(std::string(lua_tostring(L, (Push("box:GetSelectedRowString()"), -1))), "0");
  lua_pop(L, 1);
  Run("box:Refresh(); box:MoveNext(); box:ScrollNext()");
  EXPECT_EQ(Events(), "");

  Run("box:SetNumRows(7)");
  EXPECT_EQ(Events(), "need1@1* need2@2 need3@3 need4@4 need5@5 ShowScrollDownArrow changed1 ");
  EXPECT_EQ(VisibleRowWindows(), "11111");
}

TEST_F(ListBoxTest, TheRowsOnViewEndAtTheLastRow) {
  Run("box:SetNumRows(20)");
  Events();
  Run("box:SetSelectedRow(1000, 1)");
  EXPECT_EQ(Events(), "need16@1 need17@2 need18@3 need19@4 need20@5* ShowScrollUpArrow HideScrollDownArrow changed20 ");
  EXPECT_EQ(box->TopRow(), 15);
  // A string row is read by its leading digits.
  Run("box:SetSelectedRow('18 rows', '2')");
  EXPECT_EQ(Events(), "need16@1 need17@2 need18@3* need19@4 need20@5 changed18 ");
  // Scrolling back puts the row above the view in the window of the old
  // row's number: the last one here.
  Run("box:ScrollPrev()");
  EXPECT_EQ(Events(), "need11@1 need12@2 need13@3 need14@4 need15@5* ShowScrollDownArrow changed15 ");
}

TEST_F(ListBoxTest, ShrinkingBelowTheSelectionSelectsTheLastRowOnce) {
  Run("box:SetNumRows(20); box:SetSelectedRow(12)");
  Events();
  Run("box:SetNumRows(8)");
  EXPECT_EQ(Events(), "need4@1 need5@2 need6@3 need7@4 need8@5* HideScrollDownArrow changed8 ");
  EXPECT_EQ(Number("box:GetSelectedRow()"), 8);
}

TEST_F(ListBoxTest, QueuedRowsAreAskedForTheirNewWindowsOrDroppedWhenGone) {
  Run("box:SetNumRows(20); box:SetSelectedRow(5, 5)");
  Events();
  // Two moves before the next dispatch: row 2 has left the view by then.
  Run("box:MoveNext(); box:MoveNext()");
  EXPECT_EQ(Events(),
            "need3@1 need4@2 need5@3 need6@4 ShowScrollUpArrow changed6 "
            "need3@1 need4@2 need5@3 need6@4 need7@5* changed7 ");
}

TEST_F(ListBoxTest, HidingHidesTheArrowsAndShowingRefreshesTheRows) {
  Run("box:SetNumRows(20); box:SetSelectedRow(10, 3)");
  Events();
  EXPECT_TRUE(box->UpArrowShown());
  Run("box:HideWindow()");
  EXPECT_EQ(Events(), "HideScrollUpArrow HideScrollDownArrow ");
  // Hidden, the list box shows no arrows; shown again it starts at the top
  // window.
  Run("box:MovePrev()");
  EXPECT_EQ(Events(), "need8@1 need9@2* need10@3 need11@4 need12@5 changed9 ");
  Run("box:ShowWindow()");
  EXPECT_EQ(Events(), "need9@1* need10@2 need11@3 need12@4 need13@5 ShowScrollUpArrow ShowScrollDownArrow ");
}

TEST_F(ListBoxTest, KeysTakeNoSoundAndIgnoreTheExclusiveWindow) {
  static int sounds = 0;
  SetMenuSoundPlayer([](int) { ++sounds; });
  Run("box:SetNumRows(20)");
  Events();
  Run("wm.SetExclusive(box); box.onEscape = function() note('escape') end");
  manager->PostInputEvent(0, kGuiButtonDown, 0);
  manager->PostInputEvent(0, kGuiButtonSelect, 0);
  EXPECT_EQ(Events(), "need1@1 need2@2* need3@3 need4@4 need5@5 changed2 escape ");
  EXPECT_EQ(sounds, 0);
  SetMenuSoundPlayer(nullptr);
  EXPECT_NE(Error("ListBox.SetNumRows(wm, 3)").find("ListBox"), std::string::npos);
}

}  // namespace
}  // namespace vv::test
