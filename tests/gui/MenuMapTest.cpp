// The menu map: its section layout, where windows land at a zoom and map
// position, the eased moves and zooms with their triggers, the flashes of
// a group fading in, and the script object's checks.

#include <memory>
#include <string>
#include <vector>

#include "../ui/GuiTestSupport.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "gui/MenuMap.h"

namespace vv::test {
namespace {

// Drives a menu map through the same script calls a menu makes and checks the C++ side afterwards.
// Each test builds its windows in Lua, hands elapsed milliseconds to Draw, and then reads the
// map's state or what the recording renderer was given. The map posts its triggers to the
// fixture's own queue, where they wait until Triggers processes it and OnMessage turns them into
// "argument/reference" strings. SetUp needs the base fixture's Lua state before the map exists,
// and TearDown destroys the map before the base goes.
class MenuMapTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    map = std::make_unique<MenuMap>(L, &queue);
    queue.AddListener(&OnMessage, Message::CategoryOf(EVENT_MENU_TRIGGER_REF), this);
    Image("pic", 64, 32);
    Run("pic = wm.GetResource('pic')");
  }
  void TearDown() override {
    map.reset();
    GuiTest::TearDown();
  }
  static void OnMessage(const Message& message, void* user) {
    auto* self = static_cast<MenuMapTest*>(user);
    // The listener is registered for a whole category, so other ids of that category can arrive
    // here and have to be dropped.
    if (message.id == EVENT_MENU_TRIGGER_REF)
      self->triggers.push_back(std::to_string(message.argument) + "/" + std::to_string(message.data.AsInt()));
  }
  // The triggers posted since the last call.
  std::vector<std::string> Triggers() {
    queue.Process(0);
    std::vector<std::string> posted;
    // The swap empties the member, so a later call returns just what was posted in between.
    posted.swap(triggers);
    return posted;
  }
  // The key must belong to a window still in the map: FindWindow gives null for a removed one, and
  // the result is dereferenced unchecked.
  Window* WindowOfKey(int key) { return MenuMap::WindowOf(*map->FindWindow(key)); }

  // Declared before the map, which holds its address, so that the queue is destroyed after it.
  MessageQueue queue;
  std::unique_ptr<MenuMap> map;
  std::vector<std::string> triggers;
};

