// The volumes page over the paused race: rows and values moved by the menu
// buttons within 0-100, nothing without focus, back, what is drawn; and
// over the real sound system on its offline output: the effects level
// heard in the next frame and the race's music started from silence.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../audio/OfflineSoundTest.h"
#include "AudioSignal.h"
#include "InGamePagesFixture.h"
#include "MenuPad.h"
#include "app/SettingsStore.h"
#include "hud/InGamePageLayouts.h"
#include "hud/InGamePages.h"
#include "hud/SoundOptionsPage.h"

namespace vv::test {
namespace {

// Each test starts on an open, focused page with effects at 80 and music at 50. Both pointers are
// borrowed: the page is reached through the flow, and the settings are acquired here and released
// in TearDown before the base fixture is taken down.
class SoundOptionsPageTest : public InGamePagesTest {
 protected:
  void SetUp() override {
    InGamePagesTest::SetUp();
    settings = SettingsStore::Acquire();
    settings->sfxVolume = 80;
    settings->musicVolume = 50;
    flow.OpenPage(kSoundOptionsPage);
    page = static_cast<SoundOptionsPage*>(flow.Page(kSoundOptionsPage));
    ASSERT_TRUE(page->focused);
  }
  void TearDown() override {
    SettingsStore::Release();
    InGamePagesTest::TearDown();
  }
  SettingsStore* settings = nullptr;
  SoundOptionsPage* page = nullptr;
};

// With two rows each move wraps: UP from row 0 lands on row 1, and DOWN from row 1 lands on row 0.
// Every move plays sound 0.
TEST_F(SoundOptionsPageTest, UpAndDownMoveRoundTheTwoRows) {
  PageFrame(*page, {kButtonUp});
  EXPECT_EQ(page->selectedRow, 1);
  PageFrame(*page, {kButtonDown});
  EXPECT_EQ(page->selectedRow, 0);
  // Both buttons in one frame make one move and one sound; two moves would have come back to row
  // 0.
  PageFrame(*page, {kButtonDown, kButtonUp});  // UP wins
  EXPECT_EQ(page->selectedRow, 1);
  EXPECT_EQ(sounds.played, (std::vector<int>{0, 0, 0}));
}

// Steps are not rounded to tens (37 goes to 47 or 27) and are cut at the ends: 95 + 10 stops at
// 100, 5 - 10 at 0. With both buttons pressed RIGHT wins, so 50 becomes 60.
TEST_F(SoundOptionsPageTest, LeftAndRightStepByTenWithinTheRange) {
  struct Case {
    int32_t from;
    std::set<int> buttons;
    int32_t to;
  };
  const Case cases[] = {
      {95, {kButtonRight}, 100}, {5, {kButtonLeft}, 0},   {50, {kButtonLeft, kButtonRight}, 60},
      {37, {kButtonRight}, 47},  {37, {kButtonLeft}, 27}, {100, {kButtonRight}, 100},
      // Set elsewhere out of the range: brought back at the next update.
      {150, {}, 100},            {-20, {}, 0},
  };
  for (const int row : {0, 1}) {
    // References into the store, so the test writes the setting directly and the page has to pick
    // it up at its next update. The other row's 33 shows that only the selected row is changed.
    int32_t& setting = row == 0 ? settings->sfxVolume : settings->musicVolume;
    int32_t& other = row == 0 ? settings->musicVolume : settings->sfxVolume;
    page->selectedRow = row;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "row " << row << " from " << c.from);
      setting = c.from;
      other = 33;
      PageFrame(*page, c.buttons);
      EXPECT_EQ(setting, c.to);
      EXPECT_EQ(other, 33);
    }
  }
}

// The row index stays at 0 without focus, but its title takes the unselected colour. Message 3019,
// which BACK sends when the page has focus, is not sent either.
TEST_F(SoundOptionsPageTest, WithoutFocusNothingChangesAndNoRowIsSelected) {
  page->SetFocus(false);
  PageFrame(*page, {kButtonRight, kButtonDown, kButtonSelect});
  EXPECT_EQ(settings->sfxVolume, 80);
  EXPECT_EQ(page->selectedRow, 0);
  EXPECT_TRUE(sounds.played.empty());
  EXPECT_EQ(Count(3019), 0);
  const SoundOptionsLayout& l = SoundOptionsTabs();
  const PageText* effects = page->texts.Find(Phrase(1329).c_str());
  ASSERT_NE(effects, nullptr);
  // Too few frames have run here to count on a finished fade, so the expected colour uses the
  // page's current one.
  EXPECT_EQ(effects->colour, l.ParameterTitleText.Of(false, page->fade));
}

TEST_F(SoundOptionsPageTest, BackHandsTheFocusToTheMenu) {
  PageFrame(*page, {kButtonSelect});
  EXPECT_EQ(Count(3019), 1);
  EXPECT_EQ(sounds.played, std::vector<int>{2});
  EXPECT_FALSE(page->focused);
}

