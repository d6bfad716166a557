// Script menus: how a table becomes items in a row or a column, moving,
// choosing and going back, what input is refused, and that script errors
// stay inside the menu.

#include <string>
#include <vector>

#include "../game/QuietGameSound.h"
#include "../ui/GuiTestSupport.h"
#include "TestFont.h"
#include "gui/ScriptMenu.h"
#include "ui/Frame.h"
#include "ui/SimpleButton.h"

namespace vv::test {
namespace {

int g_scriptErrors = 0;

class ScriptMenuTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    gameSound = &sounds;
    // A script error is counted instead of ending the run.
    manager->SetScriptErrorFunction([](lua_State*) { return ++g_scriptErrors, 1; });
    g_scriptErrors = 0;
    font = MakeTestFont();
    manager->NewFontResource("FontTitle", font.get());
    Image("a", 100, 20);
    Image("b", 80, 20);
    Image("c", 120, 20);
    menu = std::make_unique<ScriptMenu>();
    menu->SetEventHandler([](ScriptMenu*, int kind, int, void* user) { static_cast<std::vector<int>*>(user)->push_back(kind); },
                          &events);
    Run("log = {} function note(text) table.insert(log, text) end"
        " function chosen(n) return function() note('chose ' .. n) end end"
        // Wide text as scripts hand it over: UTF-16 units and a zero unit.
        " function W(s) return (s:gsub('.', '%0\\0')) .. '\\0\\0' end");
  }
  void TearDown() override {
    menu.reset();
    gameSound = nullptr;
    GuiTest::TearDown();
  }
  // What the script noted since the last call, joined by "; ".
  std::string Log() {
    Push("table.concat(log, '; ')");
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    Run("log = {}");
    return text;
  }
  // The input callback's answer to a code sent to the active item's button.
  bool Input(int code) {
    SimpleButton* button = menu->ItemButton(menu->ActiveItem());
    const float arguments[2] = {float(code), 0};
    return button && button->InputCallback().function(arguments, button, button->InputCallback().user) != 0;
  }
  // Three picture items 100, 80 and 120 wide.
  void LoadThree(const std::string& options, const std::string& extra = "") {
    Run("M = {options = " + options +
        ", items = {{wm.GetResource('a'), chosen(1)}, {wm.GetResource('b'), chosen(2)}, {wm.GetResource('c'), chosen(3)}},"
        " buttonChange = function(t, a, b, c) note('change ' .. a .. ',' .. b .. ',' .. c) end" +
        (extra.empty() ? "" : ", " + extra) + "}");
    ASSERT_TRUE(menu->Load("M"));
  }

  MenuSounds sounds;
  std::unique_ptr<Font> font;
  std::unique_ptr<ScriptMenu> menu;
  std::vector<int> events;
};

// A menu's create and preinit that enter a menu while it loads are refused:
// the menu loads its own items once, not the other table's.
TEST_F(ScriptMenuTest, EnteringAMenuWhileItLoadsIsRefused) {
  lua_pushlightuserdata(L, menu.get());
  lua_pushcclosure(
      L,
      [](lua_State* state) {
        auto* self = static_cast<ScriptMenu*>(lua_touserdata(state, lua_upvalueindex(1)));
        lua_pushboolean(state, self->Load(lua_tostring(state, 1)));
        return 1;
      },
      1);
  lua_setglobal(L, "load");
  Run("B = {items = {{wm.GetResource('a'), chosen(9)}}}");
  LoadThree("{}", "create = function() note(tostring(load('B'))) end, preinit = function() note(tostring(load('B'))) end");
  EXPECT_EQ(Log(), "false; false");
  EXPECT_EQ(menu->ItemCount(), 3);
  EXPECT_EQ(menu->GroupName().substr(menu->GroupName().find('#')), "#M");
  EXPECT_EQ(menu->ItemButton(2)->Parent(), menu->ButtonFrame());
  // Once loaded, the menu loads again.
  EXPECT_TRUE(menu->Load("B"));
  EXPECT_EQ(menu->ItemCount(), 1);
}

