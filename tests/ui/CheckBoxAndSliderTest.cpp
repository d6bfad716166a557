// Check boxes (clicks, their report, drawing) and sliders with the value
// range they hold.

#include <string>

#include "ValueWidgetTestSupport.h"
#include "ui/Frame.h"
#include "ui/widgets/CheckBox.h"
#include "ui/widgets/Slider.h"

namespace vv::test {
namespace {

// A frame that tells its script when a child reports an action, as a
// button group does.
struct ReportingFrame : Frame {
  // The report is only queued here: the event carries the handler's name as its text, and the
  // script's onChildAction runs when the manager dispatches it. The child is not passed on, so the
  // event does not tell the script which one acted.
  void OnChildAction(Window*) override {
    WindowManager* manager = WindowManager::Current();
    GuiEvent* event = manager->NewEvent(kGuiScriptEvent);
    event->text = "onChildAction";
    manager->PostEvent(event, this, nullptr);
  }
};

class CheckBoxAndSliderTest : public ValueWidgetTest {
 protected:
  void SetUp() override {
    ValueWidgetTest::SetUp();
    RegisterWindowClass<ReportingFrame>(L, "ReportingFrame");
    Run("calls = ''");
  }
  std::string Calls() { return TakeText("calls"); }
  // UpdateMouseOver first settles which window lies under the point; the click is then posted
  // straight to w, even if the point is elsewhere. That way a test can see the box itself turn
  // such a click down. Advance(0) dispatches the event without moving time on.
  void Click(Window* w, GuiPoint at) {
    manager->GetRoot()->UpdateMouseOver(at);
    manager->PostEvent(manager->NewEvent(kGuiPointerClick, at.x, at.y), w, nullptr);
    Advance(0);
  }
};

TEST_F(CheckBoxAndSliderTest, AClickFlipsTheBoxAndReportsToTheBoxOrItsParent) {
  Run("p = ReportingFrame({Name = 'P', Size = {640, 480}}); box = CheckBox({Name = 'Box', Parent = p,"
      " Position = {100, 50}, Size = {120, 20}})"
      "; box.onAction = function() calls = calls .. 'box ' .. box:GetChecked() .. ';' end"
      "; p.onChildAction = function() calls = calls .. 'parent ' .. box:GetChecked() .. ';' end");
  manager->GetRoot()->AddChild(Global("p"));
  auto* box = Global<CheckBox>("box");
  EXPECT_EQ(Number("box:Type()"), 5);
  Click(box, {110, 60});
  EXPECT_EQ(Calls(), "box 1;");
  Run("box:CallParentOnAction(1)");
  // The box is checked by now, so this click clears it, and only the parent's handler reports; the
  // box's own onAction stays silent.
  Click(box, {110, 60});
  EXPECT_EQ(Calls(), "parent 0;");
  Click(box, {300, 60});   // not under the pointer
  box->Hide();
  Click(box, {110, 60});   // hidden
  // The empty text is the check that counts: two clicks wrongly taken would flip the box twice and
  // leave it unchecked, just as the next line expects.
  EXPECT_EQ(Calls(), "");
  EXPECT_FALSE(box->Checked());

  // Setting it raises nothing; any number not 0 checks it.
  Run("box:SetChecked(5); a = box:GetChecked(); box:SetChecked(0); b = box:GetChecked(); box:SetChecked(-1)");
  // Lets a queued report run, so that the empty text means none was raised.
  Advance(0);
  EXPECT_TRUE(True("a == 1 and b == 0 and box:GetChecked() == 1"));
  EXPECT_EQ(Calls(), "");
}

TEST_F(CheckBoxAndSliderTest, TheTickComesBeforeTheTitleAndAMissingTickLeavesTheTitleAtTheEdge) {
  GuiResource* off = Image("off", 16, 16);
  GuiResource* background = Image("back", 4, 4);
  Run("box = CheckBox({Name = 'Box', Position = {100, 50}, Size = {120, 20}, Title = 'a\\0b\\0'})");
  auto* box = Global<CheckBox>("box");
  for (GuiResource* r : {off, background, systemFont}) box->AttachResource(r);
  off->SetKind(kResourceBitmapInactive);
  // The image now has the kind of the unchecked tick and is attached a second time; the single
  // tick rectangle expected below shows that it is not drawn twice.
  box->AttachResource(off);
  struct Case {
    bool checked;
    float tickX;    // -1: no tick
    float titleX;
  };
  // Unchecked: the unchecked tick 10 in, the title after it and 10 more;
  // checked without a checked image: no tick, the title at the left edge.
  for (const Case& c : {Case{false, 110, 126}, Case{true, -1, 100}}) {
    box->SetChecked(c.checked);
    renderer.Clear();
    box->Draw(box->Layer());
    const std::vector<Rect2D> ticks = RectsOf(off->GetMaterial());
    if (c.tickX < 0) {
      EXPECT_TRUE(ticks.empty());
    } else {
      ASSERT_EQ(ticks.size(), 1u);
      // The box starts at 100: the tick goes 10 further in, to 110, and its 16 units of width end
      // at 126, where the title starts.
      EXPECT_EQ(ticks[0].x0, c.tickX);
      EXPECT_EQ(ticks[0].x1 - ticks[0].x0, 16);
      EXPECT_EQ(ticks[0].y1 - ticks[0].y0, 20);   // as high as the box
    }
    ASSERT_EQ(RectsOf(background->GetMaterial()).size(), 1u);
    EXPECT_EQ(RectsOf(background->GetMaterial())[0].x1, 220);   // stretched over the box
    const std::vector<Rect2D> all = renderer.Rects();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2].x0, c.titleX) << c.checked;   // the two glyphs come last
  }
  box->DetachResource(off);
  box->SetChecked(false);
  renderer.Clear();
  box->Draw(box->Layer());
  EXPECT_TRUE(RectsOf(off->GetMaterial()).empty());
}