TEST_F(SoundOptionsPageTest, EachRowShowsItsNameSliderAndPercentage) {
  // Enough frames for the fade to reach 1, which the colours below expect. The renderer is cleared
  // afterwards so that only the single Draw is examined.
  for (int i = 0; i < 31; ++i) PageFrame(*page);
  renderer.Clear();
  page->Draw(0);
  const SoundOptionsLayout& l = SoundOptionsTabs();
  const PageBarLayout& b = l.bars;
  const PageText* title = page->texts.Find(Phrase(697).c_str());
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->x, b.TitleTextPosition.x);
  const PageText* effects = page->texts.Find(Phrase(1329).c_str());
  const PageText* music = page->texts.Find(Phrase(1330).c_str());
  const PageText* eighty = page->texts.Find(u"80%");
  const PageText* fifty = page->texts.Find(u"50%");
  ASSERT_TRUE(effects && music && eighty && fifty);
  // Row 0 is selected; row 1 one row advance lower.
  EXPECT_EQ(effects->colour, l.ParameterTitleText.Of(true, 1));
  EXPECT_EQ(music->colour, l.ParameterTitleText.Of(false, 1));
  EXPECT_EQ(music->y, effects->y + l.ParameterTitleTextRowAdjust.y + b.RowAdvance);
  EXPECT_EQ(fifty->y, eighty->y + l.ParameterTextRowAdjust.y + b.RowAdvance);
  // The sliders: the track, then its fill to the setting's share.
  std::vector<float> widths;
  // Track and fill share their left edge and height, which picks them out of the other rectangles;
  // only their widths differ.
  for (const Rect2D& r : renderer.Rects())
    if (r.x0 == l.SliderPosition.x && r.y1 - r.y0 == l.SliderSize.y) widths.push_back(r.x1 - r.x0);
  const float w = l.SliderSize.x;
  EXPECT_EQ(widths, (std::vector<float>{w, w * 0.8f, w, w * 0.5f}));
}

// ---- heard -------------------------------------------------------------------------

constexpr int kMixRate = 44100;

// Here the page is a plain member, opened without the flow, and is driven by a pad the test sets.
// The global gameSound points at the fixture's sound system and is cleared before that is torn
// down.
class SoundOptionsHeardTest : public OfflineSoundTest {
 protected:
  SoundOptionsHeardTest() : OfflineSoundTest(kMixRate) {}
  void SetUp() override {
    OfflineSoundTest::SetUp();
    sound_->LoadDefinitions();
    tone = sound_->RegisterSample("tone.wav", kSample2DLoop);
    sound_->LoadSampleBanks();
    gameSound = sound_.get();
    queue = MessageQueue::Acquire();
    queue->AddListener(&SoundOptionsHeardTest::Keep, 0x3FF, this);
    input = InputManager::Acquire();
    auto owned = std::make_unique<MenuPad>();
    // The input manager takes ownership on the next line; this raw pointer must not be used once
    // the manager is released.
    pad = owned.get();
    input->AddDevice(std::move(owned));
    page.Open();
    page.SetFocus(true);
  }
  void TearDown() override {
    InputManager::Release();
    // The listener was registered with this fixture as its user pointer, so it is removed before
    // the fixture goes away.
    queue->RemoveListener(&SoundOptionsHeardTest::Keep);
    MessageQueue::Release();
    gameSound = nullptr;
    OfflineSoundTest::TearDown();
  }
  static void Keep(const Message& m, void* user) { static_cast<SoundOptionsHeardTest*>(user)->seen.push_back(m.id); }
  // One frame: the page, the sound system, the queue.
  void Frame(std::set<int> buttons = {}) {
    pad->pressed = std::move(buttons);
    page.Update();
    pad->pressed.clear();
    sound_->Update();
    queue->Process(10);
  }
  // The level of the mix once the menu sounds are over.
  double Level() {
    const std::vector<float> out = Render(0.4);
    return RmsPerSide(out, out.size() / 4, out.size() / 2).left;
  }

  SoundHandle tone = 0;
  MessageQueue* queue = nullptr;
  InputManager* input = nullptr;
  MenuPad* pad = nullptr;
  SoundOptionsPage page;
  std::vector<int32_t> seen;
};

TEST_F(SoundOptionsHeardTest, TheNewEffectsVolumeIsHeardInTheNextFrameAndSaved) {
  // The sample loops, so it is still sounding for both measurements.
  sound_->PlaySample(tone, -1, 255);
  Frame();
  const double before = Level();
  // The level is a divisor below, and near silence would make the ratio meaningless.
  ASSERT_GT(before, 0.01);
  // From 80 to 40: the master at half.
  for (int i = 0; i < 4; ++i) Frame({kButtonLeft});
  EXPECT_EQ(settings_->sfxVolume, 40);
  // The integer divisions give 102 and 204, a ratio of one half or about -6 dB, allowed to be 0.5
  // dB off.
  EXPECT_NEAR(Decibels(Level() / before), Decibels(double(40 * 255 / 100) / double(80 * 255 / 100)), 0.5);
  EXPECT_NE(settings_->FormatOptions().find("IngameSfxVolume = 40"), std::string::npos);
}

// Only a rise from 0 outside a stunt event asks for the songs. From 10 the music was not silent,
// and LEFT at 0 leaves it silent.
TEST_F(SoundOptionsHeardTest, MusicFromSilenceStartsTheRacesSongsOutsideStuntEvents) {
  struct Case {
    int32_t from;
    bool stunt;
    int button;
    int requests;
  };
  const Case cases[] = {
      {0, false, kButtonRight, 1}, {0, true, kButtonRight, 0}, {10, false, kButtonRight, 0}, {0, false, kButtonLeft, 0}};
  Frame({kButtonDown});
  ASSERT_EQ(page.selectedRow, 1);
  ASSERT_FALSE(sound_->MusicPlaying());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << (c.stunt ? " stunt" : ""));
    settings_->musicVolume = c.from;
    sound_->SetStuntEvent(c.stunt);
    // Forgets the messages of earlier cases, so the count covers this one frame.
    seen.clear();
    Frame({c.button});
    EXPECT_EQ(std::count(seen.begin(), seen.end(), EVENT_MUSIC_PLAY_INGAME), c.requests);
  }
  sound_->SetStuntEvent(false);
}

}  // namespace
}  // namespace vv::test
