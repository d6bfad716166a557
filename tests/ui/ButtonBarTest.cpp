// The button bar: numbering, moving and sliding the selection, input, the
// carousel's and the plain layout on a recording renderer, and removals.

#include <string>

#include "ValueWidgetTestSupport.h"
#include "ui/SimpleButton.h"
#include "ui/widgets/ButtonBar.h"

namespace vv::test {
namespace {

class ButtonBarTest : public ValueWidgetTest {
 protected:
  void SetUp() override {
    ValueWidgetTest::SetUp();
    image = Image("icon", 40, 40);
    frame = Image("frame", 8, 8);
    selection = Image("selection", 8, 8);
    lua_pushlightuserdata(L, selection);
    lua_setglobal(L, "selection");
    lua_pushlightuserdata(L, image);
    lua_setglobal(L, "icon");
    lua_pushlightuserdata(L, frame);
    lua_setglobal(L, "frame");
  }

  // A bar with `count` buttons whose script records every event it gets as
  // "name number;" in `events`.
  ButtonBar* MakeBar(int count, const std::string& properties = "") {
    Run("bar = ButtonBar({Name = 'Bar', Size = {600, 100}" + properties +
        "}); events = ''"
        "; for _, name in ipairs({'onChildAction', 'onButtonChange', 'onChildAdd', 'onChildRemove', 'onButtonX',"
        " 'onButtonY', 'onBack', 'onMoveUp', 'onMoveDown'}) do"
        "   bar[name] = function(self, n) events = events .. name .. (n and ' ' .. n or '') .. ';' end end"
        "; for i = 1, " +
        std::to_string(count) + " do bar:AddButton(icon) end");
    manager->GetRoot()->AddChild(Global("bar"));
    Advance(0);
    Run("events = ''");
    return Global<ButtonBar>("bar");
  }
  std::string Events() { return TakeText("events"); }
  void Press(ButtonBar* bar, int code) { EXPECT_TRUE(bar->OnInput(0, code, 0)) << code; }
  std::vector<Rect2D> DrawAndGet(ButtonBar* bar, GuiResource* resource) {
    renderer.Clear();
    bar->Draw(bar->Layer());
    return RectsOf(resource->GetMaterial());
  }

