// The confirmation dialog and the message box: which buttons answer what,
// when the answer is posted, the message box's wrap, and what both draw
// into the recording renderer with the test font (8 units a character).

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../game/QuietGameSound.h"
#include "../ui/GuiTestSupport.h"
#include "TestFont.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "gui/ConfirmationDialog.h"
#include "gui/FrontEndView.h"
#include "gui/MenuButtons.h"
#include "gui/MessageBox.h"

namespace vv::test {
namespace {

constexpr int kConfirm = 8, kBack = 9, kInfo = 3;

class ModalBoxesTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    font = MakeTestFont();
    view.boxFont = font.get();
    view.palette = palette;
    palette[32] = 0x00F0F0F0u;
    palette[34] = 0x00E0E8FFu;
    queue->AddListener(&ModalBoxesTest::Record, Message::CategoryOf(EVENT_MENU_CONFIRMATIONDIALOG_EXIT), this);
    gameSound = &sounds;
  }
  void TearDown() override {
    gameSound = nullptr;
    queue->RemoveListener(&ModalBoxesTest::Record);
    GuiTest::TearDown();
  }
  static void Record(const Message& m, void* user) {
    if (m.id == EVENT_MENU_CONFIRMATIONDIALOG_EXIT) static_cast<ModalBoxesTest*>(user)->answers.push_back(m.argument);
  }
  // The answers posted so far (the queue delivers them).
  std::vector<int> Answers() {
    queue->Process(0);
    return answers;
  }
  // A frame in which the given buttons are down.
  MenuButtons Frame(std::set<int> down) {
    return MenuButtons([down](int action) { return down.count(action) > 0; }, [] { return 1; });
  }
  // The y of every glyph drawn, with how many glyphs share it.
  std::map<float, int> GlyphRows() {
    std::map<float, int> rows;
    for (const auto& e : renderer.Shapes())
      if (e.op == RecordingRenderer::Op::kRect && e.rect.x1 - e.rect.x0 == 8 * GuiDrawing().scaleX) ++rows[e.rect.y0];
    return rows;
  }

  Acquired<MessageQueue> queue;
  MenuSounds sounds;
  std::vector<int> answers;
  std::unique_ptr<Font> font;
  uint32_t palette[256] = {};
  FrontEndView view;
};

TEST_F(ModalBoxesTest, ConfirmationTakesConfirmOverBackAndPostsWhenItsClosingBegins) {
  ConfirmationDialog dialog;
  dialog.Open(u"Sure?");
  MenuButtons both = Frame({kConfirm, kBack});
  dialog.ReadInput(both);
  EXPECT_TRUE(Answers().empty());   // no input while it opens
  dialog.Draw(150, view);
  dialog.Draw(150, view);
  ASSERT_FALSE(dialog.IsAnimating());

  EXPECT_EQ(both.LastActiveController(), -2);
  dialog.ReadInput(both);
  EXPECT_EQ(Answers(), std::vector<int>{1});
  EXPECT_EQ(sounds.played, std::vector<int>{1});
  EXPECT_FALSE(both.IsMenuButtonPressed(kBack));   // one menu button a frame
  EXPECT_EQ(both.LastActiveController(), 2);
  // Posted at once; the dialog stays for its fade-out.
  EXPECT_TRUE(dialog.IsOpen());
  dialog.Draw(100, view);
  EXPECT_TRUE(dialog.IsOpen());
  dialog.Draw(60, view);
  EXPECT_FALSE(dialog.IsOpen());

  dialog.Open(u"Again?");
  dialog.Draw(300, view);
  dialog.Draw(0, view);
  MenuButtons back = Frame({kBack});
  dialog.ReadInput(back);
  EXPECT_EQ(Answers(), (std::vector<int>{1, 0}));
  EXPECT_EQ(sounds.played, (std::vector<int>{1, 2}));
}

// The question offers YES and NO as the in-race ones do: the arrows move
// the highlight, confirm gives the highlighted answer; a question opened
// on NO answers 0 to a plain confirm.
TEST_F(ModalBoxesTest, ConfirmationAnswersTheHighlightedChoice) {
  ConfirmationDialog dialog;
  const auto ask = [&](int first) {
    dialog.Open(u"Quit?", first);
    dialog.Draw(300, view);
    dialog.Draw(0, view);
    ASSERT_FALSE(dialog.IsAnimating());
  };
  ask(0);
  EXPECT_EQ(dialog.Choice(), 0);
  MenuButtons confirm = Frame({kConfirm});
  dialog.ReadInput(confirm);
  EXPECT_EQ(Answers(), std::vector<int>{0});
  dialog.Draw(300, view);

  ask(0);
  MenuButtons left = Frame({12});
  dialog.ReadInput(left);
  EXPECT_EQ(dialog.Choice(), 1);
  MenuButtons yes = Frame({kConfirm});
  dialog.ReadInput(yes);
  EXPECT_EQ(Answers(), (std::vector<int>{0, 1}));
  dialog.Draw(300, view);

  // Both answers are drawn under the question, on a line of their own.
  ask(1);
  EXPECT_EQ(GlyphRows().size(), 2u);
}

TEST_F(ModalBoxesTest, OneMenuActionOfZeroToNineAFrameWhileOthersStayFree) {
  MenuButtons frame = Frame({kConfirm, kInfo, 12});
  EXPECT_TRUE(frame.IsMenuButtonPressed(kInfo));
  EXPECT_FALSE(frame.IsMenuButtonPressed(kConfirm));
  EXPECT_TRUE(frame.IsMenuButtonPressed(12));   // the arrows are not menu actions 0-9
  EXPECT_TRUE(frame.IsMenuButtonPressed(12));
  EXPECT_FALSE(frame.IsMenuButtonPressed(13));
  frame.BeginFrame();
  EXPECT_TRUE(frame.IsMenuButtonPressed(kConfirm));
}