TEST_F(ScriptMenuTest, HorizontalRowIsCentredAndWrapsAround) {
  LoadThree("{padding = {10, 0}, position = {0, 300}}");
  EXPECT_EQ(menu->ItemPosition(0).x, 155);
  EXPECT_EQ(menu->ItemPosition(1).x, 265);
  EXPECT_EQ(menu->ItemPosition(2).x, 355);
  EXPECT_EQ(menu->ItemPosition(2).y, 300);
  EXPECT_EQ(menu->ItemButton(1)->Parent(), menu->ButtonFrame());

  menu->SetActiveItem(2, -1);
  EXPECT_TRUE(Input(kGuiButtonRight));
  EXPECT_EQ(menu->ActiveItem(), 0);
  EXPECT_EQ(Log(), "change 3,1,0");
  EXPECT_TRUE(Input(kGuiButtonLeft));
  EXPECT_EQ(menu->ActiveItem(), 2);
  EXPECT_EQ(Log(), "change 1,3,0");
  EXPECT_EQ(sounds.played, (std::vector<int>{kMenuSoundMove, kMenuSoundMove}));
  EXPECT_EQ(events, (std::vector<int>{kMenuRightAction, kMenuLeftAction}));
  EXPECT_EQ(manager->FocusWindow(), menu->ItemButton(2));
}

TEST_F(ScriptMenuTest, LoadsAlternateBucketsAndNumberTheirGroups) {
  Run("A = {items = {}} B = {items = {}}");
  EXPECT_FALSE(menu->Load("Missing"));
  ASSERT_TRUE(menu->Load("A"));
  const int first = menu->TextureBucket();
  EXPECT_EQ(menu->GroupName(), "1#A");
  ASSERT_TRUE(menu->Load("B"));
  EXPECT_EQ(menu->TextureBucket(), first == 14 ? 15 : 14);
  EXPECT_EQ(menu->GroupName(), "2#B");
  ASSERT_TRUE(menu->Load("A"));
  EXPECT_EQ(menu->TextureBucket(), first);
  EXPECT_EQ(menu->GroupName(), "3#A");
  // A missing table leaves the loaded menu as it was.
  EXPECT_FALSE(menu->Load("Missing"));
  EXPECT_TRUE(menu->IsLoaded());
  EXPECT_EQ(menu->GroupName(), "3#A");
}

TEST_F(ScriptMenuTest, VerticalColumnStopsAtItsEndsAndItemsTravelToTheirPlaces) {
  LoadThree("{orientation = MENU_VERTICAL, position = {40, 200}, padding = {0, 8}}",
            "moveLeft = function() note('left') end");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(menu->ItemPosition(i).x, 40);
    EXPECT_EQ(menu->ItemPosition(i).y, 200 + 40 * i);
  }
  EXPECT_TRUE(Input(kGuiButtonUp));
  EXPECT_EQ(menu->ActiveItem(), 0);
  EXPECT_EQ(Log(), "");
  EXPECT_TRUE(Input(kGuiButtonLeft));   // a simple item: the table's own move
  EXPECT_EQ(Log(), "left");

  menu->Update(10.0f, 0.0f);
  EXPECT_TRUE(Input(kGuiButtonDown));
  EXPECT_EQ(menu->ActiveItem(), 1);
  EXPECT_EQ(Log(), "change 1,2,0");
  EXPECT_EQ(menu->ItemPosition(1).y, 240);   // still where it was
  menu->Update(10.15f, 0.15f);
  EXPECT_NEAR(menu->ItemPosition(1).y, 240 - 40 * 0.75f, 1e-3f);
  menu->Update(10.3f, 0.15f);
  EXPECT_EQ(menu->ItemPosition(1).y, 200);
  EXPECT_EQ(menu->ItemPosition(0).y, 160);
}

