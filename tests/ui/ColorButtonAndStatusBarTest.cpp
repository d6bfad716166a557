// Colour swatches (their frame by state and style, their own onAction) and
// the status bar that shows the window manager's status text.

#include <string>

#include "ValueWidgetTestSupport.h"
#include "ui/widgets/ColorButton.h"
#include "ui/widgets/StatusBar.h"

namespace vv::test {
namespace {

using ColorButtonAndStatusBarTest = ValueWidgetTest;

TEST_F(ColorButtonAndStatusBarTest, ASwatchIsFramedInItsStylesColourWhenSelectedOrPointedAt) {
  Run("c = ColorButton({Name = 'C', Position = {100, 50}, Size = {40, 20}, Color = {10, 20, 30, 255}})");
  auto* swatch = Global<ColorButton>("c");
  EXPECT_EQ(Number("c:Type()"), 3);
  struct Case {
    const char* setup;
    uint32_t frame;   // 0: no frame, the colour fills the whole swatch
  };
  const Case cases[] = {
      {"", 0},
      {"c:SetWindowStyle('default')", 0xFF45FF37u},   // selected
      {"wmNewWindowStyle('mine'); c:SetWindowStyle('mine')", 0xFF45FF37u},
      {"c:SetWindowStyle(nil)", 0xFFFFFFFFu},         // no style: white
  };
  for (const Case& c : cases) {
    Run(c.setup);
    swatch->SetStateFlags(kWindowSelected, c.frame != 0);
    renderer.Clear();
    swatch->Draw(swatch->Layer());
    const std::vector<Rect2D> fills = RectsOf(Blank());
    if (c.frame == 0) {
      ASSERT_EQ(fills.size(), 1u);
      EXPECT_EQ(fills[0].color, 0xFF0A141Eu);
      continue;
    }
    ASSERT_EQ(fills.size(), 2u) << c.setup;
    EXPECT_EQ(fills[0].color, c.frame) << c.setup;
    EXPECT_EQ(fills[0].x0, 100);
    EXPECT_EQ(fills[1].color, 0xFF0A141Eu);
    EXPECT_EQ(fills[1].x0, 101);
    EXPECT_EQ(fills[1].x1, 139);
  }
  // Under the pointer, in the pointer-over colour; recoloured, at once.
  Run("c:SetWindowStyle('default'); c:SetColor(0, 0, 255, 255, false)");
  swatch->SetStateFlags(kWindowSelected, false);
  swatch->SetStateFlags(kWindowPointerOver, true);
  GuiDrawing().scaleX = GuiDrawing().scaleY = 2;   // the frame is as wide as the scale
  renderer.Clear();
  swatch->Draw(swatch->Layer());
  const std::vector<Rect2D> fills = RectsOf(Blank());
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].color, 0xFFFF89FBu);
  EXPECT_EQ(fills[1].color, 0xFF0000FFu);
  EXPECT_EQ(fills[1].x0, 2 * 102);
  EXPECT_EQ(fills[1].x1 - fills[1].x0, 2 * 36);
}

TEST_F(ColorButtonAndStatusBarTest, ASwatchClickRunsItsOwnActionEvenWhenItShouldTellItsParent) {
  Run("p = Frame({Name = 'P', Size = {640, 480}}); c = ColorButton({Name = 'C', Parent = p, Size = {40, 20}})"
      "; c:CallParentOnAction(1); calls = ''; c.onAction = function() calls = calls .. 'own;' end"
      "; p.onChildAction = function() calls = calls .. 'parent;' end");
  manager->GetRoot()->AddChild(Global("p"));
  for (GuiPoint at : {GuiPoint{10, 10}, GuiPoint{60, 10}}) {
    manager->GetRoot()->UpdateMouseOver(at);
    manager->PostEvent(manager->NewEvent(kGuiPointerClick, at.x, at.y), Global("c"), nullptr);
    Advance(0);
  }
  EXPECT_TRUE(True("calls == 'own;'"));
}

TEST_F(ColorButtonAndStatusBarTest, TheStatusBarShowsTheStatusTextOnceItIsDispatched) {
  Run("s = StatusBar({Name = 'S'})");
  auto* bar = Global<StatusBar>("s");
  EXPECT_EQ(bar->GetPosition().x, 10);
  EXPECT_EQ(bar->GetSize().x, 620);
  EXPECT_EQ(bar->GetSize().y, 16);   // the system font's line
  EXPECT_EQ(bar->Layer(), 6);
  EXPECT_EQ(bar->Kind(), kWindowStatusBar);

  Run("wm.SetStatusText('Hi \\233')");
  bar->Draw(5);   // another layer: nothing
  EXPECT_TRUE(renderer.Rects().empty());
  bar->Draw(6);
  EXPECT_EQ(bar->Title(), u"Ready.");
  Advance(0);
  bar->Hide();   // drawn all the same
  renderer.Clear();
  bar->Draw(6);
  EXPECT_EQ(bar->Title(), u"Hi \u00e9");
  ASSERT_GE(renderer.Rects().size(), 3u);
  EXPECT_EQ(renderer.Rects()[0].x0, 10);
}

}  // namespace
}  // namespace vv::test
