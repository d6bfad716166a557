// The window helper script: safe positions, the menu registry, the window
// tree builder and the list box builders.

#include <string>

#include "GuiTestSupport.h"

namespace vv::test {
namespace {

// Run works on the script state that the base set-up prepares, so the stubs can go in only after
// GuiTest::SetUp. With ListBox an alias of Frame, the list box builders produce plain frames whose
// size and children the tests can read.
class WindowFunctionsTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The game's scripts define these; a frame stands in for the list box.
    Run("addchild = function(w) return w end; ListBox = Frame");
  }
};

// The first check runs before the margins are defined, so missing globals count as zero. With them
// set, 10 + 48 gives 58 and 20 + 36 gives 56.
TEST_F(WindowFunctionsTest, SafePositionsAddTheTitleSafeMargins) {
  EXPECT_TRUE(True("SAFEPOS(10, 20)[1] == 10 and SAFEPOS(10, 20)[2] == 20"));
  Run("TITLESAFE_X = 48; TITLESAFE_Y = 36");
  EXPECT_TRUE(True("SAFEPOS(10, 20)[1] == 58 and SAFEPOS(10, 20)[2] == 56"));
  // Adding and making safe gives y = 2 + 4 + 36 = 42, while AddPos alone applies no margin: 1 + 3
  // = 4.
  EXPECT_TRUE(True("AddPosAndMakeSafe(POS(1, 2), SIZE(3, 4))[2] == 42 and MakeSafePos({0, 0})[1] == 48"
                   " and AddPos({1, 2}, {3, 4})[1] == 4"));
}

// The menu mixes a typed tree, untyped entries at both levels and a plain number, so the builder
// has to step over all of these without an error.
TEST_F(WindowFunctionsTest, GenerateMenuBuildsTreesAndSkipsTemplatesWithoutType) {
  Run("clicked = 0"
      "; wm.GenerateMenu('Main', {"
      "    Panel = {Type = Frame, Name = 'Panel', Childs = {"
      "        {Name = 'Untyped'},"
      "        {Type = Button, Name = 'Go', onAction = function() clicked = clicked + 1 end},"
      "    }},"
      "    Lonely = {Name = 'NoType'},"
      "    Flag = 5,"
      "})");
  EXPECT_TRUE(True("wm.GetWindow('Go'):GetParent() == wm.GetWindow('Panel')"));
  EXPECT_TRUE(True("wm.GetWindow('Untyped') == nil and wm.GetWindow('NoType') == nil"));
  EXPECT_TRUE(True("type(wm.GetWindow('Go').onAction) == 'function'"));
  EXPECT_TRUE(True("Sandbox.GetSandbox('Main'):GetEnvironment().ActiveWindows.Panel == wm.GetWindow('Panel')"));
  EXPECT_TRUE(True("Sandbox.GetSandbox('Main'):GetEnvironment().ActiveWindows.Lonely == nil"));

  // Activating the menu activates its windows once however often asked.
  Run("wm._Menu.Main = Sandbox.GetSandbox('Main'); wm.ActivateMenu('Main'); wm.Activate(wm.GetWindow('Panel'))");
  EXPECT_EQ(manager->FindWindowByName("Panel")->Parent(), manager->RootWindow());
  // ActivateMenu and the direct Activate both ask for Panel, yet one event is queued and one entry
  // stands in the active list.
  EXPECT_EQ(manager->QueuedEvents(), 1u);
  EXPECT_TRUE(True("table.getn(wm._ActiveMenu) == 1"));
  EXPECT_TRUE(manager->MenuActive());
  Run("wm.ClearActive()");
  EXPECT_EQ(manager->FindWindowByName("Panel")->Parent(), nullptr);
  EXPECT_NE(Error("wm.GetMenu('Other')").find("wm.GetMenu: menu 'Other' not found"), std::string::npos);
}

// Width is 3 + 100 + 5 = 108. Height is 4 + 3 * 16 + 2 * 2 + 4 = 60, as row padding lies between
// rows and not after the last one.
TEST_F(WindowFunctionsTest, ListBoxBuildersSizeTheBoxAndMakeRowsAndCells) {
  Run("box = CreateMultiColoumnListBox({ListBoxTemplate = {Name = 'List'}, Left = 10, Top = 20,"
      " LeftPadding = 3, RightPadding = 5, TopPadding = 4, BottomPadding = 4, RowWidth = 100, RowHeight = 16,"
      " RowPadding = 2, NumRows = 3, RowTemplate = {}, RowTemplateType = 'Button',"
      " RowTemplateCust = function(row, i) row:SetTitle(i) end,"
      " Coloumns = {{Name = 'Price', ColoumnTemplate = {}, ColoumnTemplateType = 'StaticText',"
      "              ColoumTemplateCust = function(cell, i, j) cells = (cells or '') .. i .. j end}}})");
  Window* box = manager->FindWindowByName("List");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetSize().x, 108);
  EXPECT_EQ(box->GetSize().y, 60);
  EXPECT_EQ(box->GetPosition().x, 10);
  ASSERT_EQ(box->Children().size(), 3u);
  EXPECT_EQ(box->Children()[2]->GetPosition().y, 4 + 2 * 18);
  // The cell callback gets the row and then the column, both counted from 1, which gives 11, 21
  // and 31.
  EXPECT_TRUE(True("cells == '112131'"));
  EXPECT_EQ(manager->FindWindowByName("Price_row3")->Parent(), box->Children()[2]);
}

}  // namespace
}  // namespace vv::test
