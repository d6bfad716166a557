// Frames and simple buttons: layout, what they draw and how a simple
// button answers input.

#include <vector>

#include "GuiTestSupport.h"
#include "ui/Frame.h"
#include "ui/SimpleButton.h"
#include "ui/WindowClass.h"

namespace vv::test {
namespace {

class FrameAndSimpleButtonTest : public GuiTest {
 protected:
  // Gives position and size instead of corners, so expected lists read like window rectangles, in
  // the order they were drawn.
  std::vector<std::vector<float>> Rects() {
    std::vector<std::vector<float>> rects;
    for (const Rect2D& r : renderer.Rects()) rects.push_back({r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0});
    return rects;
  }
};

// The step between buttons is their size plus twice the spacing: 100 + 2 * 5 = 110 takes x from 30
// to 140 and 250. A spacing of 0 adds no step on that axis, so y stays at 40. The second call
// steps down by 20 + 2 * 3 = 26.
TEST_F(FrameAndSimpleButtonTest, AlignChildLinesUpButtonsOnly) {
  auto* frame = new Frame();
  lua_pushnil(L);
  frame->InitFromScript(L);
  lua_pop(L, 1);
  std::vector<Window*> buttons;
  for (int i = 0; i < 3; ++i) {
    ProbeWindow* b = Make("", kWindowButton);
    b->SetSize(100, 20);
    frame->AddChild(b);
    buttons.push_back(b);
    // A window of another kind becomes the second child, between the first two buttons, so
    // counting it would push the later buttons one step too far.
    if (i == 0) {
      ProbeWindow* other = Make();
      other->SetPosition(7, 8);
      frame->AddChild(other);
    }
  }
  PushScriptObject(L, frame);
  lua_setglobal(L, "f");
  Run("f:AlignChild(30, 40, 5, 0)");
  EXPECT_EQ(buttons[0]->GetPosition().x, 30);
  EXPECT_EQ(buttons[1]->GetPosition().x, 140);
  EXPECT_EQ(buttons[2]->GetPosition().x, 250);
  EXPECT_EQ(buttons[2]->GetPosition().y, 40);
  EXPECT_EQ(frame->Children()[1]->GetPosition().x, 7);   // not a button: left alone
  Run("f:AlignChild(0, 0, 0, 3)");
  EXPECT_EQ(buttons[2]->GetPosition().y, 2 * (6 + 20));
}

TEST_F(FrameAndSimpleButtonTest, FrameDrawsItsBackgroundInsteadOfItsColourAndStyleBorders) {
  GuiResource* image = Image("picture", 16, 16);
  Run("f = Frame({Name = 'F', Position = {10, 20}, Size = {100, 60}, DrawBackgroundColor = 1})");
  Window* f = manager->FindWindowByName("F");
  manager->GetRoot()->AddChild(f);
  manager->AttachResourceToWindow(f, image);
  f->Draw(f->Layer());
  EXPECT_EQ(Rects(), (std::vector<std::vector<float>>{{10, 20, 100, 60}}));
  EXPECT_EQ(renderer.Rects()[0].tu1, 1.0f);   // the picture, not a flat fill

  // Borders of a style made by a script, from all nine pieces.
  const char* pieces[] = {"border_up_left", "border_up", "border_up_right", "border_left", "border_right",
                          "border_down_left", "border_down", "border_down_right", "border_centre"};
  for (const char* piece : pieces) Image(piece, 8, 8);
  // Freeing the picture brings the colour fill back, so the list below ends with the whole frame
  // after the nine pieces.
  Run("wmNewWindowStyle('Boxed'); f:SetWindowStyle('Boxed'); f:ShowBorders(1); f:FreeResource(wm.GetResource('picture'))");
  renderer.Clear();
  f->Draw(f->Layer());
  // With 8 x 8 pieces the middle spans are 100 - 16 = 84 wide and 60 - 16 = 44 high. The right
  // column starts at 10 + 100 - 8 = 102 and the bottom row at 20 + 60 - 8 = 72.
  EXPECT_EQ(Rects(), (std::vector<std::vector<float>>{
                         {18, 28, 84, 44},   // centre first
                         {10, 20, 8, 8},  {18, 20, 84, 8},  {102, 20, 8, 8},
                         {10, 28, 8, 44}, {102, 28, 8, 44},
                         {10, 72, 8, 8},  {18, 72, 84, 8},  {102, 72, 8, 8},
                         {10, 20, 100, 60},  // then the frame's own colour
                     }));
}

TEST_F(FrameAndSimpleButtonTest, SimpleButtonDrawsThreeSlicesAtHalfAlphaWhenAsked) {
  GuiResource* bar = Image("bar", 64, 16);
  auto* font = new GuiResource("SmallFont", kResourceFont, "", kResourceReady);
  ASSERT_TRUE(manager->AddResource(font));
  auto* button = new SimpleButton();
  EXPECT_TRUE(button->IsRegistered());
  button->SetPosition(20, 30);
  button->SetSize(200, 24);
  button->SetColor(0xFF102030u);
  button->AttachResource(bar);
  button->AttachResource(font);
  manager->GetRoot()->AddChild(button);
  PushScriptObject(L, button);
  lua_setglobal(L, "b");
  Run("b:SetAlpha(0.5)");
  button->Draw(button->Layer());
  // Each end slice is a quarter of the image's width, 64 / 4 = 16, and the middle one stretches
  // over the remaining 200 - 2 * 16 = 168.
  EXPECT_EQ(Rects(), (std::vector<std::vector<float>>{{20, 30, 16, 24}, {36, 30, 168, 24}, {204, 30, 16, 24}}));
  // Half of 255 is 127.5, which becomes 0x80. The alpha applies to what is drawn, and the button's
  // own colour must keep its 0xFF.
  for (const Rect2D& r : renderer.Rects()) EXPECT_EQ(r.color, 0x80102030u);
  EXPECT_EQ(button->Color(), 0xFF102030u);
  EXPECT_EQ(renderer.Rects()[1].tu0, 0.25f);   // the middle slice of the image
}

int g_actions = 0, g_inputs = 0;

TEST_F(FrameAndSimpleButtonTest, SimpleButtonActsOnTheActionCodeAndPassesOthersOn) {
  // The callbacks count into these: each run of the case counts afresh.
  g_actions = 0;
  g_inputs = 0;
  auto* button = new SimpleButton();
  button->SetValue(4);
  button->SetActionCallback(
      [](const float* arguments, Window*, void*) {
        // The first argument is the button's value, so one run brings the sum to 4 and a second
        // would make it 8.
        g_actions += int(arguments[0]);
        return 1;
      },
      nullptr);
  button->SetInputCallback([](const float* arguments, Window*, void*) { return g_inputs = int(arguments[0]); },
                           nullptr);
  manager->GetRoot()->AddChild(button);
  manager->SetFocus(button);
  manager->EnterMenu();
  manager->PostInputEvent(0, kGuiButtonStart, 0);
  manager->Update();
  EXPECT_EQ(g_actions, 4);
  struct Case {
    int flag, code;
    bool taken;
    int input;
  };
  // Up reaches the input callback and is taken. Left reaches it too but is passed on, while a flag
  // of 1 or code 30 does not get there and leaves g_inputs at 0.
  const Case cases[] = {{0, kGuiButtonUp, true, kGuiButtonUp},
                        {0, kGuiButtonLeft, false, kGuiButtonLeft},
                        {1, kGuiButtonUp, false, 0},
                        {0, 30, false, 0}};
  for (const Case& c : cases) {
    g_inputs = 0;
    EXPECT_EQ(button->OnInput(c.flag, c.code, 0), c.taken) << c.code;
    EXPECT_EQ(g_inputs, c.input) << c.code;
  }
  EXPECT_EQ(g_actions, 4);
}

}  // namespace
}  // namespace vv::test