// A column with visible rows keeps to its own area: the first row stays at
// the menu position while the active one is inside, the rows scroll only
// as far as the active one needs, and the rows outside are hidden.
TEST_F(ScriptMenuTest, AColumnWithVisibleRowsScrollsWithinItsArea) {
  LoadThree("{orientation = MENU_VERTICAL, position = {40, 200}, padding = {0, 8}, numvisible = 2}");
  float clock = 10.0f;
  const auto settle = [&] {
    for (int i = 0; i < 3; ++i) menu->Update(clock += 0.15f, 0.15f);
  };
  EXPECT_EQ(menu->ItemPosition(0).y, 200);
  EXPECT_TRUE(menu->ItemButton(1)->IsVisible());
  EXPECT_FALSE(menu->ItemButton(2)->IsVisible());
  menu->Update(clock, 0.0f);
  ASSERT_TRUE(Input(kGuiButtonDown));
  settle();
  EXPECT_EQ(menu->ItemPosition(0).y, 200);   // the active row is inside: no scroll
  EXPECT_EQ(menu->ItemPosition(1).y, 240);
  ASSERT_TRUE(Input(kGuiButtonDown));
  settle();
  EXPECT_EQ(menu->ItemPosition(2).y, 240);   // one row on, never above the area
  EXPECT_EQ(menu->ItemPosition(1).y, 200);
  EXPECT_FALSE(menu->ItemButton(0)->IsVisible());
  ASSERT_TRUE(Input(kGuiButtonUp));
  settle();
  EXPECT_EQ(menu->ItemPosition(1).y, 200);   // back up inside the area: it stays
  EXPECT_TRUE(menu->ItemButton(2)->IsVisible());
}

// A column whose widest item and its bracket would run off the screen's
// right edge (a long car name in the lobby) stands further left, as far as
// the item shown needs.
TEST_F(ScriptMenuTest, AColumnMovesLeftUntilItsWidestItemFitsTheScreen) {
  Run("M = {options = {orientation = MENU_VERTICAL, position = {580, 100}}, items = {"
      "  {W'AB'}, {{{W'ABCD'}, {W'ABCDEFGH'}}}}}");
  ASSERT_TRUE(menu->Load("M"));
  // "ABCD" is 32 wide and " )" 16: they end at 628, inside.
  EXPECT_EQ(menu->ItemPosition(0).x, 580);
  menu->SetActiveItem(1, 1);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(menu->ItemPosition(i).x, ScriptMenu::kScreenRight - 64 - 16) << i;
  menu->SetActiveItem(1, 0);
  EXPECT_EQ(menu->ItemPosition(1).x, 580);
}

TEST_F(ScriptMenuTest, ActiveItemPicksAChoiceAndSidewaysChangesIt) {
  Run("M = {options = {activeitem = {2, 3}}, items = {"
      "  {W'AB', chosen(1)},"
      "  {{{W'one', chosen(21)}, {W'two', chosen(22)}, {W'three', chosen(23)}}},"
      "}, buttonChange = function(t, a, b, c) note('change ' .. a .. ',' .. b .. ',' .. c) end}");
  ASSERT_TRUE(menu->Load("M"));
  EXPECT_EQ(menu->ActiveItem(), 1);
  EXPECT_EQ(menu->ItemChoice(1), 3);
  EXPECT_EQ(menu->ItemLabel(1), u"three");
  EXPECT_EQ(menu->ItemSize(0).x, 16);   // text measured in the title font
  EXPECT_EQ(menu->ItemSize(0).y, 32);
  EXPECT_TRUE(Input(kGuiButtonLeft));
  EXPECT_EQ(menu->ItemChoice(1), 2);
  EXPECT_EQ(Log(), "change 2,2,2");
  // The choice shown is the one in the button frame and chosen.
  EXPECT_EQ(menu->ItemButton(1)->Parent(), menu->ButtonFrame());
  EXPECT_TRUE(Input(kGuiButtonLeft));
  EXPECT_EQ(menu->ItemChoice(1), 1);
  EXPECT_EQ(menu->ItemButton(1)->ActionCallback().function(nullptr, nullptr, menu.get()), 1);
  menu->Update(1, 0);
  EXPECT_EQ(Log(), "change 2,2,1; chose 21");
}

