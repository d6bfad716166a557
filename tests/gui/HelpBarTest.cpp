// The help bar: when new entries wait, swap in or change nothing, which
// entries count, and where the row ends, with the test font (8 units a
// character; "NO_TEXT" stands for every phrase without a phrase table).

#include <memory>
#include <vector>

#include "../ui/GuiTestSupport.h"
#include "TestFont.h"
#include "gui/HelpBar.h"

namespace vv::test {
namespace {

class HelpBarTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    font = MakeTestFont();
  }
  // Runs frames until the fades and the swap are over.
  void Settle() {
    for (int i = 0; i < 20; ++i) bar.Draw(50, font.get());
  }
  float RightmostGlyphEnd() {
    float right = 0;
    for (const auto& e : renderer.Shapes())
      if (e.op == RecordingRenderer::Op::kRect) right = std::max(right, e.rect.x1);
    return right;
  }

  HelpBar bar;
  std::unique_ptr<Font> font;
};

TEST_F(HelpBarTest, FirstEntriesAreTakenAtOnceAndShowWithTheNextSwitch) {
  const HelpEntry first[3] = {{-1, 10}, {-1, 0}, {-1, 11}};
  bar.SetHelpEntries(first, true, font.get());
  EXPECT_FALSE(bar.Pending());
  EXPECT_FALSE(bar.Fading());
  EXPECT_EQ(bar.CurrentCount(), 2);    // the unused middle entry is not counted
  // Two "NO_TEXT"s of 56 units, and the gap between them.
  EXPECT_EQ(bar.CurrentWidth(), 56 + 16 + 56);
  EXPECT_EQ(bar.Extent(), 128 + 52);
  bar.Draw(16, font.get());
  EXPECT_FALSE(bar.Visible());
  bar.SwitchHelpBar(false);
  Settle();
  EXPECT_TRUE(bar.Visible());
  EXPECT_EQ(bar.Position(), 180);

  renderer.Clear();
  bar.Draw(16, font.get());
  EXPECT_EQ(renderer.Shapes().size(), 14u);   // the middle entry draws nothing
  EXPECT_EQ(RightmostGlyphEnd(), 588);
}

TEST_F(HelpBarTest, DeferredEntriesWaitForTheFadeOutUnlessTheVisiblePhrasesAreTheSame) {
  GuiDrawing().scaleX = GuiDrawing().scaleY = 2;
  const HelpEntry first[3] = {{-1, 10}, {-1, 11}, {-1, 12}};
  bar.SetHelpEntries(first, true, font.get());
  bar.SwitchHelpBar(false);
  Settle();
  ASSERT_TRUE(bar.Visible());

  // The same phrases, other icons: nothing changes.
  const HelpEntry sameWords[3] = {{16, 10}, {17, 11}, {18, 12}};
  bar.SetHelpEntries(sameWords, true, font.get());
  EXPECT_FALSE(bar.Pending());
  EXPECT_FALSE(bar.Fading());
  EXPECT_EQ(bar.Current(0).icon, -1);

  const HelpEntry next[3] = {{-1, 20}, {-1, 0}, {-1, 0}};
  bar.SetHelpEntries(next, true, font.get());
  EXPECT_TRUE(bar.Pending());
  EXPECT_TRUE(bar.FadingOut());
  EXPECT_EQ(bar.Current(0).phrase, 10);
  bar.Draw(100, font.get());
  EXPECT_TRUE(bar.Visible());   // half way out
  bar.Draw(150, font.get());
  EXPECT_FALSE(bar.Visible());
  EXPECT_FALSE(bar.Pending());
  EXPECT_EQ(bar.Current(0).phrase, 20);
  EXPECT_EQ(bar.CurrentCount(), 1);
  Settle();
  ASSERT_TRUE(bar.Visible());
  renderer.Clear();
  bar.Draw(16, font.get());
  EXPECT_EQ(RightmostGlyphEnd(), 588 * 2);
}

}  // namespace
}  // namespace vv::test
