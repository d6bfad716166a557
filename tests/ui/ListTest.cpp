// List: pages dealt into the grid's cells, events and pointer tests for the
// items on view only, a second layout, and items the manager removes
// before the list.

#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "ui/WindowClass.h"
#include "ui/widgets/List.h"

namespace vv::test {
namespace {

// Deals items into the cells of a grid, page by page, and checks which of them are visible, where
// they are placed and which receive events. The order of calls matters: a list without a layout
// takes no items, and none of them shows until a page is set. The script makes seven buttons, one
// more than a grid of 3 by 2 holds, so the second page has a single item. Page changes are posted
// as events, so Visible() lets the manager dispatch them before it looks.
class ListTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    manager->EnterMenu();
    Run("list = List({Name = 'List', Position = {100, 50}})\n"
        "items = {}\n"
        "for i = 1, 7 do items[i] = Button({Name = 'i' .. i}) end");
    lua_getglobal(L, "list");
    list = static_cast<List*>(CheckWindow(L, -1));
    lua_pop(L, 1);
    manager->GetRoot()->AddChild(list);
  }
  // Uses the script's index, which starts at 1. Call it only while the item is alive; once items
  // may have been removed, the last loop of the removal test asks the script object instead.
  Window* Item(int i) {
    Push("items[" + std::to_string(i) + "]");
    Window* w = CheckWindow(L, -1);
    lua_pop(L, 1);
    return w;
  }
  // '1' for each visible item, in order.
  std::string Visible() {
    manager->Update();
    std::string visible;
    for (int i = 1; i <= 7; ++i) visible += Item(i)->IsVisible() ? '1' : '0';
    return visible;
  }

  List* list = nullptr;
};

TEST_F(ListTest, SevenItemsInSixCellsMakeTwoPagesThatWrap) {
  Run("list:ListAddItem(items[1])");
  EXPECT_EQ(list->ItemCount(), 0u);   // no grid yet
  Run("list:SetLayout(3, 2, 40, 30)\n"
      "for i = 1, 7 do list:ListAddItem(items[i]) end");
  EXPECT_EQ(list->PageCount(), 2);
  EXPECT_EQ(Visible(), "0000000");
  // Until a page is set the number is -1, and nothing is on view.
  EXPECT_EQ(Number("list:GetPage()"), -1);
  Run("list:SetPage(0)");
  EXPECT_EQ(Visible(), "1111110");
  Run("list:SetPage(1)");
  EXPECT_EQ(Visible(), "0000001");
  // A cell stores the handle of its item, not a pointer, and 0 when it is empty.
  EXPECT_EQ(list->Cells()[0].item, Item(7)->Handle());
  EXPECT_EQ(list->Cells()[1].item, 0u);
  // The same page again posts nothing.
  Run("list:SetPage(1)");
  EXPECT_EQ(manager->QueuedEvents(), 0u);
  // Each step starts from the page the one before it left: from page 0, -1 goes to the last page,
  // then 2 runs past the end to page 0, and -1 goes back again.
  const struct {
    int page, shown;
    const char* visible;
  } wraps[] = {{-1, 1, "0000001"}, {2, 0, "1111110"}, {-1, 1, "0000001"}};
  Run("list:SetPage(0)");
  for (const auto& w : wraps) {
    Run("list:SetPage(" + std::to_string(w.page) + ")");
    EXPECT_EQ(Number("list:GetPage()"), w.shown) << w.page;
    EXPECT_EQ(Visible(), w.visible) << w.page;
  }
  // Adding an item again hides it but counts it once.
  Run("list:ListAddItem(items[7])");
  EXPECT_EQ(list->ItemCount(), 7u);
  // Item 7 was the only one on the second page, so hiding it leaves nothing on view.
  EXPECT_EQ(Visible(), "0000000");
}