TEST_F(MenuMapTest, SectionsStackByRowsAndFollowEachOtherInARow) {
  Run("MenuMap:AddBackground(1, 1, {100, 50}, pic, {0, 0, 1, 1})\n"
      "MenuMap:AddBackground(2, 1, {200, 60}, pic, {0, 0, 1, 1})\n"
      "MenuMap:AddBackground(1, 2, {110, 40}, pic, {0, 0, 1, 1})\n"
      "MenuMap:AddBackground(3, 2, {120, 45}, pic, {0, 0, 1, 1})\n"
      "MenuMap:AddBackground(2, 3, {130, 30}, pic, {0, 0, 1, 1})");
  // Scripts count columns and rows from 1, GetSection from 0. An empty cell takes no width: column
  // 3 of row 2 starts at 110, right after column 1. Row 3 starts at 50 + 40 = 90, the heights of
  // the column 1 sections, although taller ones stand beside them.
  const struct {
    int column, row;
    float x, y;
  } sections[] = {{0, 0, 0, 0}, {1, 0, 100, 0}, {0, 1, 0, 50}, {2, 1, 110, 50}, {1, 2, 0, 90}};
  for (const auto& s : sections) {
    EXPECT_EQ(map->GetSection(s.column, s.row).position.x, s.x) << s.column << "," << s.row;
    EXPECT_EQ(map->GetSection(s.column, s.row).position.y, s.y) << s.column << "," << s.row;
  }
  // A window takes its section's position; one on a cell without a
  // section takes (0, 0).
  Run("a = MenuMap:AddWindow({5, 6}, {10, 10}, pic, 1, 3, 2)\n"
      "b = MenuMap:AddWindow({5, 6}, {10, 10}, pic, 1, 42, 6, 4)");
  // Column 3, row 2 lies at (110, 50), so the offset {5, 6} ends at (115, 56). Keys are given from
  // 0 in the order of the AddWindow calls.
  EXPECT_EQ(map->FindWindow(0)->mapPosition.x, 115);
  EXPECT_EQ(map->FindWindow(0)->mapPosition.y, 56);
  EXPECT_EQ(map->FindWindow(0)->value, -1);
  EXPECT_EQ(map->FindWindow(1)->mapPosition.x, 5);
  EXPECT_EQ(map->FindWindow(1)->value, 42);
  EXPECT_EQ(WindowOfKey(1)->MenuExempt(), 1);
  EXPECT_FALSE(WindowOfKey(1)->HasStyleFlag(kStyleIgnoreGlobalAlpha));
  Run("MenuMap:SetWindowPosition(a, {1, 2}, {2, 1})\n"
      "ax, ay = MenuMap:GetWindowPosition(a)\n"
      "nx, ny = MenuMap:GetWindowPosition(99)");
  EXPECT_EQ(map->FindWindow(0)->mapPosition.x, 101);
  // The script gets back the offset within the section, 1 + 2, and not the map position 101 that
  // includes the section's 100.
  EXPECT_EQ(Number("ax + ay"), 3);
  EXPECT_TRUE(True("nx == nil and ny == nil"));

  for (const char* bad : {"MenuMap:AddBackground(7, 1, {1, 1}, pic, {})", "MenuMap:AddBackground(1, 0, {1, 1}, pic, {})",
                          "MenuMap:AddWindow({0, 0}, {1, 1}, pic, 1, 1, 5)",
                          "MenuMap:SetWindowPosition(a, {0, 0}, {0, 1})"}) {
    // "MenuMap:" is 8 characters long, so the substring up to the bracket is the method's name,
    // which the error has to mention.
    const std::string message = Error(bad);
    EXPECT_NE(message.find(std::string(bad).substr(8, std::string(bad).find('(') - 8)), std::string::npos) << message;
  }
}

TEST_F(MenuMapTest, WindowsAreDrawnWhereTheMapPositionPutsThemOrNotAtAll) {
  Run("near = MenuMap:AddWindow({100, 20}, {40, 30}, pic, 1, 1, 1)\n"
      "far = MenuMap:AddWindow({750, 20}, {40, 30}, pic, 1, 1, 1)\n"
      "MenuMap:SetMapPosition(100, 0, false)");
  EXPECT_TRUE(Triggers().empty());
  map->Enable();
  map->UpdateMove();
  map->Draw(16);
  // The map position is subtracted: 100 - 100 = 0. The false argument makes the move immediate, as
  // 16 ms would not finish an eased one.
  EXPECT_EQ(WindowOfKey(0)->GetPosition().x, 0);
  EXPECT_EQ(WindowOfKey(0)->GetPosition().y, 20);
  EXPECT_FALSE(map->FindWindow(0)->offScreen);
  EXPECT_TRUE(map->FindWindow(1)->offScreen);
  ASSERT_EQ(renderer.Rects().size(), 1u);
  EXPECT_EQ(renderer.Rects()[0].x0, 0);
  EXPECT_EQ(renderer.Rects()[0].x1, 40);

  // Zoom 2 halves the sizes and the positions.
  Run("MenuMap:SetMapZoom(2, 0)");
  map->Draw(16);
  EXPECT_EQ(WindowOfKey(0)->GetPosition().x, 25);
  EXPECT_EQ(WindowOfKey(0)->GetSize().x, 20);
}