// The choices go round at both ends, each way, so a page whose first
// choice is the value in force still steps left from it; a lone choice
// stays and tells nothing.
TEST_F(ScriptMenuTest, SidewaysGoesRoundTheChoicesAtBothEnds) {
  Run("M = {options = {orientation = MENU_VERTICAL}, items = {"
      "  {{{W'one'}, {W'two'}, {W'three'}}}, {{{W'only'}}},"
      "}, buttonChange = function(t, a, b, c) note('change ' .. a .. ',' .. b .. ',' .. c) end}");
  ASSERT_TRUE(menu->Load("M"));
  const struct {
    int code, choice;
  } steps[] = {{kGuiButtonLeft, 3}, {kGuiButtonLeft, 2}, {kGuiButtonRight, 3}, {kGuiButtonRight, 1},
               {kGuiButtonRight, 2}};
  for (const auto& step : steps) {
    EXPECT_TRUE(Input(step.code));
    EXPECT_EQ(menu->ItemChoice(0), step.choice);
    EXPECT_EQ(menu->ItemButton(0)->Parent(), menu->ButtonFrame());
  }
  EXPECT_EQ(Log(), "change 1,1,3; change 1,1,2; change 1,1,3; change 1,1,1; change 1,1,2");
  EXPECT_EQ(menu->ItemLabel(0), u"two");
  menu->SetActiveItem(1, -1);
  Log();
  for (int code : {kGuiButtonLeft, kGuiButtonRight}) EXPECT_TRUE(Input(code));
  EXPECT_EQ(menu->ItemChoice(1), 1);
  EXPECT_EQ(Log(), "");
}

TEST_F(ScriptMenuTest, EnterChoosesInTheNextUpdateButNotOnAStaticItem) {
  LoadThree("{}");
  Run("M.items[2][5] = true");   // static
  manager->EnterMenu();
  manager->PostInputEvent(0, kGuiButtonStart, 0);
  manager->Update();
  EXPECT_EQ(Log(), "");
  menu->Update(1, 0);
  EXPECT_EQ(Log(), "chose 1");
  EXPECT_EQ(sounds.played, (std::vector<int>{kMenuSoundSelect}));
  EXPECT_EQ(events, (std::vector<int>{kMenuItemChosen}));

  // The static item neither pulses nor can be chosen; the active one pulses.
  ASSERT_TRUE(menu->Load("M"));
  menu->Update(2.0f, 0);
  EXPECT_NE(menu->ItemAlpha(0), 1.0f);
  menu->SetActiveItem(1, -1);
  menu->Update(2.5f, 0);
  EXPECT_EQ(menu->ItemAlpha(1), 1.0f);
  manager->PostInputEvent(0, kGuiButtonStart, 0);
  manager->Update();
  menu->Update(3, 0);
  EXPECT_EQ(Log(), "");
}

TEST_F(ScriptMenuTest, AnOwnerReplacingTheMenuWhenToldEndsTheOldMenusCall) {
  LoadThree("{}", "back = function() note('old back') end");
  Run("N = {items = {{W'X', function() note('new item') end}}, back = function() note('new back') end}");
  menu->SetEventHandler(
      [](ScriptMenu* m, int kind, int, void*) {
        if (kind == kMenuItemChosen || kind == kMenuBack) m->Load("N");
      },
      nullptr);
  EXPECT_EQ(menu->ItemButton(0)->ActionCallback().function(nullptr, nullptr, menu.get()), 1);
  menu->Update(1, 0);
  EXPECT_EQ(menu->ItemLabel(0), u"X");
  EXPECT_TRUE(Input(kGuiButtonSelect));
  menu->Update(2, 0);
  EXPECT_EQ(Log(), "");
}

