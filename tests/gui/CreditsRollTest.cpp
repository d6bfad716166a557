// The credits headless: the text's split, the page search (which must end
// on any text), and whole rolls on a test clock: the first page stepped
// over, the scroll page and the final fade, the shortest page time, Enter,
// and the black screen without a video.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/KeyboardController.h"
#include "core/Timer.h"
#include "gui/CreditsRoll.h"
#include "platform/VirtualKeys.h"

namespace vv::test {
namespace {

std::vector<uint8_t> Utf16(const std::u16string& text, bool mark) {
  std::vector<uint8_t> bytes;
  if (mark) bytes = {0xFF, 0xFE};
  for (char16_t c : text) bytes.insert(bytes.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
  return bytes;
}

TEST(CreditsText, SplitsAtLineFeedsWithinItsBytes) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::vector<std::u16string> lines;
  };
  std::vector<uint8_t> odd = Utf16(u"ab", true);
  odd.push_back('c');
  const Case cases[] = {
      {Utf16(u"one\r\ntwo\n\nthree", true), {u"one", u"two", u"", u"three"}},
      // Without a mark nothing is skipped.
      {Utf16(u"xy", false), {u"xy"}},
      // An odd last byte is no character.
      {odd, {u"ab"}},
      {{}, {u""}},
      {{0xFF, 0xFE}, {u""}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCreditsText(c.bytes.data(), c.bytes.size()), c.lines);
}

TEST(CreditsText, ThePageSearchGoesOnceRound) {
  const std::vector<std::u16string> pages = {u"\\0A", u"a", u"", u"", u"\\1B", u"b", u""};
  EXPECT_EQ(FindNextCreditsPage(pages, 0), 4);   // a first line that is not empty is stepped over
  EXPECT_EQ(FindNextCreditsPage(pages, 3), 4);
  EXPECT_EQ(FindNextCreditsPage(pages, 5), 0);   // round to the start
  EXPECT_EQ(FindNextCreditsPage({u"a", u"b"}, 0), -1);
  EXPECT_EQ(FindNextCreditsPage({u"", u""}, 0), -1);
  EXPECT_EQ(FindNextCreditsPage({}, 0), -1);
}

// A clock in milliseconds that moves 20 ms at each read.
uint64_t g_now = 0;
uint64_t ReadClock() { return g_now += 20; }
const TimerClock kClock = {0, &ReadClock};

class CreditsRollTest : public testing::Test {
 protected:
  void SetUp() override {
    SetTimerClock(&kClock);
    saved_ = CreditsRoll::Settings();
    CreditsRoll::Settings() = CreditsSettings();
    KeyboardController::ClearKeyTables();
  }
  void TearDown() override {
    CreditsRoll::Settings() = saved_;
    SetTimerClock(nullptr);
    KeyboardController::ClearKeyTables();
  }
  struct Seen {
    int line, presentation, pageTime;
    float video;
  };
  std::vector<Seen> Play(std::vector<std::u16string> lines) {
    std::vector<Seen> seen;
    roll.SetLines(std::move(lines));
    roll.frameHook = [&](const CreditsRoll& r) {
      seen.push_back({r.CurrentLine(), r.Presentation(), r.PageTimeMs(), r.VideoOpacity()});
      if (frames > 0 && --frames == 0)
        KeyboardController::KeyboardHookProc(0, {platform::kVkReturn, 0, false});
      // A roll that would not end fails instead of hanging.
      if (seen.size() > 5000) KeyboardController::KeyboardHookProc(0, {platform::kVkEscape, 0, false});
    };
    roll.Play(nullptr);
    return seen;
  }

  CreditsRoll roll;
  CreditsSettings saved_;
  int frames = 0;   // Enter after this many frames (0: never)
};

// Each of the first four presentations takes its own effect of the
// settings; the later ones are drawn as themselves.
TEST(CreditsEffects, EachPresentationReadsItsOwnEffect) {
  CreditsSettings s;
  s.Effect0 = 3, s.Effect1 = 0, s.Effect2 = 2, s.Effect3 = 1;
  s.LayerDuration = 7.0f;
  const struct {
    int presentation, effect;
  } cases[] = {{0, 3}, {1, 0}, {2, 2}, {3, 1}, {CreditsRoll::kScroll, CreditsRoll::kScroll},
               {CreditsRoll::kFinalFade, CreditsRoll::kFinalFade}, {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(CreditsRoll::EffectOf(s, c.presentation), c.effect) << c.presentation;
}

// A \4 page scrolls whatever the effects say; then the video fades
// over 2 s and the roll ends by itself. The first page is stepped over.
TEST_F(CreditsRollTest, TheScrollPageEndsInTheFinalFade) {
  CreditsSettings& s = CreditsRoll::Settings();
  s.Effect0 = s.Effect1 = s.Effect2 = s.Effect3 = 1;
  s.LineSpacing = 20;
  s.ScrollSpeed = 400;
  s.VideoAlpha = 0.8f;
  const auto seen = Play({u"\\1Skipped", u"", u"\\4Scroll", u"x", u"y"});
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().line, 2);
  EXPECT_EQ(seen.front().presentation, CreditsRoll::kScroll);
  bool faded = false;
  for (const Seen& f : seen) faded = faded || f.presentation == CreditsRoll::kFinalFade;
  ASSERT_TRUE(faded);
  EXPECT_EQ(seen.back().presentation, CreditsRoll::kFinalFade);
  EXPECT_GT(seen.back().pageTime, CreditsRoll::kFinalFadeMs);
  EXPECT_LE(seen.back().pageTime, CreditsRoll::kFinalFadeMs + 20);
  EXPECT_FLOAT_EQ(seen.back().video, 0.0f);
  // No video is open: the screen behind the text stays black.
  EXPECT_FALSE(roll.VideoDrawn());
}

// A page time of 0 in the database lasts 0.05 s; Enter ends the roll at the
// frame after it is pressed.
TEST_F(CreditsRollTest, TheShortestPageAndEnter) {
  CreditsRoll::Settings().LayerDuration = 0;
  frames = 10;
  const auto seen = Play({u"", u"\\0A", u"", u"\\0B", u"", u"\\0C"});
  ASSERT_EQ(seen.size(), 10u);
  // Each page shows 0.05 s and a frame: three frames of 20 ms.
  std::vector<int> lines;
  for (const Seen& f : seen) lines.push_back(f.line);
  EXPECT_EQ(lines, (std::vector<int>{1, 1, 1, 3, 3, 3, 5, 5, 5, 1}));
}

TEST_F(CreditsRollTest, ATextWithoutAnEmptyLineEndsAtOnce) {
  EXPECT_TRUE(Play({u"\\0A", u"b", u"c"}).empty());
  EXPECT_TRUE(Play({u"", u""}).empty());
}

}  // namespace
}  // namespace vv::test
