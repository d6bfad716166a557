// The mouse through the window manager: the hover test at the pointer, a
// click delivered to the topmost window under it that takes pointer events,
// and the hover and click sounds the manager plays by default.

#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "ui/Button.h"
#include "ui/MenuSound.h"

namespace vv::test {
namespace {

std::vector<int> g_sounds;

class WindowManagerPointerTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    g_sounds.clear();
    SetMenuSoundPlayer([](int sound) { g_sounds.push_back(sound); });
    manager->EnterMenu();
  }
  void TearDown() override {
    SetMenuSoundPlayer(nullptr);
    GuiTest::TearDown();
  }
};

TEST_F(WindowManagerPointerTest, AClickGoesToTheTopmostButtonUnderThePointerWithItsSounds) {
  // A frame (no pointer events) holds two overlapping buttons; the second
  // is drawn over the first, and a third on a higher layer lies over both
  // at the right.
  Run("calls = ''; f = Frame({Name = 'F', Position = {100, 100}, Size = {300, 100}})"
      "; a = Button({Name = 'A', Parent = 'F', Position = {0, 0}, Size = {100, 40}})"
      "; b = Button({Name = 'B', Parent = 'F', Position = {50, 0}, Size = {100, 40}})"
      "; c = Button({Name = 'C', Parent = 'F', Position = {120, 0}, Size = {100, 40}, Layer = 5})"
      "; a.onAction = function() calls = calls .. 'a' end"
      "; b.onAction = function() calls = calls .. 'b' end"
      "; c.onAction = function() calls = calls .. 'c' end");
  manager->GetRoot()->AddChild(manager->FindWindowByName("F"));
  struct Case {
    float x, y;
    const char* target;  // null: nothing takes the click
    const char* calls;
  };
  const Case cases[] = {
      {110, 120, "A", "a"},     // only A
      {160, 120, "B", "b"},     // A and B: B is drawn later
      {230, 120, "C", "c"},     // B and C: C's layer is higher
      {300, 170, nullptr, ""},  // the frame alone takes no pointer events
      {20, 20, nullptr, ""},    // the root alone
  };
  for (const Case& c : cases) {
    Run("calls = ''");
    Window* target = manager->ClickAt({c.x, c.y});
    EXPECT_EQ(target ? std::string(target->Name(), 1) : std::string("none"), c.target ? c.target : "none")
        << c.x << "," << c.y;
    manager->Update();
    EXPECT_TRUE(True(std::string("calls == '") + c.calls + "'")) << c.x << "," << c.y;
  }
  // Entering a button plays Move once; each click on one plays Select.
  g_sounds.clear();
  manager->UpdatePointer({5, 5});
  manager->UpdatePointer({110, 120});
  manager->UpdatePointer({111, 121});
  EXPECT_EQ(g_sounds, (std::vector<int>{kGuiSoundMove}));
  manager->ClickAt({111, 121});
  manager->Update();
  EXPECT_EQ(g_sounds, (std::vector<int>{kGuiSoundMove, kGuiSoundSelect}));
  EXPECT_TRUE(True("calls == 'a'"));
}

TEST_F(WindowManagerPointerTest, HiddenWindowsAndThoseOutsideTheExclusiveOneTakeNoClick) {
  Run("calls = ''; a = Button({Name = 'A', Position = {0, 0}, Size = {100, 40}})"
      "; d = Frame({Name = 'D', Position = {200, 200}, Size = {200, 100}})"
      "; b = Button({Name = 'B', Parent = 'D', Position = {0, 0}, Size = {100, 40}})"
      "; a.onAction = function() calls = calls .. 'a' end"
      "; b.onAction = function() calls = calls .. 'b' end");
  Window* a = manager->FindWindowByName("A");
  Window* d = manager->FindWindowByName("D");
  manager->GetRoot()->AddChild(a);
  manager->GetRoot()->AddChild(d);
  a->Hide();
  EXPECT_EQ(manager->ClickAt({10, 10}), nullptr);
  a->Show();
  manager->SetExclusive(d);
  EXPECT_EQ(manager->ClickAt({10, 10}), nullptr);
  EXPECT_EQ(manager->ClickAt({210, 210}), manager->FindWindowByName("B"));
  manager->Update();
  EXPECT_TRUE(True("calls == 'b'"));
}

}  // namespace
}  // namespace vv::test