TEST_F(MenuMapTest, MovesAndZoomsAreEasedAndReportTheirEndsWhileAMenuIsSet) {
  Run("MenuMap:SetMapPosition({200, 100})");
  EXPECT_TRUE(Triggers().empty());   // no menu reference
  map->Draw(150);
  map->UpdateMove();
  // Half the time, three quarters of the way.
  EXPECT_NEAR(map->MapPosition().x, 150, 0.01);
  map->Draw(200);
  map->UpdateMove();
  EXPECT_EQ(map->MapPosition().x, 200);
  EXPECT_EQ(map->MapPosition().y, 100);
  EXPECT_TRUE(Triggers().empty());

  Run("menu = {}; MenuMap:SetMenu(menu)");
  const int reference = map->MenuReference();
  ASSERT_NE(reference, MenuMap::kNoMenu);
  const std::string ref = "/" + std::to_string(reference);
  Run("MenuMap:SetMapPosition(0, 0, true)");
  // Arguments 0 and 1 mark the start and end of a move, 2 and 3 those of a zoom. The start is
  // posted by the call itself, before any frame.
  EXPECT_EQ(Triggers(), (std::vector<std::string>{"0" + ref}));
  for (int i = 0; i < 4; ++i) {
    map->Draw(100);
    map->UpdateMove();
  }
  EXPECT_EQ(map->MapPosition().x, 0);
  // Four frames make 400 ms, past the end of the move, and still the end is reported once.
  EXPECT_EQ(Triggers(), (std::vector<std::string>{"1" + ref}));

  Run("MenuMap:SetMapZoom(2)");
  EXPECT_EQ(Triggers(), (std::vector<std::string>{"2" + ref}));
  map->Draw(500);
  // Same curve over one second: 1 + 0.75 * (2 - 1) = 1.75 at the half. The next 600 ms overshoot
  // the end, and the zoom stops at exactly 2.
  EXPECT_NEAR(map->Zoom(), 1.75f, 1e-4);
  EXPECT_TRUE(Triggers().empty());
  map->Draw(600);
  EXPECT_EQ(map->Zoom(), 2.0f);
  EXPECT_EQ(Triggers(), (std::vector<std::string>{"3" + ref}));
  // Reset lets the reference go: no more triggers.
  Run("MenuMap:Reset(); MenuMap:SetMapZoom(3)");
  EXPECT_TRUE(Triggers().empty());
  EXPECT_EQ(map->Zoom(), 1.0f);
  EXPECT_NE(Error("MenuMap:SetMapZoom(0)").find("SetMapZoom"), std::string::npos);
}

TEST_F(MenuMapTest, AGroupFadesInOneWindowAfterAnotherEachFlashingWhiteFirst) {
  Run("for i = 1, 3 do MenuMap:AddWindow({i * 50, 0}, {40, 30}, pic, 7, 1, 1) end\n"
      "other = MenuMap:AddWindow({0, 100}, {40, 30}, pic, 8, 1, 1)\n"
      "MenuMap:SetWindowGroupVisible(7, 0)\n"
      "MenuMap:FadeWindowGroup(7, 0, 0, 0.3, 0.2)");
  // Each window starts 0.2 s after the one before, the last argument of FadeWindowGroup. All are
  // marked visible at once, but one whose start lies ahead is not drawn yet.
  const float starts[3] = {0, 0.2f, 0.4f};
  for (int key = 0; key < 3; ++key) {
    EXPECT_FLOAT_EQ(map->FindWindow(key)->fadeStart, starts[key]);
    EXPECT_TRUE(map->FindWindow(key)->visible);
  }
  // What each frame draws: 'w' a window, 'f' a flash, in order.
  auto frame = [&](int ms) {
    renderer.Clear();
    map->Draw(ms);
    std::string drawn;
    // A flash is recognised by the manager's blank material; any other material counts as a
    // window.
    for (const auto& e : renderer.entries)
      if (e.op == RecordingRenderer::Op::kMaterial) drawn += e.material == &manager->BlankMaterial() ? 'f' : 'w';
    return drawn;
  };
  // The arguments are frame lengths, so these frames fall at 50, 150, 250, 650 and 1050 ms. At 650
  // the third window, started at 400, is 250 ms into its 300 and still has its flash, while the
  // first two are done.
  EXPECT_EQ(frame(50), "fw");      // the first flashes alone; the other group's window
  EXPECT_EQ(frame(100), "wfw");    // the first is drawn under its fading flash
  EXPECT_EQ(frame(100), "wffw");   // the second flashes
  EXPECT_EQ(frame(400), "wwwfw");  // the third fades its flash
  EXPECT_EQ(frame(400), "wwww");
  for (int key = 0; key < 3; ++key) EXPECT_FALSE(map->FindWindow(key)->fading);
}