TEST_F(ScriptMenuTest, BackCallsTheTablesBackOrPlaysTheErrorSound) {
  LoadThree("{}");
  EXPECT_TRUE(Input(kGuiButtonSelect));
  menu->Update(1, 0);
  EXPECT_EQ(sounds.played, (std::vector<int>{kMenuSoundError}));
  EXPECT_TRUE(events.empty());
  Run("M.back = function(t) note(t == M and 'back' or 'wrong table') end");
  EXPECT_TRUE(Input(kGuiButtonSelect));
  menu->Update(2, 0);
  EXPECT_EQ(Log(), "back");
  EXPECT_EQ(sounds.played, (std::vector<int>{kMenuSoundError, kMenuSoundBack}));
  EXPECT_EQ(events, (std::vector<int>{kMenuBack}));
}

// While the buttons come, moves are refused; a back (Escape) is kept and
// made once they stand.
TEST_F(ScriptMenuTest, InputIsRefusedWhileTheButtonsComeAndGo) {
  LoadThree("{}", "back = function() note('back') end");
  menu->Update(0, 0);
  menu->ShowButtons(true);
  EXPECT_EQ(menu->ButtonFrame()->GetPosition().y, 150);
  for (int code : {kGuiButtonX, kGuiButtonUp, kGuiButtonRight}) EXPECT_FALSE(Input(code)) << code;
  EXPECT_TRUE(Input(kGuiButtonSelect));
  EXPECT_TRUE(sounds.played.empty());
  menu->Update(0.15f, 0.15f);
  EXPECT_EQ(Log(), "");
  EXPECT_NEAR(menu->ItemButton(0)->ButtonAlpha(), 0.5f, 1e-5f);
  EXPECT_NEAR(menu->ButtonFrame()->GetPosition().y, 150 * 0.25f, 1e-3f);
  menu->Update(0.3f, 0.15f);
  EXPECT_EQ(menu->ButtonFrame()->GetPosition().y, 0);
  menu->Update(0.31f, 0.01f);
  EXPECT_EQ(Log(), "back");
  EXPECT_TRUE(Input(kGuiButtonRight));
  EXPECT_EQ(events, (std::vector<int>{kMenuButtonsShowing, kMenuButtonsShown, kMenuBack, kMenuRightAction}));

  menu->HideButtons(false);
  menu->Update(1, 0.5f);
  EXPECT_FALSE(Input(kGuiButtonRight));   // hidden buttons take nothing either
  EXPECT_EQ(menu->ItemButton(0)->ButtonAlpha(), 0.0f);
}

TEST_F(ScriptMenuTest, ScriptErrorsStayInsideTheMenu) {
  Run("M = {create = function() error('create') end,"
      " update = function() error('update') end,"
      " items = {{W'A', function() error('chosen') end, nil, nil, function() error('entered') end}},"
      " back = function() error('back') end}");
  ASSERT_TRUE(menu->Load("M"));
  EXPECT_EQ(menu->ItemCount(), 1);
  menu->Activate();   // calls the active item's element 5
  EXPECT_TRUE(menu->ItemButton(0)->ActionCallback().function(nullptr, nullptr, menu.get()));
  menu->Update(1, 0);
  EXPECT_TRUE(Input(kGuiButtonSelect));
  menu->Update(2, 0);
  // create, entered, update, chosen, update, back.
  EXPECT_EQ(g_scriptErrors, 6);
}