  GuiResource* image = nullptr;
  GuiResource* frame = nullptr;
  GuiResource* selection = nullptr;
};

TEST_F(ButtonBarTest, ButtonsAreNumberedInCreationOrderAndNumbersAreNeverReused) {
  ButtonBar* bar = MakeBar(0);
  Run("a = {bar:AddButton(icon)}; b = {bar:AddButton(icon, frame, 7.6)}; c = {bar:AddButton()}");
  EXPECT_TRUE(True("a[1] == 1 and b[1] == 2 and c[1] == 3 and bar:GetNumButtons() == 3"));
  EXPECT_TRUE(True("bar:GetButtonAt(1) == b[2] and b[2]:Type() == 12 and bar:GetButtonAt(3) == nil"));
  EXPECT_TRUE(True("b[2]:GetParent() == bar and bar:GetNumVisibleButtons() == 0 and bar:GetFirstEmptySlot() == nil"));
  Run("bar:RemoveButton(0); bar:RemoveButton(3); d = {bar:AddButton(icon)}");
  EXPECT_EQ(Number("d[1]"), 4);
  EXPECT_TRUE(True("bar:GetButtonAt(0) == b[2]"));
  Advance(0);
  EXPECT_EQ(Events(), "onChildAdd 1;onChildAdd 2;onChildAdd 3;onChildRemove 1;onChildAdd 4;");
  // The button takes the bar's layer and the global alpha.
  bar->SetProperty(kPropertyLayer, 5);
  Run("bar:AddButton(icon)");
  EXPECT_EQ(bar->ButtonAt(3)->Layer(), 5);
  EXPECT_FALSE(bar->ButtonAt(3)->HasStyleFlag(kStyleIgnoreGlobalAlpha));
  EXPECT_EQ(bar->ButtonAt(3)->InactiveBitmap(), nullptr);
  EXPECT_EQ(bar->ButtonAt(3)->Bitmap(), image);
}

TEST_F(ButtonBarTest, RightOnTheLastWrapsAtOnceAndASlideHoldsTheIndexUntilItEnds) {
  ButtonBar* bar = MakeBar(3);
  Press(bar, kGuiButtonLeft);   // from the first to the last, no slide
  EXPECT_EQ(bar->SelectedIndex(), 2);
  EXPECT_FALSE(bar->Sliding());
  Press(bar, kGuiButtonRight);   // from the last to the first, no slide
  EXPECT_EQ(bar->SelectedIndex(), 0);
  EXPECT_FALSE(bar->Sliding());
  Advance(0);
  EXPECT_EQ(Events(), "onButtonChange 3;onButtonChange 1;");
  EXPECT_TRUE(bar->ButtonAt(0)->State() & kWindowSelected);

  Press(bar, kGuiButtonRight);
  Press(bar, kGuiButtonRight);   // ignored while the first slide runs
  Advance(50);
  bar->Draw(bar->Layer());
  EXPECT_EQ(Number("bar:GetSelectedButton()"), 0);
  EXPECT_TRUE(bar->ButtonAt(1)->State() & kWindowSelected);
  EXPECT_FALSE(bar->ButtonAt(0)->State() & kWindowSelected);
  Advance(50);
  bar->Draw(bar->Layer());
  EXPECT_EQ(Number("bar:GetSelectedButton()"), 1);
  EXPECT_EQ(Events(), "onButtonChange 2;");

  // Left moves the index at once and slides in from the right.
  Press(bar, kGuiButtonLeft);
  EXPECT_EQ(bar->SelectedIndex(), 0);
  EXPECT_TRUE(bar->Sliding());
}

TEST_F(ButtonBarTest, InputPostsItsEventsAndMovementOffSwallowsMoves) {
  ButtonBar* bar = MakeBar(3);
  Run("bar:DisableMovement()");
  for (int code : {kGuiButtonStart, kGuiButtonLeft, kGuiButtonRight}) Press(bar, code);
  for (int code = 4; code <= 7; ++code) EXPECT_FALSE(bar->OnInput(0, code, 0)) << code;
  EXPECT_FALSE(bar->OnInput(0, 14, 0));
  EXPECT_FALSE(bar->OnInput(1, kGuiButtonX, 0));   // a set flag leaves it
  for (int code : {kGuiButtonX, kGuiButtonY, kGuiButtonSelect, kGuiButtonUp, kGuiButtonDown}) Press(bar, code);
  Advance(0);
  EXPECT_EQ(bar->SelectedIndex(), 0);
  EXPECT_FALSE(bar->Sliding());
  EXPECT_EQ(Events(), "onButtonX;onButtonY;onBack;onMoveUp;onMoveDown;");

  Run("bar:EnableMovement(); bar:SetSelectedButton(2)");
  Press(bar, kGuiButtonStart);
  // Through the window manager: the focused bar gets the key.
  manager->SetFocus(bar);
  manager->PostInputEvent(0, kGuiButtonRight, 0);
  Advance(0);
  EXPECT_EQ(Events(), "onChildAction 3;onButtonChange 1;");
}

TEST_F(ButtonBarTest, ClickingAButtonReportsItsOwnNumber) {
  ButtonBar* bar = MakeBar(11);
  bar->Draw(bar->Layer());   // lays the carousel out
  SimpleButton* other = bar->ButtonAt(1);
  const GuiPoint at = other->GetAbsolutePosition();
  manager->GetRoot()->UpdateMouseOver({at.x + 1, at.y + 1});
  manager->PostEvent(manager->NewEvent(kGuiPointerClick, at.x + 1, at.y + 1), other, nullptr);
  Advance(0);
  EXPECT_EQ(bar->SelectedIndex(), 0);
  EXPECT_EQ(Events(), "onChildAction 2;");
}

TEST_F(ButtonBarTest, TheCarouselGrowsTheMiddleSlotAndPulsesTheSelection) {
  ButtonBar* bar =
      MakeBar(3, ", SlotSize = {50, 50}, Padding = 6, SelectedSlotSize = {80, 80}, ButtonBackground = frame"
                 ", ButtonSelection = selection");
  // Still, at GUI time 0: slot 5 of 10 holds the selected button.
  Advance(0);
  std::vector<Rect2D> slots = DrawAndGet(bar, frame);
  ASSERT_EQ(slots.size(), 10u);
  EXPECT_EQ(slots[5].x0, 265);
  EXPECT_EQ(slots[5].y0, -15);
  EXPECT_EQ(slots[5].x1 - slots[5].x0, 80);
  EXPECT_EQ(slots[4].x0, 224);
  EXPECT_EQ(slots[4].y1 - slots[4].y0, 50);
  EXPECT_EQ(bar->ButtonAt(0)->GetPosition().x, 265 + 20);   // 40 x 40, centred
  EXPECT_EQ(bar->ButtonAt(0)->GetPosition().y, -15 + 20);
  EXPECT_EQ(bar->ButtonAt(1)->GetPosition().x, 336 + 5);
  // The selection frame pulses.
  std::vector<Rect2D> frames = RectsOf(selection->GetMaterial());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].x0, 265);
  EXPECT_EQ(frames[0].color, 0xCCFFFFFFu);   // p = 0.8 at t = 0
  Advance(262);
  frames = DrawAndGet(bar, selection);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].color, 0xFFFFFFFFu);   // p = 1.0

  // Halfway through a slide to the next: one slot more, the row shifted by
  // half a slot, the next slot grown and the middle shrunk by half.
  bar->SlideToNext();
  Advance(50);
  slots = DrawAndGet(bar, frame);
  ASSERT_EQ(slots.size(), 11u);
  EXPECT_NEAR(slots[6].x0, 6 * 56 - 28 - 7.5f, 0.01);
  EXPECT_NEAR(slots[6].y0, -7.5f, 0.01);
  EXPECT_NEAR(slots[6].x1 - slots[6].x0, 65, 0.01);
  EXPECT_NEAR(slots[5].x1 - slots[5].x0, 65, 0.01);
  EXPECT_NEAR(slots[4].x0, 4 * 56 - 28, 0.01);
  EXPECT_TRUE(RectsOf(selection->GetMaterial()).empty());   // no selection frame while moving
}