TEST_F(CheckBoxAndSliderTest, ASliderClampsItsValueAndAlwaysReportsIt) {
  Run("s = Slider({Name = 'S'}); changes = 0; s.onChange = function() changes = changes + 1 end");
  EXPECT_TRUE(True("s:GetMinimum() == 0 and s:GetMaximum() == 100 and s:GetValue() == 0 and s:GetIncrement() == 1"));
  struct Case {
    const char* set;
    int value;
  };
  // 500 is clamped to 100 and then 100 is set again, so the count of reports below includes a set
  // that changes nothing. 42.9 loses its fraction.
  const Case cases[] = {{"-5", 0}, {"500", 100}, {"100", 100}, {"42.9", 42}};
  for (const Case& c : cases) {
    Run(std::string("s:SetValue(") + c.set + ")");
    EXPECT_EQ(Number("s:GetValue()"), c.value) << c.set;
  }
  Advance(0);
  EXPECT_EQ(Number("changes"), 4);   // unchanged values too
  // SetValue({}) is ignored rather than read as 0, which the 42 below shows.
  Run("s:SetMinimum('x'); s:SetMaximum(nil); s:SetValue({}); s:SetMinimum(10); s:SetMaximum(20); s:SetIncrement(3)");
  EXPECT_TRUE(True("s:GetMinimum() == 10 and s:GetMaximum() == 20 and s:GetIncrement() == 3"));
  EXPECT_EQ(Number("s:GetValue()"), 42);   // a new range does not move the value
  // The new limits apply at the next set: 1 is raised to the minimum, 10.
  Run("s:SetValue(1)");
  EXPECT_EQ(Number("s:GetValue()"), 10);
  Run("wm.RemoveWindow(s); v = s:GetValue()");
  EXPECT_TRUE(True("v == nil"));
}

TEST_F(CheckBoxAndSliderTest, TheValueControlLiesOverTheSliderDrawsItsKnobAndStepsOnLeftAndRight) {
  Run("f = Frame({Name = 'F', Position = {20, 10}, Size = {640, 480}}); s = Slider({Name = 'S', Parent = f,"
      " Position = {100, 50}, Size = {200, 30}}); s:SetIncrement(5); s:SetValue(50)"
      "; changes = 0; s.onChange = function() changes = changes + 1 end");
  Advance(0);
  // A report of SetValue(50) may have been waiting in the queue, and would run the onChange
  // assigned after it. The Advance above delivers it, and zeroing the count afterwards leaves only
  // the key steps to be counted.
  Run("changes = 0");
  manager->GetRoot()->AddChild(Global("f"));
  auto* slider = Global<Slider>("s");
  ValueRangeControl* range = slider->Control();
  EXPECT_EQ(range->GetAbsolutePosition().x, 120);
  EXPECT_EQ(range->GetSize().x, 200);
  slider->Draw(slider->Layer());
  std::vector<Rect2D> fills = RectsOf(Blank());
  ASSERT_EQ(fills.size(), 2u);   // the track, then the knob
  EXPECT_EQ(fills[0].x1 - fills[0].x0, 200);
  // The 10-wide knob can travel 200 - 10 = 190, and 50 in the range 0 to 100 is half of that: 120
  // + 95 = 215.
  EXPECT_EQ(fills[1].x0, 120 + (200 - 10) / 2);
  EXPECT_EQ(fills[1].x1 - fills[1].x0, 10);
  EXPECT_EQ(fills[1].y1 - fills[1].y0, 30);

  // Keys that reach the slider step it; others pass on.
  manager->SetFocus(slider);
  // Each step is the increment of 5: 50, 55, 60 and back to 55. Up changes nothing, hence three
  // reports.
  for (int code : {kGuiButtonRight, kGuiButtonRight, kGuiButtonLeft, kGuiButtonUp}) manager->PostInputEvent(0, code, 0);
  Advance(0);
  EXPECT_EQ(Number("s:GetValue()"), 55);
  EXPECT_EQ(Number("changes"), 3);
  EXPECT_FALSE(slider->HandleEvent(*manager->NewEvent(kGuiInputPressed, 0, kGuiButtonUp), nullptr));
  slider->Hide();
  manager->PostInputEvent(0, kGuiButtonRight, 0);
  Advance(0);
  EXPECT_EQ(Number("s:GetValue()"), 55);

  // An empty range puts the knob at the start.
  Run("s:SetMaximum(0)");
  // Minimum and maximum are both 0 now while the value is still 55, so there is no span from which
  // to work out the knob's place.
  slider->Show();
  renderer.Clear();
  slider->Draw(slider->Layer());
  fills = RectsOf(Blank());
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[1].x0, 120);
}

TEST_F(CheckBoxAndSliderTest, EachWidgetsMethodsRefuseAnotherSelf) {
  Run("bar = ButtonBar({}); box = CheckBox({}); s = Slider({}); p = ProgressBar({})");
  struct Case {
    const char* call;
    const char* named;
  };
  // Calling with a dot passes self by hand: a plain table, another widget or a number must raise
  // an error naming the class that was wanted.
  const Case cases[] = {{"bar.GetNumSlots({})", "ButtonBar"},
                        {"box.GetChecked(s)", "CheckBox"},
                        {"s.SetValue(1, 2)", "Slider"},
                        {"p.SetTickCount(box, 2)", "ProgressBar"}};
  for (const Case& c : cases) EXPECT_NE(Error(c.call).find(c.named), std::string::npos) << c.call;
}

}  // namespace
}  // namespace vv::test