TEST_F(ScriptMenuTest, GroupWindowsJoinTheMenuFrameWhichTheRootShowsWhileActive) {
  Run("M = {create = function() Frame({Name = 'Made'}) end,"
      " init = function() note('init') end, deinit = function() note('deinit') end,"
      " items = {{W'A'}}}");
  ASSERT_TRUE(menu->Load("M"));
  Window* made = manager->FindWindowByName("Made");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Parent(), menu->MenuFrame());
  EXPECT_EQ(menu->MenuFrame()->Layer(), 4);
  EXPECT_EQ(menu->ButtonFrame()->Layer(), 2);
  const uint32_t madeHandle = made->Handle();

  menu->Activate();
  EXPECT_EQ(Log(), "init");
  EXPECT_EQ(menu->MenuFrame()->Parent(), manager->RootWindow());
  menu->Show();
  EXPECT_EQ(menu->ButtonFrame()->Parent(), menu->MenuFrame());
  menu->Deactivate();
  EXPECT_EQ(menu->MenuFrame()->Parent(), nullptr);
  // The next load resets: the table is told, and its windows go.
  Run("N = {items = {}}");
  ASSERT_TRUE(menu->Load("N"));
  EXPECT_EQ(Log(), "deinit");
  EXPECT_EQ(manager->FindWindowByHandle(madeHandle), nullptr);
}

TEST_F(ScriptMenuTest, TitleAndHelpLineWithItsArrows) {
  Image("selection_arrow_l", 10, 8);
  Image("selection_arrow_r", 12, 6);
  Run("M = {options = {title = W'TITLE'}, items = {{W'AB'}, {W'LONGER'}}}");
  ASSERT_TRUE(menu->Load("M"));
  menu->SetTitleFont(font.get());
  manager->EnterMenu();
  menu->Show();
  manager->TextEffects().Advance(1);   // the title has come in whole
  renderer.Clear();
  menu->DrawTitle();
  // The title's five glyphs from (48, 41), then the help line "AB" centred
  // on 320 at 404 between its arrows, 5 units off and centred on its line.
  const std::vector<Rect2D> rects = renderer.Rects();
  ASSERT_EQ(rects.size(), 5u + 2u + 2u);
  EXPECT_EQ(rects[0].x0, 48);
  EXPECT_EQ(rects[0].y0, 41);
  EXPECT_EQ(rects[5].x0, 312);
  EXPECT_EQ(rects[6].x1, 328);
  EXPECT_EQ(rects[5].y0, 404);
  const float arrows[2][4] = {{297, 408, 307, 416}, {333, 409, 345, 415}};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(rects[7 + i].x0, arrows[i][0]) << i;
    EXPECT_EQ(rects[7 + i].y0, arrows[i][1]) << i;
    EXPECT_EQ(rects[7 + i].x1, arrows[i][2]) << i;
    EXPECT_EQ(rects[7 + i].y1, arrows[i][3]) << i;
  }
  // Hiding the buttons empties the help line; no menu, no title.
  menu->HideButtons(false);
  renderer.Clear();
  menu->DrawTitle();
  EXPECT_EQ(renderer.Rects().size(), 5u);
  manager->QuitMenu(0);
  renderer.Clear();
  menu->DrawTitle();
  EXPECT_TRUE(renderer.Rects().empty());
}

TEST_F(ScriptMenuTest, TitleComesInThroughItsTextEffectEachTimeTheMenuShows) {
  Run("M = {options = {title = W'TITLE'}, items = {{W'AB'}}}");
  ASSERT_TRUE(menu->Load("M"));
  menu->SetTitleFont(font.get());
  manager->EnterMenu();
  // The glyphs of the title only (the help line is far below).
  auto titleGlyphs = [&] {
    renderer.Clear();
    menu->DrawTitle();
    std::vector<Rect2D> title;
    for (const Rect2D& r : renderer.Rects())
      if (r.y0 < 100) title.push_back(r);
    return title;
  };
  menu->Show();
  EXPECT_TRUE(titleGlyphs().empty());   // nothing revealed yet
  // A fifth of a second a letter: 0.3 s in, "T" stands whole at (48, 41)
  // and "I" is halfway, 1.75 times its size about its place, half opaque.
  manager->TextEffects().Advance(0.3f);
  std::vector<Rect2D> glyphs = titleGlyphs();
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(glyphs[0].x0, 48);
  EXPECT_EQ(glyphs[0].y0, 41);
  EXPECT_EQ(glyphs[0].color >> 24, 255u);
  EXPECT_EQ(glyphs[1].x0, 53);
  EXPECT_EQ(glyphs[1].y0, 35);
  EXPECT_EQ(glyphs[1].x1 - glyphs[1].x0, 14);
  EXPECT_EQ(glyphs[1].color >> 24, 128u);
  EXPECT_EQ(font->scaleX, 1.0f);   // the font is given back as it was
  EXPECT_EQ(font->color, 0xFFFFFFFFu);
  manager->TextEffects().Advance(0.7f);
  EXPECT_EQ(titleGlyphs().size(), 5u);
  // Showing again starts the title over.
  menu->Hide();
  menu->Show();
  EXPECT_TRUE(titleGlyphs().empty());
}