TEST_F(ListTest, ItemsOnViewArePlacedInTheirCellsAndGetTheListsEvents) {
  std::vector<ProbeWindow*> probes;
  // Two cells for three items: p3 falls on the second page, so it must not appear in the log at
  // all.
  Run("list:SetPadding(5, 4); list:SetLayout(2, 1, 40, 30)");
  for (const char* name : {"'p1'", "'p2'", "'p3'"}) {
    ProbeWindow* p = Make("{Name = " + std::string(name) + "}");
    p->SetHandlerMask(kHandleCommands | kHandlePointer | kHandleInput);
    list->AddItem(p);
    probes.push_back(p);
  }
  list->SetPage(0);
  manager->Update();
  // Drops whatever the probes recorded while the page was being set, leaving only the draw and the
  // input.
  log.clear();
  list->Draw(list->Layer());
  EXPECT_EQ(probes[0]->GetPosition().x, 100 + 5);
  // List position, padding, first cell, padding: 100 + 5 + 40 + 5 = 150. The pointer test below
  // uses that same x, so the left edge counts as inside the item.
  EXPECT_EQ(probes[1]->GetPosition().x, 100 + 5 + 40 + 5);
  EXPECT_EQ(probes[1]->GetPosition().y, 50 + 4);
  EXPECT_EQ(probes[1]->GetSize().x, 40);

  manager->SendEvent(nullptr, manager->NewEvent(kGuiInputPressed, 0, kGuiButtonX));
  EXPECT_TRUE(list->UpdateMouseOver({150, 60}));   // over the second item only
  EXPECT_FALSE(list->UpdateMouseOver({10, 10}));
  EXPECT_EQ(log, (std::vector<std::string>{"p1:draw 3", "p2:draw 3", "p1:input 0,2,0", "p2:input 0,2,0"}) );
}

TEST_F(ListTest, ALargerSecondLayoutRebuildsTheGridAndDealsThePageAgain) {
  Run("list:SetLayout(3, 2, 40, 30)\n"
      "for i = 1, 7 do list:ListAddItem(items[i]) end\n"
      "list:SetPage(1)\n"
      "list:SetLayout(4, 2, 20, 20)");
  // Eight cells hold all seven items, so page 1, which was on view, no longer exists and the list
  // falls back to page 0.
  EXPECT_EQ(list->Cells().size(), 8u);
  EXPECT_EQ(list->PageCount(), 1);
  EXPECT_EQ(Number("list:GetPage()"), 0);
  EXPECT_EQ(Visible(), "1111111");
  // The last cell is the fourth in its row, after three widths of 20 and four paddings of 10, the
  // value used when none is set. Cells are measured from the list, so its own position is not
  // added.
  EXPECT_EQ(list->Cells()[7].x, 4 * 10 + 3 * 20);
  // Zero columns and an enormous grid must both be refused with an error that names the function,
  // before any cells are made.
  EXPECT_NE(Error("list:SetLayout(0, 2, 10, 10)").find("SetLayout"), std::string::npos);
  EXPECT_NE(Error("list:SetLayout(5000, 5000, 10, 10)").find("SetLayout"), std::string::npos);
  EXPECT_NE(Error("list:ListAddItem(12)").find("List"), std::string::npos);
  EXPECT_NE(Error("List.GetPage(wm)").find("List"), std::string::npos);
}

TEST_F(ListTest, ItemsTheManagerRemovedFirstAreGoneAndTheRestGoWithTheList) {
  // Item 2 is on view and item 7 is on the other page, so both kinds of stale entry are left
  // behind. Drawing, input, changing pages and adding the dead item again must all cope with them.
  Run("list:SetLayout(3, 2, 40, 30)\n"
      "for i = 1, 7 do list:ListAddItem(items[i]) end\n"
      "list:SetPage(0)\n"
      "wm.RemoveWindow(items[2]); wm.RemoveWindow(items[7])");
  manager->Update();
  list->Draw(list->Layer());
  manager->SendEvent(nullptr, manager->NewEvent(kGuiInputPressed, 0, kGuiButtonX));
  Run("list:SetPage(1); list:SetPage(0); list:ListAddItem(items[2])");
  manager->Update();
  // Taken while the item is still alive. After the list is removed, the lookup must find nothing,
  // which shows that the list takes its remaining items with it.
  const uint32_t third = Item(3)->Handle();
  Run("wm.RemoveWindow(list)");
  EXPECT_EQ(manager->FindWindowByHandle(third), nullptr);
  for (int i = 1; i <= 7; ++i) {
    Push("items[" + std::to_string(i) + "]:IsVisible()");   // a dead object does nothing
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
  }
}

TEST_F(ListTest, AListThatListsItselfOrItsParentDoesNotRecurse) {
  // The two lists name each other, and list also names itself. There are no expectations: the test
  // passes when every call below returns, since following the circle without end would exhaust the
  // stack.
  Run("list:SetLayout(1, 1, 40, 30)\n"
      "outer = List({Name = 'Outer'}); outer:SetLayout(1, 1, 10, 10)\n"
      "outer:ListAddItem(list); list:ListAddItem(outer); list:ListAddItem(list)\n"
      "outer:SetPage(0); list:SetPage(0)");
  manager->Update();
  manager->SendEvent(nullptr, manager->NewEvent(kGuiInputPressed, 0, kGuiButtonX));
  list->Draw(list->Layer());
  list->UpdateMouseOver({0, 0});
}

}  // namespace
}  // namespace vv::test