TEST_F(MenuMapTest, TheSelectorPulsesOverTheSelectedWindow) {
  Image("ring", 60, 50);
  Run("k = MenuMap:AddWindow({100, 100}, {40, 30}, pic, 1, 1, 1)\n"
      "MenuMap:SetSelectorResource(wm.GetResource('ring'))\n"
      "MenuMap:SetSelectedWindow(k); MenuMap:DrawSelector(true)");
  // The pulse starts at half, is full after 0.3 s and clear after 0.9 s.
  const struct {
    int ms;
    uint32_t alpha;
  } pulse[] = {{0, 128}, {300, 255}, {600, 0}, {600, 255}};
  for (const auto& p : pulse) {
    renderer.Clear();
    map->Draw(p.ms);
    ASSERT_EQ(renderer.Rects().size(), 2u);
    // The selector is drawn after the window, hence the second rectangle; the top byte of its
    // colour is the alpha.
    EXPECT_NEAR(double(renderer.Rects()[1].color >> 24), double(p.alpha), 1.0) << p.ms;
  }
  Window* selector = map->Selector();
  ASSERT_NE(selector, nullptr);
  // It keeps its picture's own size and is centred on the window: 100 + (40 - 60) / 2 = 90.
  EXPECT_EQ(selector->GetPosition().x, 100 + (40 - 60) / 2);
  EXPECT_EQ(selector->GetSize().y, 50);
  Run("MenuMap:DrawSelector(nil)");
  renderer.Clear();
  map->Draw(0);
  EXPECT_EQ(renderer.Rects().size(), 1u);
}

TEST_F(MenuMapTest, TheScriptObjectChecksItsSelfKeepsFieldsAndOutlivesNothing) {
  // Called with a dot, the method gets a plain table as its self and must refuse it.
  EXPECT_NE(Error("MenuMap.Enable({})").find("MenuMap"), std::string::npos);
  Run("MenuMap.pages = 3; MenuMap:Enable()");
  EXPECT_TRUE(map->Enabled());
  EXPECT_EQ(Number("MenuMap.pages"), 3);
  Run("key = MenuMap:AddWindow({0, 0}, {1, 1}, nil, 1, 1, 1); kept = MenuMap");
  const uint32_t handle = map->FindWindow(0)->window;
  Run("MenuMap:RemoveWindow(key)");
  EXPECT_EQ(manager->FindWindowByHandle(handle), nullptr);
  EXPECT_EQ(map->FindWindow(0), nullptr);
  Run("MenuMap:AddWindow({0, 0}, {1, 1}, nil, 1, 1, 1)");
  // Keys are not reused: after key 0 is removed the next window gets 1. The handles are copied now
  // because the map's entries die with it.
  const uint32_t window = map->FindWindow(1)->window, selector = map->Selector()->Handle();
  map.reset();
  EXPECT_TRUE(True("MenuMap == nil"));
  // A script may still hold the object after the map is gone; its calls then do nothing and return
  // nil.
  Run("kept:Enable(); kept:SetMapPosition(1, 2); x = kept:GetMapPosition()");
  EXPECT_TRUE(True("x == nil"));
  // The selector and the window went with the map.
  EXPECT_EQ(manager->FindWindowByHandle(window), nullptr);
  EXPECT_EQ(manager->FindWindowByHandle(selector), nullptr);
}

TEST_F(MenuMapTest, WindowsTheManagerRemovedFirstAreGone) {
  Run("MenuMap:AddWindow({0, 0}, {40, 30}, pic, 1, 1, 1)");
  map->Enable();
  // The map keeps window handles, not pointers, so Draw, Reset and the destructor must all cope
  // with handles that no longer find a window.
  WindowManager::Release();   // its teardown deletes the map's windows
  manager = nullptr;
  map->Draw(16);
  map->Reset();
  map.reset();
  // The base fixture's TearDown still follows, so a manager is put back for it.
  manager = WindowManager::Acquire();
  manager->Init(L);
}

}  // namespace
}  // namespace vv::test