TEST_F(ScriptMenuTest, ChoicesGlowAndAreDrawnInBrackets) {
  GuiResource* circle = Image("circleglow", 4, 4);
  Image("glow", 4, 4);
  Run("M = {options = {position = {0, 100}}, items = {{{{W'AB', nil, wm.GetResource('glow')}, {W'CD'}}}}}");
  ASSERT_TRUE(menu->Load("M"));
  menu->Show();
  menu->Update(0, 0);
  EXPECT_EQ(menu->ItemGlow(0), 0.5f);
  EXPECT_EQ(menu->ItemAlpha(0), 1.0f);   // a glowing item does not pulse
  renderer.Clear();
  menu->DrawGlows();
  const uint32_t blend = circle->GetMaterial()->blendMode;
  std::vector<Rect2D> rects = renderer.Rects();
  ASSERT_EQ(rects.size(), 2u);
  for (const Rect2D& r : rects) {
    EXPECT_EQ(r.x0, 312);   // "AB" is 16 wide, alone in the row
    EXPECT_EQ(r.y0, 100);
    EXPECT_EQ(r.x1 - r.x0, 16);
    EXPECT_EQ(r.color, 0x80FFFFFFu);
  }
  EXPECT_EQ(circle->GetMaterial()->blendMode, blend);   // additive for that draw only

  // "( " ends at the item and " )" starts after it, centred on its 32 units.
  renderer.Clear();
  menu->DrawItems();
  rects = renderer.Rects();
  ASSERT_EQ(rects.size(), 4u);   // the test font draws its spaces too
  EXPECT_EQ(rects[0].x0, 312 - 16);
  EXPECT_EQ(rects[1].x1, 312);
  EXPECT_EQ(rects[2].x0, 328);
  EXPECT_EQ(rects[0].y0, 108);
  menu->Hide();
  renderer.Clear();
  menu->DrawItems();
  EXPECT_TRUE(renderer.Rects().empty());
}

TEST_F(ScriptMenuTest, WindowsTheScriptRemovesAreLeftAlone) {
  // The script takes away the button frame (and with it the item buttons)
  // and the menu frame while the buttons animate: the menu goes on without
  // them, and its reset does not remove them twice.
  LoadThree("{}", "update = function(t, clock) if clock > 1 then"
                  " wm.RemoveWindow(wm.GetWindow('buttonparent')) wm.RemoveWindow(wm.GetWindow('menuparent')) end end");
  menu->Activate();
  menu->Show();
  menu->ShowButtons(true);
  menu->Update(0.1f, 0.1f);
  ASSERT_NE(menu->ButtonFrame(), nullptr);
  menu->Update(2, 0.1f);
  EXPECT_EQ(menu->ButtonFrame(), nullptr);
  EXPECT_EQ(menu->MenuFrame(), nullptr);
  EXPECT_EQ(menu->ItemButton(0), nullptr);
  menu->Update(3, 0.2f);
  EXPECT_FALSE(Input(kGuiButtonRight));
  menu->DrawItems();
  menu->HideButtons(true);
  menu->Deactivate();
  menu->Reset();
  EXPECT_FALSE(menu->IsLoaded());
}

}  // namespace
}  // namespace vv::test
