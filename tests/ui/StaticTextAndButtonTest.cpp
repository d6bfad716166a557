// StaticText's wrapping and measuring, and Button's images, colours,
// activation and copies, driven from scripts.

#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "TestFont.h"
#include "ui/Button.h"
#include "ui/Frame.h"
#include "ui/StaticText.h"
#include "ui/WindowClass.h"

namespace vv::test {
namespace {

// A frame that is a group and, as a button group does, tells its script
// when a child was activated.
struct GroupFrame : Frame {
  bool IsGroup() const override { return true; }
  void OnChildAction(Window*) override {
    WindowManager* manager = WindowManager::Current();
    GuiEvent* event = manager->NewEvent(kGuiScriptEvent);
    event->text = "onChildAction";
    manager->PostEvent(event, this, nullptr);
  }
};

class StaticTextAndButtonTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    font_ = MakeTestFont();
    manager->NewFontResource("TestFont", font_.get());
    RegisterWindowClass<GroupFrame>(L, "Group");
  }
  void TearDown() override {
    GuiTest::TearDown();
    font_.reset();
  }
  template <class T>
  T* Global(const char* name) {
    lua_getglobal(L, name);
    auto* w = static_cast<T*>(CheckWindow(L, -1));
    lua_pop(L, 1);
    return w;
  }
  std::unique_ptr<Font> font_;
};

TEST_F(StaticTextAndButtonTest, WordWrapBreaksLinesToTheWidth) {
  struct Case {
    std::u16string title;
    std::u16string wrapped;
  };
  // The test font is eight units a character; the window is 40 wide.
  const Case cases[] = {
      {u"", u""},
      {u"abcdefghijkl", u"abcde\nfghij\nkl"},   // a long word breaks where it stops fitting
      {u"ab cd ef", u"ab cd\nef"},
      {u"ab cdef ghijk", u"ab\ncdef\nghijk"},
      {u"ab\ncd ef gh", u"ab\ncd ef\ngh"},       // a newline starts a line
      {u" abcdef", u" abcde\nf"},                // the first position is never a break
  };
  Run("t = StaticText({Name = 'T', Font = 'TestFont', Size = {40, 20}})");
  StaticText* t = Global<StaticText>("t");
  ASSERT_NE(t->FontResource(), nullptr);
  for (const Case& c : cases) {
    t->SetTitle(c.title);
    Run("t:WordWrap()");
    EXPECT_EQ(t->Title(), c.wrapped) << std::string(c.title.begin(), c.title.end());
  }
  t->SetTitle(u"abc");
  EXPECT_EQ(Number("t:GetTitleWidth()"), 24);
  Run("n = StaticText({Name = 'N', Font = 'None', Align = true}); n:SetText('a b c d e f g h')");
  EXPECT_EQ(Number("n:GetTitleWidth()"), 0);   // without a font
  Run("n:WordWrap()");
  EXPECT_EQ(Global<StaticText>("n")->Alignment(), 1);
}

TEST_F(StaticTextAndButtonTest, StaticTextPlacesEachLineByItsAlignmentAndTakesEscapesAndTheLineAdjust) {
  Run("t = StaticText({Name = 'T', Font = 'TestFont', Align = 1, Size = {40, 20}})");
  StaticText* t = Global<StaticText>("t");
  t->SetPosition(100, 10);
  t->SetTextLineAdjust(4);
  t->SetTitle(u"ab\n#12abcd");
  GuiDrawing().scaleX = GuiDrawing().scaleY = 2;
  t->Draw(t->Layer());
  std::vector<Rect2D> glyphs;
  for (const auto& e : renderer.Shapes())
    if (e.op == RecordingRenderer::Op::kRect) glyphs.push_back(e.rect);
  ASSERT_EQ(glyphs.size(), 6u);   // the escape draws nothing
  EXPECT_EQ(glyphs[0].x0, 200 - 16);   // each line centred on its own width
  EXPECT_EQ(glyphs[2].x0, 200 - 32);
  EXPECT_EQ(glyphs[2].y0 - glyphs[0].y0, 2 * (16 + 4));
  EXPECT_EQ(font_->alignment, 0u);
  EXPECT_EQ(font_->scaleX, 1);
}