TEST_F(ModalBoxesTest, MessageBoxAnswersOnlyWithTheButtonsOfItsMask) {
  struct Case {
    int mask;
    std::set<int> down;
    std::vector<int> answers;
  };
  const Case cases[] = {
      {kMessageBoxOk | kMessageBoxGarage, {kConfirm}, {1}},
      {kMessageBoxOk | kMessageBoxGarage, {kInfo}, {0}},
      {kMessageBoxOk | kMessageBoxGarage, {kBack}, {}},   // no "no" in the mask
      {kMessageBoxYes | kMessageBoxNo, {kConfirm}, {1}},
      {kMessageBoxYes | kMessageBoxNo, {kBack}, {0}},
      {kMessageBoxNo, {kConfirm}, {}},
      {0, {kConfirm, kBack, kInfo}, {}},
  };
  for (const Case& c : cases) {
    answers.clear();
    MessageBox box;
    box.Open(u"Text", c.mask, font.get());
    box.Draw(200, view);
    ASSERT_FALSE(box.IsAnimating());
    MenuButtons frame = Frame(c.down);
    box.ReadInput(frame);
    EXPECT_EQ(Answers(), c.answers) << c.mask;
    EXPECT_EQ(box.IsClosing(), !c.answers.empty());
    // A button the mask does not read stays free for others this frame.
    if (c.answers.empty() && !c.down.empty()) {
      EXPECT_TRUE(frame.IsMenuButtonPressed(*c.down.begin()));
    }
  }
  answers.clear();
  MessageBox box;
  box.Open(u"Text", kMessageBoxOk, font.get());
  box.Close(false, 1);
  EXPECT_TRUE(Answers().empty());
  box.Draw(16, view);
  EXPECT_FALSE(box.IsOpen());   // gone at once
}

TEST_F(ModalBoxesTest, MessageBoxWrapsAfterTheLineThatPassed440AndNeverInsideAWord) {
  const std::u16string longWord(60, u'w');   // 480 units
  EXPECT_EQ(MessageBox::Wrap(longWord + u" b c", font.get()), longWord + u"\nb c");
  EXPECT_EQ(MessageBox::Wrap(longWord, font.get()), longWord);
  const std::u16string fits(50, u'a');       // 400 units
  EXPECT_EQ(MessageBox::Wrap(fits + u" bbbbbbbbbb c\nd e", font.get()), fits + u" bbbbbbbbbb\nc\nd e");
  // Measured at scale 1, whatever scale the font has.
  font->scaleX = 0.25f;
  EXPECT_EQ(MessageBox::Wrap(longWord + u" b", font.get()), longWord + u"\nb");
  EXPECT_EQ(font->scaleX, 0.25f);
}

TEST_F(ModalBoxesTest, MessageBoxDimsTheScreenAndShowsTheLinesOfItsMask) {
  GuiDrawing().scaleX = GuiDrawing().scaleY = 1;
  MessageBox box;
  box.Open(u"Hi", kMessageBoxOk | kMessageBoxGarage, font.get());
  box.Draw(200, view);
  const auto shapes = renderer.Shapes();
  ASSERT_FALSE(shapes.empty());
  const Rect2D& dim = shapes[0].rect;
  EXPECT_EQ(dim.x1 - dim.x0, 640);
  EXPECT_EQ(dim.y1 - dim.y0, 480);
  EXPECT_EQ(dim.color, 0xB3000000u);   // 178.5 at full alpha
  // The text and two button lines ("NO_TEXT" without a phrase table).
  const auto rows = GlyphRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.begin()->second, 2);
  EXPECT_EQ(std::next(rows.begin())->second, 7);
  EXPECT_EQ(rows.rbegin()->second, 7);
  EXPECT_EQ(font->alignment, 0u);   // the style is put back

  renderer.Clear();
  box.Open(u"Hi", kMessageBoxOk, font.get());
  box.Draw(100, view);   // half way in
  EXPECT_EQ(renderer.Shapes().at(0).rect.color, 0x59000000u);
}

TEST_F(ModalBoxesTest, ConfirmationBandRunsFrom343To387AtTheScreenScale) {
  SetGuiScreenSize(1280, 960);
  ConfirmationDialog dialog;
  dialog.Open(u"Sure?");
  dialog.Draw(300, view);
  const auto shapes = renderer.Shapes();
  ASSERT_FALSE(shapes.empty());
  const Rect2D& band = shapes[0].rect;
  EXPECT_EQ(band.y0, 686);
  EXPECT_EQ(band.y1, 774);
  EXPECT_EQ(band.x1, 1280);
  EXPECT_EQ(band.color, 0x80000000u);
  // The text in palette colour 32, centred on x = 320 at the scale, the
  // answers on the line below it.
  const auto rows = GlyphRows();
  ASSERT_EQ(rows.size(), 2u);
  float left = 1e9f;
  uint32_t colour = 0;
  for (const auto& e : shapes)
    if (e.op == RecordingRenderer::Op::kRect && e.rect.y0 == rows.begin()->first && e.rect.x0 < left) {
      left = e.rect.x0;
      colour = e.rect.color;
    }
  EXPECT_EQ(left, 640 - 5 * 16 / 2);
  EXPECT_EQ(colour, 0xFFF0F0F0u);
}

}  // namespace
}  // namespace vv::test
