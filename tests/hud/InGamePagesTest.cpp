// The in-race pages over a small race: the page table's cross-fade, focus
// and empty numbers; the yes/no questions' answers, sounds and dialog
// fade; one press answering only once; the results pages' and tables'
// texts from the rules' records; the stunt table's wait and hand-over.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "InGamePagesFixture.h"
#include "core/PropertyDb.h"
#include "game/rules/DerbyRules.h"
#include "game/rules/RaceRules.h"
#include "game/rules/StuntPlayerRecord.h"
#include "game/rules/StuntRules.h"
#include "hud/InGamePageConfirm.h"
#include "hud/InGameMenu.h"
#include "hud/InGamePageLayouts.h"
#include "hud/InGamePageResults.h"
#include "hud/InGamePageTables.h"
#include "render/Renderer.h"

namespace vv::test {
namespace {

// ---- the page table --------------------------------------------------------------

TEST_F(InGamePagesTest, NumbersWithoutAPageOpenNothingAndLeaveNoPageInFront) {
  for (const int32_t index : {0, 5, 8, 14, 16, -1, 1 << 30}) {
    SCOPED_TRACE(index);
    flow.OpenPage(12);
    ASSERT_EQ(flow.activePage, 12);
    flow.OpenPage(index);
    EXPECT_EQ(flow.activePage, 0);
    EXPECT_FALSE(flow.IsActivePageLocked());
    // The page that was in front fades out under nothing.
    EXPECT_EQ(flow.closingPage, flow.Page(12));
  }
  // Through the message too.
  Deliver(3017, 6);
  EXPECT_EQ(flow.activePage, 0);
}

TEST_F(InGamePagesTest, OpeningThePageInFrontChangesNothing) {
  flow.OpenPage(1);
  MenuPage& page = *flow.Page(1);
  Run(page, 100);
  const float fade = page.fade;
  page.SetFocus(false);
  flow.OpenPage(1);
  EXPECT_EQ(page.fade, fade);
  EXPECT_EQ(page.fadeMs, 100u);
  EXPECT_FALSE(page.focused);
}

TEST_F(InGamePagesTest, APageOpenedUnderTheIconRowWaitsForItsMenuItemBeforeItReadsButtons) {
  InGameMenu::Instance().itemsShown = true;
  for (const int32_t focusMessage : {3018, 3020}) {
    SCOPED_TRACE(focusMessage);
    flow.OpenPage(0);
    flow.OpenPage(12);
    EXPECT_FALSE(flow.Page(12)->focused);
    EXPECT_FALSE(flow.IsActivePageLocked());
    Deliver(focusMessage);
    EXPECT_TRUE(flow.Page(12)->focused);
  }
  // The restart's question is its own page, brought up when asked.
  flow.OpenPage(2);
  Deliver(3022);
  EXPECT_EQ(flow.activePage, 13);
  EXPECT_TRUE(flow.Page(13)->focused);
  InGameMenu::Instance().itemsShown = false;
  flow.OpenPage(1);
  EXPECT_TRUE(flow.Page(1)->focused);
}

TEST_F(InGamePagesTest, AReplacedPageFadesOutFromWhereItStoodInTheTimeItHadRun) {
  flow.OpenPage(1);
  MenuPage& a = *flow.Page(1);
  MenuPage& b = *flow.Page(2);
  Run(a, 150);
  EXPECT_FLOAT_EQ(a.fade, 0.5f);
  flow.OpenPage(2);
  EXPECT_EQ(flow.closingPage, &a);
  Run(a, 75);
  Run(b, 75);
  EXPECT_NEAR(a.fade, 0.25f, 1e-5f);
  Run(a, 75);
  Run(b, 75);
  EXPECT_NEAR(a.fade, 0.0f, 1e-5f);
  EXPECT_FALSE(a.fading);
  EXPECT_NEAR(b.fade, 0.5f, 1e-5f);
  Run(b, 150);
  EXPECT_FLOAT_EQ(b.fade, 1.0f);
  // The flow forgets the closing page once its fade is over.
  flow.UpdatePages();
  EXPECT_EQ(flow.closingPage, nullptr);
}

TEST_F(InGamePagesTest, AThirdChangeWithinTheFadeHidesTheOldestPageAtOnce) {
  flow.OpenPage(1);
  Run(*flow.Page(1), 100);
  flow.OpenPage(2);
  Run(*flow.Page(2), 100);
  flow.OpenPage(12);
  EXPECT_EQ(flow.Page(1)->fade, 0.0f);
  EXPECT_FALSE(flow.Page(1)->fading);
  EXPECT_EQ(flow.closingPage, flow.Page(2));
  EXPECT_TRUE(flow.Page(2)->fading);
}

TEST_F(InGamePagesTest, TheLayoutTablesAreBoundOnceAndFollowTheirProperties) {
  PropertyDb* db = GetPropertyDb();
  ASSERT_NE(db, nullptr);
  EXPECT_GT(CurrentResultsTabs().bars.RowAdvance, 0.0f);
  EXPECT_GT(MultiplayerResultsUi().LastColPos, 0);
  // A second race load binds nothing again.
  flow.Unload();
  flow.Load();
  EXPECT_EQ(BindPageLayouts(*db), 0);
  // The record is the property's storage.
  ASSERT_TRUE(db->Table("Settings.MultiplayerResultsUI")->SetInt("LastColPos", 555));
  EXPECT_EQ(MultiplayerResultsUi().LastColPos, 555);
}

TEST_F(InGamePagesTest, ColoursMaskThePaletteIdAndClampTheAlpha) {
  uint32_t palette[256] = {};
  palette[33] = 0xFF102030u;
  game->SetPalette(palette);
  EXPECT_EQ(PageColour(33, 1, 1), 0xFF102030u);
  EXPECT_EQ(PageColour(33 + 256, 0.5f, 1), 0x80102030u);
  EXPECT_EQ(PageColour(-223, 2, 1), 0xFF102030u);  // -223 & 255 = 33
  EXPECT_EQ(PageColour(33, -1, 1), 0x00102030u);
  EXPECT_EQ(PageColour(33, 1, 0.5f), 0x80102030u);
  game->SetPalette(nullptr);
}

// ---- the yes/no questions ------------------------------------------------------------

class ConfirmPagesTest : public InGamePagesTest {
 protected:
  ConfirmPage& Quit() {
    flow.OpenPage(12);
    return static_cast<ConfirmPage&>(*flow.Page(12));
  }
};

TEST_F(ConfirmPagesTest, TheAnswerMovesRoundAndEveryFocusStartsOnNo) {
  ConfirmPage& page = Quit();
  PageFrame(page);
  EXPECT_EQ(page.choice, ConfirmPage::kNo);
  PageFrame(page, {kButtonDown});
  EXPECT_EQ(page.choice, ConfirmPage::kYes);
  PageFrame(page, {kButtonUp});
  EXPECT_EQ(page.choice, ConfirmPage::kNo);
  PageFrame(page, {kButtonUp, kButtonDown});  // UP wins
  EXPECT_EQ(page.choice, ConfirmPage::kYes);
  EXPECT_EQ(sounds.played, (std::vector<int>{0, 0, 0}));
  // Focus taken and given back: no again.
  page.SetFocus(false);
  PageFrame(page);
  page.SetFocus(true);
  PageFrame(page);
  EXPECT_EQ(page.choice, ConfirmPage::kNo);
  EXPECT_EQ(Count(3021), 0);
}

TEST_F(ConfirmPagesTest, EachAnswerPostsItsMessageWithItsSound) {
  struct Case {
    int page;
    std::set<int> buttons;
    int32_t message, argument;
    std::vector<int> sounds;
  };
  const Case cases[] = {
      {12, {kButtonUp, kButtonStart}, 3021, 1, {0, 1}},  // yes
      {12, {kButtonStart}, 3021, 0, {2}},                // START on no
      {12, {kButtonSelect}, 3021, 0, {2}},               // back
      {13, {kButtonDown, kButtonStart}, 3023, 1, {0, 1}},
      {13, {kButtonSelect}, 3023, 0, {2}},
      {11, {kButtonUp, kButtonStart}, 3027, 1, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    flow.OpenPage(0);
    flow.OpenPage(c.page);
    auto& page = static_cast<ConfirmPage&>(*flow.Page(c.page));
    PageFrame(page);
    seen.clear();
    sounds.played.clear();
    PageFrame(page, c.buttons);
    EXPECT_EQ(Count(c.message), 1);
    ASSERT_NE(Last(c.message), nullptr);
    EXPECT_EQ(Last(c.message)->argument, c.argument);
    EXPECT_EQ(sounds.played, c.sounds);
    // The flow's handling took the focus away.
    EXPECT_FALSE(page.focused);
  }
}

TEST_F(ConfirmPagesTest, YesMakesTheDialogVanishAtOnceWhileNoFadesItOut) {
  ConfirmPage& page = Quit();
  for (int i = 0; i < 25; ++i) PageFrame(page);
  EXPECT_GT(renderer.Shapes().size(), 0u);
  PageFrame(page, {kButtonUp, kButtonStart});
  renderer.Clear();
  PageFrame(page);
  EXPECT_TRUE(renderer.Shapes().empty());

  flow.OpenPage(0);
  ConfirmPage& again = Quit();
  for (int i = 0; i < 25; ++i) PageFrame(again);
  PageFrame(again, {kButtonSelect});
  renderer.Clear();
  PageFrame(again, {}, 100);
  // Half faded out: the darkening at a quarter of its full half alpha.
  const auto shapes = renderer.Shapes();
  ASSERT_FALSE(shapes.empty());
  EXPECT_EQ(shapes[0].quad[0].color >> 24, 64u);
}

TEST_F(ConfirmPagesTest, FocusLostAndRegainedWithinTheDialogFadeTurnsTheFadeRound) {
  ConfirmPage& page = Quit();
  page.Draw(0);
  EXPECT_FLOAT_EQ(page.StepDialog(50), 0.25f);
  page.SetFocus(false);
  EXPECT_FLOAT_EQ(page.StepDialog(10), 0.2f);  // out from 0.25
  page.SetFocus(true);
  EXPECT_FLOAT_EQ(page.StepDialog(10), 0.25f);  // in again from 0.2
  EXPECT_FLOAT_EQ(page.StepDialog(150), 1.0f);
  EXPECT_FALSE(page.dialogFading);
}

TEST_F(ConfirmPagesTest, WithoutFocusNothingIsDrawnEvenWhileThePageFadesIn) {
  InGameMenu::Instance().itemsShown = true;
  ConfirmPage& page = Quit();
  InGameMenu::Instance().itemsShown = false;
  ASSERT_TRUE(page.fading);
  PageFrame(page, {kButtonStart}, 100);
  EXPECT_TRUE(renderer.Shapes().empty());
  EXPECT_EQ(page.texts.Count(), 0);
  EXPECT_EQ(Count(3021), 0);
}

TEST_F(ConfirmPagesTest, TheQuestionIsDrawnWithBothAnswersAndTheChoiceHighlighted) {
  uint32_t palette[256] = {};
  palette[33] = 0xFFFFC040u;
  palette[34] = 0xFFE0E8FFu;
  game->SetPalette(palette);
  ConfirmPage& page = Quit();
  for (int i = 0; i < 25; ++i) PageFrame(page);
  const std::u16string all = Texts(page.texts);
  for (const int32_t phrase : {714, 832, 559, 560}) EXPECT_NE(all.find(Phrase(phrase)), std::u16string::npos);
  const PageText* no = page.texts.Find(Phrase(560).c_str());
  const PageText* yes = page.texts.Find(Phrase(559).c_str());
  ASSERT_TRUE(no && yes);
  EXPECT_EQ(yes->colour, 0xFFE0E8FFu);
  EXPECT_NE(no->colour, 0xFFE0E8FFu);
  EXPECT_EQ(no->colour >> 24, 0xFFu);
  // The restart question is its own phrase, wrapped.
  flow.OpenPage(13);
  auto& retry = static_cast<ConfirmPage&>(*flow.Page(13));
  PageFrame(retry);
  const PageText* question = retry.texts.Find(Phrase(1678).c_str());
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->wrapWidth, 540.0f);
  game->SetPalette(nullptr);
}

// Escape is both the page's back and the pause button: the answer clears
// the focus while the frame's messages are handled, and the page stays
// locked for the rest of that frame.
TEST_F(ConfirmPagesTest, OnePressAnswersOnce) {
  ConfirmPage& page = Quit();
  pad->pressed = {kButtonSelect};
  flow.menuShown = true;
  flow.Update(10);
  pad->pressed.clear();
  queue->Process(10);
  EXPECT_EQ(Count(3021), 1);
  EXPECT_FALSE(page.focused);
  EXPECT_TRUE(flow.IsActivePageLocked());
  flow.Update(10);
  EXPECT_FALSE(flow.IsActivePageLocked());
}

// ---- results pages and tables -------------------------------------------------------

TEST_F(InGamePagesTest, LapAndRaceTimesShowTruncatedHundredths) {
  struct Case {
    int32_t ms;
    const char16_t* text;
  } cases[] = {{83456, u"1'23''45"}, {0, u"0'00''00"}, {59999, u"0'59''99"}, {3600000, u"60'00''00"}};
  for (const Case& c : cases) {
    char16_t text[32];
    FormatPageTime(text, std::size(text), c.ms);
    EXPECT_EQ(std::u16string(text), c.text);
  }
}

TEST_F(InGamePagesTest, TheFinalResultsShowBestLapTimeOrOutInTheRulesOrder) {
  NamePlayers();
  game->Race().playerInfo[0].Type = PLAYERTYPE_LOCAL;
  game->Race().playerInfo[2].Type = PLAYERTYPE_LOCAL;
  // The name fills all 16 units with no terminator.
  for (int u = 0; u < kPlayerNameUnits; ++u) game->Race().playerInfo[3].Name[u] = u'N';
  RaceRules race(Environment());
  race.Begin(4, 1);
  currentRules = &race;
  auto& first = static_cast<RacePlayerRecord&>(race.Record(0));
  first.bestLap = 83456;
  first.finished = 1;
  first.finishTime = 250010;
  static_cast<RacePlayerRecord&>(race.Record(1)).out = 1;
  static_cast<RacePlayerRecord&>(race.Record(1)).finishTime = 90000;
  for (int i = 0; i < 4; ++i) race.Record(i).position = 4 - i;
  flow.OpenPage(2);
  auto& page = static_cast<FinalResultsPage&>(*flow.Page(2));
  Run(page, 300);
  renderer.Clear();
  page.Draw(0);
  const std::u16string expected = Phrase(205) + u"|" + Phrase(1751) + u"|" + Phrase(206) + u"|" + Phrase(1570) + u"|" +
                                  Phrase(209) + u"|" +
                                  u"4.|A|1'23''45|4'10''01|" +       // finished
                                  u"3.|B|--'--''--|" + Phrase(204) + u"|" +  // out, even with a time
                                  u"2.|C|--'--''--|--'--''--|" +     // still racing
                                  u"1.|NNNNNNNNNNNNNNNN|--'--''--|--'--''--|";
  EXPECT_EQ(Texts(page.texts), expected);
  // A bar per row; the two local players' rows are selected, bars and texts.
  const FinalResultsLayout& l = FinalResultsTabs();
  const auto shapes = renderer.Shapes();
  ASSERT_EQ(shapes.size(), 4u);
  for (int row = 0; row < 4; ++row) {
    const bool selected = row == 0 || row == 2;
    EXPECT_EQ(shapes[size_t(row)].quad[0].color, l.Bar.Of(selected, 1)) << row;
  }
  EXPECT_EQ(page.texts.Find(u"A")->colour, l.PlayerText.Of(true, 1));
  EXPECT_EQ(page.texts.Find(u"B")->colour, l.PlayerText.Of(false, 1));
}

// A best lap of this machine's driver that went into the records is told
// under the results: the record itself, or its place in the table; a split
// screen's, which never go in, are not.
TEST_F(InGamePagesTest, TheFinalResultsSayWhenThisMachinesLapWentIntoTheRecords) {
  NamePlayers();
  game->Race().playerInfo[0].Type = PLAYERTYPE_LOCAL;
  RaceRules race(Environment());
  race.Begin(2, 1);
  currentRules = &race;
  for (int i = 0; i < 2; ++i) race.Record(i).position = i + 1;
  flow.OpenPage(2);
  auto& page = static_cast<FinalResultsPage&>(*flow.Page(2));
  Run(page, 300);
  const std::u16string record = Phrase(2092), place = Phrase(3413);
  ASSERT_NE(place.find(u"%d"), std::u16string::npos);
  const std::u16string third = place.substr(0, place.find(u"%d")) + u"3" + place.substr(place.find(u"%d") + 2);
  struct Case {
    int32_t entry;
    const std::u16string* said;
  } cases[] = {{-1, nullptr}, {0, &record}, {2, &third}};
  for (const Case& c : cases) {
    local->SetHighScoreEntry(c.entry);
    page.Draw(0);
    const std::u16string texts = Texts(page.texts);
    EXPECT_EQ(page.texts.Find(record.c_str()) != nullptr, c.entry == 0) << c.entry;
    if (c.said) EXPECT_NE(texts.find(*c.said), std::u16string::npos) << c.entry;
    else EXPECT_EQ(texts.find(place.substr(0, place.find(u"%d"))), std::u16string::npos);
  }
  // A split screen's laps never enter the records, so its results tell of
  // none, though its drivers' laps found places there during the race (each
  // was told "NEW LAP RECORD!", and the records showed neither).
  game->Race().playerInfo[1].Type = PLAYERTYPE_LOCAL;
  local->SetHighScoreEntry(0);
  remote->SetHighScoreEntry(0);
  const int32_t kept = game->Race().preRace.Mode;
  game->Race().preRace.Mode = GM_SPLITSCREEN;
  page.Draw(0);
  EXPECT_EQ(page.texts.Find(record.c_str()), nullptr);
  game->Race().preRace.Mode = kept;
}

// A full field with a record line: the rows close up so the line stays
// above the menu's item row, with no bar over another; fewer rows keep the
// layout's step.
TEST_F(InGamePagesTest, TheRecordLineUnderAFullFieldStaysAboveTheMenuItems) {
  NamePlayers();
  game->Race().playerInfo[0].Type = PLAYERTYPE_LOCAL;
  FinalResultsLayout& l = FinalResultsTabs();
  const FinalResultsLayout kept = l;
  l.RowStartPositionY = 100;
  l.RowAdvance = 26;
  l.BarHeight = 22;
  l.TextAdjustY = 3;
  EXPECT_EQ(FinalResultsRowAdvance(l, 4, true), 26);
  EXPECT_EQ(FinalResultsRowAdvance(l, kMaxRacePlayers, false), 26);
  RaceRules race(Environment());
  race.Begin(kMaxRacePlayers, 1);
  currentRules = &race;
  for (int i = 0; i < kMaxRacePlayers; ++i) race.Record(i).position = i + 1;
  local->SetHighScoreEntry(0);
  flow.OpenPage(2);
  auto& page = static_cast<FinalResultsPage&>(*flow.Page(2));
  Run(page, 300);
  renderer.Clear();
  page.Draw(0);
  const PageText* line = page.texts.Find(Phrase(2092).c_str());
  ASSERT_NE(line, nullptr);
  const auto bars = renderer.Shapes();
  ASSERT_EQ(bars.size(), size_t(kMaxRacePlayers));
  for (size_t row = 1; row < bars.size(); ++row)
    EXPECT_GE(bars[row].quad[0].y, bars[row - 1].quad[2].y) << "bar " << row << " overlaps the one above";
  EXPECT_GE(line->y, bars.back().quad[2].y);
  EXPECT_LE(line->y - l.TextAdjustY + l.BarHeight, InGameMenu::kItemRowY);
  l = kept;
}

TEST_F(InGamePagesTest, TheStandingsListEveryRecordAndOnlyTitlesWithoutRecords) {
  NamePlayers();
  flow.OpenPage(1);
  auto& page = static_cast<StandingsPage&>(*flow.Page(1));
  page.Draw(0);
  EXPECT_EQ(Texts(page.texts), Phrase(2201) + u"|1.|A|2.|B|");
  EXPECT_EQ(renderer.Shapes().size(), 4u);  // two bars a row
  // Fully transparent at fade 0.
  for (const auto& shape : renderer.Shapes()) EXPECT_EQ(shape.quad[0].color >> 24, 0u);
  RaceRules none(Environment());
  currentRules = &none;
  page.Draw(0);
  EXPECT_EQ(Texts(page.texts), Phrase(2201) + u"|");
}

TEST_F(InGamePagesTest, TheDerbyTableScoresEachKind) {
  NamePlayers();
  DerbyRules derby(Environment());
  derby.Begin(2, 1);
  currentRules = &derby;
  auto& a = static_cast<DerbyPlayerRecord&>(derby.Record(0));
  auto& b = static_cast<DerbyPlayerRecord&>(derby.Record(1));
  a.damageDealt = 0.52f;
  a.wrecks = 2;
  a.placementBonus = 3;
  b.damageDealt = 0.005f;
  a.position = 1;
  b.position = 2;
  b.time = 65430;
  b.out = 1;
  b.wreckedCount = 1;
  flow.OpenPage(15);
  auto& page = static_cast<DerbyResultsPage&>(*flow.Page(15));
  const std::u16string frame = Phrase(2159) + u"|#|" + Phrase(206) + u"|1.|A|2.|B|";
  struct Case {
    int32_t kind;
    std::u16string cells;
  } cases[] = {
      {DERBY_WRECKING, Phrase(1574) + u"|" + Phrase(1573) + u"|" + Phrase(1575) + u"|" + Phrase(1576) +
                           u"|5|20|3|28|0|0|0|0|"},
      {DERBY_LMS, Phrase(1579) + u"|SURVIVED|1'05\"43|"},
      {DERBY_FRAG, Phrase(1577) + u"|" + Phrase(1578) + u"|" + Phrase(1576) + u"|2|0|2|0|1|-1|"},
      {0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    game->Race().derbyType = c.kind;
    page.Draw(0);
    EXPECT_EQ(Texts(page.texts), frame + c.cells);
  }
  // An out leader shows its time, not "SURVIVED".
  game->Race().derbyType = DERBY_LMS;
  a.out = 1;
  a.time = 120000;
  page.Draw(0);
  EXPECT_EQ(Texts(page.texts), frame + Phrase(1579) + u"|2'00\"00|1'05\"43|");
}

TEST_F(InGamePagesTest, DerbyDamagePointsAreWholeAndNeverNegative) {
  EXPECT_EQ(DerbyDamagePoints(0.005f, 10), 0);
  EXPECT_EQ(DerbyDamagePoints(0.52f, 10), 5);
  EXPECT_EQ(DerbyDamagePoints(1.0f, 10), 9);
  EXPECT_EQ(DerbyDamagePoints(0.5f, 0), 0);
  EXPECT_EQ(DerbyDamagePoints(0.5f, -10), 0);
}

class StuntTablesTest : public InGamePagesTest {
 protected:
  void SetUp() override {
    InGamePagesTest::SetUp();
    NamePlayers();
    game->Race().rulesKind = GR_STUNT;
  }
  std::unique_ptr<StuntRules> Stunt(int32_t kind) {
    game->Race().stuntType = kind;
    auto stunt = std::make_unique<StuntRules>(Environment());
    stunt->Begin(2, 1);
    currentRules = stunt.get();
    return stunt;
  }
  StuntResultsPage& Page() {
    // As the pause menu leaves it under stunt rules: shown at once.
    flow.viewRaceFlags[1] = INT_MIN;
    flow.OpenPage(10);
    return static_cast<StuntResultsPage&>(*flow.Page(10));
  }
};

TEST_F(StuntTablesTest, TheTableWaitsForTheFirstStampAndHandsOverOnce) {
  auto stunt = Stunt(STUNT_HIGHJUMP);
  StuntResultsPage& page = Page();
  flow.viewRaceFlags[0] = 1;
  flow.viewRaceFlags[1] = 500;
  flow.viewRaceFlags[2] = 1000;
  session->raceTime = 500;
  page.Draw(10);
  EXPECT_FALSE(page.drawn);
  EXPECT_EQ(page.texts.Count(), 0);
  EXPECT_TRUE(renderer.Shapes().empty());
  EXPECT_EQ(flow.viewRaceFlags[0], 1);
  session->raceTime = 501;
  local->hudEnabled = true;
  page.Draw(10);
  EXPECT_TRUE(page.drawn);
  EXPECT_EQ(flow.viewRaceFlags[0], 0);
  EXPECT_FALSE(local->hudEnabled);
  EXPECT_EQ(flow.viewRaceFlags[2], 1000);
  session->raceTime = 1001;
  page.Draw(10);
  EXPECT_EQ(flow.viewRaceFlags[2], INT_MAX);
  // Under other rules the page draws nothing.
  currentRules = rules.get();
  page.Draw(10);
  EXPECT_FALSE(page.drawn);
}

// Both rows' cells follow the column titles: the first row's round 1 has a
// result, the rest have none.
TEST_F(StuntTablesTest, RoundCellsShowScoresOrADashAndTheTotal) {
  struct Case {
    int32_t kind;
    int32_t totalTitle;
    const char16_t* cells;
  } cases[] = {
      {STUNT_FIELDGOAL, 1589, u"04''56|-|-|04''56|-|-|-|00''00|"},
      {STUNT_HIGHJUMP, 1589, u"4.56|-|-|4.56|-|-|-|0.00|"},
      {STUNT_CURLING, 1576, u"4560|-|-|4560|-|-|-|0|"},
      // Darts counts the rounds up to the current one only (none yet).
      {STUNT_DARTS, 1576, u"4560|-|-|0|-|-|-|0|"},
      {STUNT_BULLSEYE, 1576, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto stunt = Stunt(c.kind);
    stunt->RoundsPerPlayer = 3;
    StuntRound& round = stunt->StuntRecord(1)->rounds[0];
    round.IntScore = 4560;
    round.FloatScore = 4.56f;
    round.RoundFinished = 1;
    StuntResultsPage& page = Page();
    page.Draw(10);
    const std::u16string all = Texts(page.texts);
    const std::u16string tail = Phrase(c.totalTitle) + u"|" + c.cells;
    ASSERT_GE(all.size(), tail.size());
    EXPECT_EQ(all.substr(all.size() - tail.size()), tail) << std::string(all.begin(), all.end());
  }
}

TEST_F(StuntTablesTest, RoundHeadersStopAtTheSixthAndNoRoundsGiveNoColumns) {
  auto stunt = Stunt(STUNT_CURLING);
  StuntResultsPage& page = Page();
  stunt->RoundsPerPlayer = 8;
  page.Draw(10);
  std::u16string all = Texts(page.texts);
  EXPECT_NE(all.find(Phrase(1585)), std::u16string::npos);
  int headers = 0;
  for (int32_t phrase = 1580; phrase <= 1585; ++phrase) headers += all.find(Phrase(phrase)) != std::u16string::npos;
  EXPECT_EQ(headers, 6);
  EXPECT_EQ(all.find(u"-|-|-|-|-|-|-|-|"), all.find(u"-|"));  // eight cells a row
  stunt->RoundsPerPlayer = 0;
  page.Draw(10);
  all = Texts(page.texts);
  EXPECT_EQ(all.find(Phrase(1580)), std::u16string::npos);
  EXPECT_EQ(all.find(u"-|"), std::u16string::npos);
}

// Taking turns at one screen: once the current attempt is over the title
// says who throws next, until every record is done.
TEST_F(StuntTablesTest, InTurnsTheTableNamesWhoThrowsNext) {
  auto stunt = Stunt(STUNT_CURLING);
  game->Race().preRace.Mode = GM_PARTY;
  stunt->Round = 1;
  stunt->CurrentPlayer = 1;
  StuntResultsPage& page = Page();
  page.Draw(10);
  EXPECT_EQ(page.texts.Find(u"#33NEXT UP:#34 B"), nullptr);
  stunt->StuntRecord(1)->rounds[0].RoundFinished = 1;
  page.Draw(10);
  const std::u16string next = u"#33" + Phrase(2130) + u":#34 B";
  const PageText* line = page.texts.Find(next.c_str());
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->withIcons);
  game->Race().preRace.Mode = GM_SINGLE_RACE;
  page.Draw(10);
  EXPECT_EQ(page.texts.Find(next.c_str()), nullptr);
}

TEST_F(StuntTablesTest, BowlingGradesShowAsSymbols) {
  const char16_t expected[] = u" 123456789X/0";
  for (int32_t grade = 0; grade <= 12; ++grade) EXPECT_EQ(BowlingSymbol(grade), expected[grade]);
  EXPECT_EQ(BowlingSymbol(13), u' ');
  EXPECT_EQ(BowlingSymbol(-1), u' ');
}

}  // namespace
}  // namespace vv::test