TEST_F(StaticTextAndButtonTest, ButtonImagesComeByKindAndColoursBySelectionInAGroup) {
  Run("b = Button({Name = 'B', Font = 'TestFont', Size = {40, 20}, Title = 'x\\0'})"
      "; both = wm.NewResource(BITMAP, 'both', 'b.tga'); off = wm.NewResource(BITMAP_ACTIVE, 'off', 'o.tga', "
      "BITMAP_INACTIVE); b:AttachResource(both)");
  Button* b = Global<Button>("b");
  EXPECT_EQ(b->Active(), manager->FindResource("both"));
  EXPECT_EQ(b->Inactive(), manager->FindResource("both"));
  Run("b:AttachResource(off)");
  EXPECT_EQ(b->Active(), manager->FindResource("both"));
  EXPECT_EQ(b->Inactive(), manager->FindResource("off"));
  Run("b:FreeResource(both); b:FreeResource(off)");
  EXPECT_EQ(b->Active(), nullptr);

  Run("g = Group({Name = 'G'}); g:AddChild(b)");
  manager->GetRoot()->AddChild(Global<Window>("g"));
  uint32_t drawn[2];
  for (int selected = 0; selected < 2; ++selected) {
    if (selected) b->Select();
    renderer.Clear();
    b->Draw(b->Layer());
    ASSERT_FALSE(renderer.Shapes().empty());
    drawn[selected] = renderer.Shapes()[0].op == RecordingRenderer::Op::kQuad ? renderer.Shapes()[0].quad[0].color
                                                                                : renderer.Shapes()[0].rect.color;
  }
  EXPECT_EQ(drawn[0], 0xFF808080u);
  EXPECT_EQ(drawn[1], 0xFFFFFFFFu);
  EXPECT_EQ(b->Color(), 0xFFFFFFFFu);   // the window's own colour is back
  Run("b:SetActiveColor({1, 2, 3.9, 4})");
  EXPECT_EQ(*b->ActiveColor(), 0x04010203u);
  EXPECT_TRUE(True("b:GetInactiveColor() ~= nil"));
}

// A filled button paints its bar in the state colour and its title in the
// window's own colour: in the state colour the title would not show.
TEST_F(StaticTextAndButtonTest, AFilledButtonsTitleKeepsTheWindowsColourOverTheStateColour) {
  Run("b = Button({Name = 'B', Font = 'TestFont', Size = {40, 20}, Title = 'x\\0', DrawBackgroundColor = 1,"
      " Color = {16, 20, 36, 255}})");
  Button* b = Global<Button>("b");
  b->Select();
  b->Draw(b->Layer());
  std::vector<uint32_t> colors;
  for (const auto& e : renderer.Shapes())
    colors.push_back(e.op == RecordingRenderer::Op::kQuad ? e.quad[0].color : e.rect.color);
  ASSERT_EQ(colors.size(), 2u);   // the bar, then the one glyph
  EXPECT_EQ(colors[0], 0xFFFFFFFFu);
  EXPECT_EQ(colors[1], 0xFF101424u);
}

TEST_F(StaticTextAndButtonTest, ActivationGoesToTheParentOrTheButtonsOwnAction) {
  Run("g = Group({Name = 'G'}); b = Button({Name = 'B'}); g:AddChild(b); calls = ''"
      "; b.onAction = function() calls = calls .. 'b' end"
      "; g.onChildAction = function() calls = calls .. 'g' end");
  manager->EnterMenu();
  Button* b = Global<Button>("b");
  b->Activate();
  manager->Update();
  Run("b:CallParentOnAction(1)");
  b->Activate();
  manager->Update();
  EXPECT_TRUE(True("calls == 'bg'"));
}

TEST_F(StaticTextAndButtonTest, CloneCopiesImagesSizeAndTheWindowsSettings) {
  Run("p = Frame({Name = 'P'}); b = Button({Name = 'B', Font = 'TestFont', Size = {50, 12}}); p:AddChild(b)"
      "; b:SetLayer(4); b:ShowBorders(1); c = b:Clone({Name = 'C'})");
  Button* c = Global<Button>("c");
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(std::string(c->Name()).substr(0, 2).c_str(), "C#");
  EXPECT_EQ(c->FontResource(), manager->FindResource("TestFont"));
  EXPECT_EQ(c->GetSize().x, 50);
  EXPECT_EQ(c->Layer(), 4);
  EXPECT_TRUE(c->HasStyleFlag(kStyleShowBorders | kStyleSound));
  EXPECT_TRUE(True("c:GetParent() == p and p:Clone() == nil"));
}

}  // namespace
}  // namespace vv::test