TEST_F(ButtonBarTest, MarksOverlayTheirEntryAndAnUnknownNumberMarksNothing) {
  GuiResource* cross = Image("cross", 4, 4);
  lua_pushlightuserdata(L, cross);
  lua_setglobal(L, "cross");
  ButtonBar* bar = MakeBar(2, ", ButtonDisabled = cross, ButtonEnabled = 5");
  Run("bar:DisableButton(99, 1)");
  EXPECT_TRUE(DrawAndGet(bar, cross).empty());
  Run("bar:DisableButton(2, 1)");
  const std::vector<Rect2D> overlays = DrawAndGet(bar, cross);
  ASSERT_EQ(overlays.size(), 1u);
  EXPECT_EQ(overlays[0].x0, 6 * 56 + 5);   // slot 6, inset by 5
  EXPECT_EQ(overlays[0].x1 - overlays[0].x0, 40);
  Run("bar:DisableButton(2, 0); bar:EnableButton(2, 1)");   // no enabled image was given
  EXPECT_TRUE(DrawAndGet(bar, cross).empty());
}

TEST_F(ButtonBarTest, PlainLayoutCentresTheRowAndEndsSlides) {
  ButtonBar* bar = MakeBar(3, ", ScrollButtons = 0, SlotSize = {25, 30}, Position = {20, 0}");
  bar->SetSize(301, 40);
  bar->Draw(bar->Layer());
  // round(301 / 2 + 20) - round(3 x 25) / 2, the halving in whole numbers.
  EXPECT_EQ(bar->ButtonAt(0)->GetPosition().x, 171 - 37);
  EXPECT_EQ(bar->ButtonAt(2)->GetPosition().x, 171 - 37 + 50);
  EXPECT_EQ(bar->ButtonAt(2)->GetSize().y, 30);
  EXPECT_EQ(bar->ButtonAt(0)->Color(), 0xCCFFFFFFu);   // the selected one pulses
  EXPECT_EQ(bar->ButtonAt(1)->Color(), 0xFFFFFFFFu);

  bar->SlideToNext();
  Advance(100);
  bar->Draw(bar->Layer());
  EXPECT_EQ(bar->SelectedIndex(), 1);
  bar->SlideToNext();
  EXPECT_TRUE(bar->Sliding());
}

TEST_F(ButtonBarTest, ChoosingAndRemovingKeepTheSelectionOnAnEntryAndButtonsGoWithTheBar) {
  ButtonBar* bar = MakeBar(3);
  // Choosing a button moves the selection there; an index out of range only
  // deselects.
  Run("bar:SetSelectedButton(2.4)");
  EXPECT_EQ(bar->SelectedIndex(), 2);
  EXPECT_TRUE(bar->ButtonAt(2)->State() & kWindowSelected);
  Run("bar:SetSelectedButton(7)");
  EXPECT_EQ(bar->SelectedIndex(), 2);
  EXPECT_FALSE(bar->ButtonAt(2)->State() & kWindowSelected);
  Run("bar:RemoveButton(2)");
  EXPECT_EQ(Number("bar:GetSelectedButton()"), 1);
  Run("bar:RemoveButton(0); bar:RemoveButton(0); bar:RemoveButton(0)");
  EXPECT_EQ(bar->SelectedIndex(), 0);
  bar->OnInput(0, kGuiButtonRight, 0);   // nothing to move to
  bar->Activate();
  Advance(0);
  EXPECT_EQ(Events(), "onChildRemove 3;onChildRemove 1;onChildRemove 2;");

  // A button removed by other means leaves an empty entry behind.
  Run("bar:AddButton(icon); x = bar:GetButtonAt(0); wm.RemoveWindow(x); bar:AddButton(icon)");
  EXPECT_EQ(bar->ButtonAt(0), nullptr);
  bar->Draw(bar->Layer());
  const size_t windows = manager->Windows().size();
  Run("wm.RemoveWindow(bar)");
  EXPECT_EQ(manager->Windows().size(), windows - 2);   // the bar and its one button
}

}  // namespace
}  // namespace vv::test
