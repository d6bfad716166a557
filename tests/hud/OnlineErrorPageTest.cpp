// The error page over the race: the answers of a plain and of a critical
// error online and offline, the leave question, nothing without focus, and
// the text box that grows upwards from the middle of the screen.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "InGamePagesFixture.h"
#include "TestFont.h"
#include "hud/InGamePages.h"
#include "hud/OnlineErrorPage.h"
#include "render/FontRegistry.h"

namespace vv::test {
namespace {

class OnlineErrorPageTest : public InGamePagesTest {
 protected:
  void SetUp() override {
    InGamePagesTest::SetUp();
    fonts = FontRegistry::Acquire();
    // Lines 20 units apart.
    fonts->AddLoadedFont("FontMedium", "", MakeTestFont(20).release());
  }
  void TearDown() override {
    game->Race().preRace.Mode = GM_SINGLE_RACE;
    FontRegistry::Release();
    InGamePagesTest::TearDown();
  }
  // The error shown as the flow shows it: the page in front, focused.
  OnlineErrorPage& Show(bool critical, bool online) {
    game->Race().preRace.Mode = online ? GM_ONLINE_MULTIPLAYER : GM_SINGLE_RACE;
    flow.OpenPage(0);
    flow.SetOnlineErrorText(u"The session has ended.", critical);
    flow.OpenPage(kOnlineErrorPage);
    flow.SetActivePageFocus(true);
    auto& page = static_cast<OnlineErrorPage&>(*flow.Page(kOnlineErrorPage));
    PageFrame(page);
    seen.clear();
    sounds.played.clear();
    return page;
  }
  std::vector<int32_t> Posted() const {
    std::vector<int32_t> ids;
    for (const Message& m : seen)
      if (m.id == 2017 || m.id == 3012 || m.id == 3009) ids.push_back(m.id);
    return ids;
  }
  FontRegistry* fonts = nullptr;
};

TEST_F(OnlineErrorPageTest, APlainErrorLeavesOnlineOrResumesOffline) {
  for (const bool online : {true, false}) {
    SCOPED_TRACE(online);
    OnlineErrorPage& page = Show(false, online);
    PageFrame(page, {kButtonSelect});
    EXPECT_TRUE(Posted().empty());
    EXPECT_TRUE(sounds.played.empty());
    EXPECT_FALSE(page.questionOpen);
    PageFrame(page, {kButtonStart});
    EXPECT_EQ(Posted(), std::vector<int32_t>{online ? 2017 : 3012});
    EXPECT_EQ(sounds.played, std::vector<int>{1});
    // Closed at once, without a fade.
    EXPECT_EQ(flow.activePage, 0);
    EXPECT_EQ(flow.closingPage, nullptr);
  }
}

TEST_F(OnlineErrorPageTest, ACriticalErrorResumesAndRestartsOrAsksWhetherToLeave) {
  OnlineErrorPage& page = Show(true, true);
  PageFrame(page, {kButtonStart});
  // The page's two posts, in order (the flow's restart sends its own 3009).
  const std::vector<int32_t> posted = Posted();
  ASSERT_GE(posted.size(), 2u);
  EXPECT_EQ(std::vector<int32_t>(posted.begin(), posted.begin() + 2), (std::vector<int32_t>{3012, 3009}));
  EXPECT_EQ(flow.activePage, 0);

  struct Case {
    bool online;
    std::vector<std::set<int>> presses;
    std::vector<int32_t> posted;
    bool open;
    std::vector<int> sounds;
  };
  const Case cases[] = {
      {true, {{kButtonSelect}}, {}, true, {1}},
      {true, {{kButtonSelect}, {kButtonSelect}}, {}, false, {1, 2}},
      {true, {{kButtonSelect}, {kButtonStart}}, {}, false, {1, 2}},  // START on no
      {true, {{kButtonSelect}, {kButtonUp}, {kButtonStart}}, {2017}, true, {1, 0, 1}},
      {false, {{kButtonSelect}, {kButtonDown}, {kButtonStart}}, {3012}, true, {1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.presses.size() << " presses, online " << c.online);
    OnlineErrorPage& critical = Show(true, c.online);
    for (size_t i = 0; i < c.presses.size(); ++i) {
      PageFrame(critical, c.presses[i]);
      // The question starts on "no".
      if (i == 0) {
        EXPECT_EQ(critical.choice, YesNoPage::kNo);
      }
    }
    EXPECT_EQ(Posted(), c.posted);
    EXPECT_EQ(critical.questionOpen, c.open);
    EXPECT_EQ(sounds.played, c.sounds);
    EXPECT_EQ(flow.activePage, c.posted.empty() ? kOnlineErrorPage : 0);
  }
}

TEST_F(OnlineErrorPageTest, TheQuestionIsDrawnAtOnceBelowTheMiddle) {
  OnlineErrorPage& page = Show(true, true);
  PageFrame(page, {kButtonSelect});
  renderer.Clear();
  page.Draw(0);
  const PageText* question = page.texts.Find(Phrase(714).c_str());
  const PageText* yes = page.texts.Find(Phrase(559).c_str());
  const PageText* no = page.texts.Find(Phrase(560).c_str());
  ASSERT_TRUE(question && yes && no);
  EXPECT_EQ(question->y, 200.0f);  // 240 - 2 lines of 20
  EXPECT_EQ(yes->y, 262.0f);
  EXPECT_EQ(no->y, 288.0f);
  // Fully dark at once: no dialog fade.
  const auto shapes = renderer.Shapes();
  ASSERT_FALSE(shapes.empty());
  EXPECT_EQ(shapes[0].quad[0].color >> 24, 128u);
}

TEST_F(OnlineErrorPageTest, WithoutFocusNothingIsDrawnAndNoButtonRead) {
  OnlineErrorPage& page = Show(true, true);
  page.SetFocus(false);
  renderer.Clear();
  PageFrame(page, {kButtonStart, kButtonSelect});
  EXPECT_TRUE(renderer.Shapes().empty());
  EXPECT_EQ(page.texts.Count(), 0);
  EXPECT_TRUE(Posted().empty());
  EXPECT_FALSE(page.questionOpen);
}

TEST_F(OnlineErrorPageTest, TheTextEndsAtTheMiddleAndGrowsUpwards) {
  OnlineErrorPage& page = *static_cast<OnlineErrorPage*>(flow.Page(kOnlineErrorPage));
  // Three lines of 20 units: 60 units high, from y 180.
  flow.SetOnlineErrorText(u"One\nTwo\nThree", false);
  EXPECT_EQ(page.messageBox.x, 320.0f);
  EXPECT_EQ(page.messageBox.y, 180.0f);
  EXPECT_FALSE(page.critical);
  // A long text is wrapped to the box and starts higher, line by line.
  std::u16string longText;
  for (int i = 0; i < 60; ++i) longText += u"network ";
  flow.SetOnlineErrorText(longText.c_str(), true);
  EXPECT_TRUE(page.critical);
  const std::u16string& wrapped = page.messageBox.GetText();
  const int lines = int(std::count(wrapped.begin(), wrapped.end(), u'\n')) + 1;
  EXPECT_GE(lines, 11);  // 480 units of text at most 370 a line
  EXPECT_EQ(page.messageBox.y, 240.0f - 20.0f * float(lines));
  size_t start = 0;
  for (size_t end = wrapped.find(u'\n'); start < wrapped.size(); end = wrapped.find(u'\n', start)) {
    if (end == std::u16string::npos) end = wrapped.size();
    EXPECT_LE(float(end - start) * 8, OnlineErrorPage::kBoxWidth + 8);  // a trailing blank may stand over
    start = end + 1;
  }
  // The answers stay just below the middle.
  flow.OpenPage(kOnlineErrorPage);
  flow.SetActivePageFocus(true);
  page.Draw(0);
  const std::u16string ok = u"#OK#" + Phrase(1369), back = u"#BACK#" + Phrase(225);
  const PageText* first = page.texts.Find(ok.c_str());
  const PageText* second = page.texts.Find(back.c_str());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->y, 262.0f);
  EXPECT_EQ(second->y, 282.0f);
  EXPECT_TRUE(first->withIcons);
}

TEST_F(OnlineErrorPageTest, TheFlowShowsTheErrorOfItsMessage) {
  Message m;
  m.id = 3016;
  m.SetCategory();
  m.argument = 2171;
  m.data = MessageData::Int(1);
  queue->Send(m);
  ASSERT_EQ(flow.activePage, kOnlineErrorPage);
  auto& page = static_cast<OnlineErrorPage&>(*flow.Page(kOnlineErrorPage));
  EXPECT_TRUE(page.focused);
  EXPECT_TRUE(page.critical);
  std::u16string text = page.messageBox.GetText();
  std::replace(text.begin(), text.end(), u'\n', u' ');
  EXPECT_EQ(text, Phrase(2171));
}

}  // namespace
}  // namespace vv::test
