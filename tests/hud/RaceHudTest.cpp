// The race HUD's layout binding, its reset, the bonus queue, the lap
// message, the network lines, the status text and the centre slots' texts,
// over the in-game flow's small race.

#include <algorithm>

#include "HudCapture.h"
#include "InGameFlowFixture.h"
#include "app/SettingsStore.h"
#include "core/PropertyDb.h"
#include "game/rules/StuntRules.h"
#include "hud/HudLayout.h"
#include "hud/RaceHud.h"
#include "render/FontRegistry.h"
#include "ui/TextEffectList.h"
#include "world/RouteSectorSearch.h"

namespace vv::test {
namespace {

class RaceHudTest : public InGameFlowTest {
 protected:
  void SetUp() override {
    InGameFlowTest::SetUp();
    hud = std::make_unique<RaceHud>(*local);
    At(1000);
  }
  void TearDown() override {
    hud.reset();
    Player::race = PlayerRaceContext{};
    InGameFlowTest::TearDown();
  }
  void At(int32_t t) { local->lastRaceTime = t; }
  Message Bonus(int32_t id, int32_t t) {
    Message m;
    m.id = id;
    m.SetCategory();
    m.player = t;
    return m;
  }

  std::unique_ptr<RaceHud> hud;
};

TEST_F(RaceHudTest, TheLayoutIsBoundOnceAndFollowsTheDatabase) {
  const HudLayout& layout = HudLayout::Get();
  EXPECT_GT(layout.BonusMessageTime, 0) << "the demo database's table is bound";
  EXPECT_FALSE(HudLayout::Load()) << "a second HUD does not bind again";
  RaceHud second(*local);
  PropertyDb* table = GetPropertyDb()->FindTable("Settings.HUD", false);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(table->SetInt("BonusMessageTime", 1234));
  ASSERT_TRUE(table->SetFloat("BGBarYOffset", 77.0f, 1));
  EXPECT_EQ(layout.BonusMessageTime, 1234);
  EXPECT_EQ(layout.BGBarYOffset[1], 77.0f);
}

TEST_F(RaceHudTest, AResetClearsTheMessagesButKeepsTheListsFlagAndOpacity) {
  hud->listForcedOn = true;
  hud->listOpacity = 0.6f;
  hud->ShowCenterMessage(u"ONE", u"TWO", 1, 1.0f);
  hud->SetPriorityMessage(3, 61000);
  hud->AddLine(0, u"joined", 1000);
  hud->QueueEvent(Bonus(msg::kWhammo, 1000));
  hud->SetStatusText(u"status");
  hud->Mark();
  hud->Reset();
  EXPECT_TRUE(hud->listForcedOn);
  EXPECT_FLOAT_EQ(hud->listOpacity, 0.6f);
  EXPECT_TRUE(hud->centreLine1.empty() && hud->centreLine2.empty());
  EXPECT_EQ(hud->lapKind, 0);
  EXPECT_EQ(hud->lineCount, 0);
  EXPECT_EQ(hud->bonusCount, 0);
  EXPECT_FALSE(hud->statusShown);
  EXPECT_FALSE(hud->centreBlocked);
  EXPECT_EQ(hud->talkStart, INT32_MAX);
  EXPECT_EQ(hud->lastTalk, INT32_MIN);
}

// Six bonuses at once: the first shows at once, each stays at least a
// fifth of a second while others wait, the last 1500 ms, fading from 1125.
TEST_F(RaceHudTest, ABurstOfBonusesShowsEachInTurnAndTheLastLongest) {
  for (int32_t id : {msg::kFlipBonus, msg::kWhammo, msg::kPowerHit, msg::kBlastOut, msg::kRagdollBonus,
                     msg::kWreckBonus})
    hud->QueueEvent(Bonus(id, 1000));
  ASSERT_EQ(hud->bonusCount, 6);
  EXPECT_EQ(hud->bonus[0].start, 1000);
  EXPECT_EQ(hud->bonus[0].icons, 2);
  std::vector<int32_t> shownAt = {1000};
  std::vector<int> icons = {hud->bonus[0].icons};
  for (int32_t t = 1000; t <= 5000 && hud->bonusCount > 0; t += 10) {
    const int before = hud->bonusCount;
    HudMessageQueue::Draw(*hud, 12, 400, t);
    if (hud->bonusCount != before && hud->bonusCount > 0) {
      shownAt.push_back(t);
      icons.push_back(hud->bonus[0].icons);
    }
    if (hud->bonusCount == 0) shownAt.push_back(t);
  }
  ASSERT_EQ(shownAt.size(), 7u);
  for (size_t i = 1; i + 1 < shownAt.size(); ++i) EXPECT_GE(shownAt[i] - shownAt[i - 1], 200) << i;
  EXPECT_GE(shownAt[6] - shownAt[5], 1500);
  EXPECT_EQ(icons, (std::vector<int>{2, 1, 2, 3, 4, 5}));
  EXPECT_FLOAT_EQ(HudMessageQueue::Fade(1, 1125), 1.0f);
  EXPECT_NEAR(HudMessageQueue::Fade(1, 1312), 0.5f, 0.01f);
  EXPECT_FLOAT_EQ(HudMessageQueue::Fade(1, 1500), 0.0f);
  EXPECT_FLOAT_EQ(HudMessageQueue::Fade(2, 1400), 1.0f) << "a message with others waiting does not fade";

  SettingsStore* settings = SettingsStore::Acquire();
  settings->showBonus = 0;
  hud->QueueEvent(Bonus(msg::kWhammo, 6000));
  EXPECT_EQ(hud->bonusCount, 0);
  settings->showBonus = 1;
  SettingsStore::Release();
  hud->QueueEvent(Bonus(msg::kLapTime, 6000));
  EXPECT_EQ(hud->bonusCount, 0) << "not a bonus";
}

TEST_F(RaceHudTest, ALowerLapMessageDoesNotReplaceAHigherOne) {
  hud->SetPriorityMessage(3, 61000);
  At(1500);
  hud->SetPriorityMessage(1, 62000);
  EXPECT_EQ(hud->lapKind, 3);
  EXPECT_EQ(hud->lapValue, 61000);
  EXPECT_EQ(hud->lapStart, 1000);
  hud->SetPriorityMessage(3, 60000);
  EXPECT_EQ(hud->lapValue, 60000);
}

// A ninth join or leave line is dropped; a ninth host line replaces the
// eighth. Texts are cut at 30 units; a new host this machine has no text.
TEST_F(RaceHudTest, NetworkLinesAreBoundedAndCut) {
  for (int i = 0; i < 8; ++i) hud->AddLine(i % 2, u"player", 1000 + i);
  hud->AddLine(0, u"ninth", 2000);
  EXPECT_EQ(hud->lineCount, 8);
  EXPECT_EQ(std::u16string(hud->lines[7].text), u"player");
  hud->AddLine(2, u"a host with a name much longer than thirty units", 2000);
  EXPECT_EQ(hud->lineCount, 8);
  EXPECT_EQ(hud->lines[7].kind, 2);
  EXPECT_EQ(std::u16string(hud->lines[7].text).size(), 30u);
  EXPECT_EQ(hud->lines[0].time, 1000) << "only the first line's time is kept";
  hud->PopMessageLine(3000);
  EXPECT_EQ(hud->lineCount, 7);
  EXPECT_EQ(hud->lines[0].kind, 1);
  EXPECT_EQ(hud->lines[0].time, 3000);
  hud->Reset();
  hud->AddLine(3, u"ignored", 1000);
  EXPECT_EQ(hud->lines[0].kind, 3);
  EXPECT_EQ(hud->lines[0].text[0], u'\0');
}

// The centre message is blocked after Mark; texts are cut to their buffers.
TEST_F(RaceHudTest, CentreMessagesAreCutAndBlockedAfterTheMark) {
  const std::u16string longText(300, u'x');
  hud->ShowCenterMessage(longText, longText, 1, 1.0f);
  EXPECT_EQ(hud->centreLine1.size(), RaceHud::kCentreUnits - 1);
  EXPECT_EQ(hud->SelectCentreInfo(), 5);
  hud->SetStatusText(longText);
  EXPECT_EQ(std::u16string(hud->statusText).size(), RaceHud::kTextUnits - 1);
  hud->Mark();
  hud->ShowCenterMessage(u"", u"LATER", 1, 1.0f);
  EXPECT_EQ(hud->centreLine2.size(), RaceHud::kCentreUnits - 1);
}

// A stunt's next turn starts its clock again before zero: a message shown
// late in the turn before ends there instead of waiting for its time to
// come round again.
TEST_F(RaceHudTest, ACentreMessageEndsWhenTheRaceClockGoesBack) {
  At(20000);
  hud->ShowCenterMessage(u"", u"TIME OUT!", 1, 1.0f);
  EXPECT_EQ(hud->SelectCentreInfo(), 5);
  At(-3000);
  EXPECT_NE(hud->SelectCentreInfo(), 5);
  At(20500);
  EXPECT_NE(hud->SelectCentreInfo(), 5);
}

// A participant's messages as the game sends them: a text without a line
// break is the second line; during a replay no bonus or lap event reaches
// the HUD.
TEST_F(RaceHudTest, TheParticipantsMessagesReachTheHudOutsideReplays) {
  local->hud = std::make_unique<RaceHud>(*local);
  auto& own = static_cast<RaceHud&>(*local->hud);
  rules->Record(1).ShowMessage(2.0f, u"ALONE");
  EXPECT_TRUE(own.centreLine1.empty());
  EXPECT_EQ(own.centreLine2, u"ALONE");
  rules->Record(1).ShowMessage(2.0f, u"TOP\nBOTTOM");
  EXPECT_EQ(own.centreLine1, u"TOP");
  EXPECT_EQ(own.centreLine2, u"BOTTOM");

  Message lap = Bonus(msg::kLapTime, 1000);
  lap.data = MessageData::Int(65000);
  Player::race.replayPlayback = true;
  local->HandleMessage(Bonus(msg::kWhammo, 1000));
  local->HandleMessage(lap);
  EXPECT_EQ(own.bonusCount, 0);
  EXPECT_EQ(own.lapKind, 0);
  EXPECT_EQ(own.lapStart, 0);
  Player::race.replayPlayback = false;
  local->HandleMessage(Bonus(msg::kWhammo, 1000));
  local->HandleMessage(lap);
  EXPECT_EQ(own.bonusCount, 1);
  EXPECT_EQ(own.lapKind, 1);
  EXPECT_EQ(own.lapValue, 65000);
  local->hud.reset();
}

// One bonus reads the same in the HUD's queue and in the participant's
// crash text, and each names its own bonus.
TEST_F(RaceHudTest, TheBonusQueueAndTheCrashTextNameTheSameBonus) {
  const std::pair<int32_t, std::u16string> bonuses[] = {
      {msg::kFlipBonus, u"SUPER FLIP!"}, {msg::kWhammo, u"WHAMMO!"},      {msg::kPowerHit, u"POWER HIT!"},
      {msg::kBlastOut, u"BLAST OUT!"},   {msg::kRagdollBonus, u"RAG DOLL!"}, {msg::kWreckBonus, u"WRECKED!"}};
  for (const auto& [id, name] : bonuses) {
    hud->Reset();
    hud->QueueEvent(Bonus(id, 1000));
    ASSERT_EQ(hud->bonusCount, 1) << id;
    ASSERT_NE(hud->bonus[0].text, nullptr);
    EXPECT_EQ(std::u16string(hud->bonus[0].text), name) << id;
    local->ShowCrashBonusText(Bonus(id, 1000));
    EXPECT_EQ(local->crashBonusText, name) << id;
  }
}

// A crash-bonus text message names its phrase; a replay, a tutorial or a
// peer may hold any word there, and one the phrase table lacks shows
// nothing instead of being read as an address.
TEST_F(RaceHudTest, ACrashBonusTextShowsItsPhraseAndNothingForAWildWord) {
  Message text = Bonus(msg::kCrashBonusText, 1000);
  text.data = MessageData::Int(912);
  local->ShowCrashBonusText(text);
  EXPECT_EQ(local->crashBonusText, u"POWER HIT!");
  for (uint32_t wild : {0u, 0xDEADBEEFu, 0xFFFFFFFFu, uint32_t(PhraseTable::Instance()->Count()), 0x7FFFFFFFu}) {
    local->crashBonusText.clear();
    text.data = MessageData::FromWord(wild);
    local->ShowCrashBonusText(text);
    EXPECT_TRUE(local->crashBonusText.empty()) << wild;
  }
}

// A search that reports a 1000 m lap.
class KilometreLap : public RouteSectorSearch {
 public:
  float LapLength() const override { return 1000.0f; }
  bool FindSector(const Vector3&, float, RouteSector&) override { return false; }
};

// Near a lap's end the running lap time is offered, not in split screen;
// nor can a split screen set a status text.
TEST_F(RaceHudTest, SplitScreenHasNoStatusTextNorLapTimeNearTheLapEnd) {
  KilometreLap lap;
  routeSectorSearch = &lap;
  local->lap = 1;
  local->raceDistance = 1990.0f;
  for (const int32_t mode : {GM_SINGLE_RACE, GM_SPLITSCREEN}) {
    SCOPED_TRACE(mode);
    Player::race.gameMode = mode;
    hud->Reset();
    hud->SetStatusText(u"camera");
    EXPECT_EQ(hud->statusShown, mode != GM_SPLITSCREEN);
    EXPECT_EQ(hud->SelectCentreInfo(), mode == GM_SPLITSCREEN ? 0 : 4);
  }
  routeSectorSearch = nullptr;
}

// Rules with a time limit: 65,430 ms left.
class TimedRules : public ToldRules {
 public:
  using ToldRules::ToldRules;
  int32_t TimeLeft() const override { return 65430; }
};

// The centre slots' texts: the time left as minutes, seconds and
// hundredths; the lap time as minutes'seconds''hundredths.
TEST_F(RaceHudTest, TheCentreSlotsShowTimesInTheirFormats) {
  RulesEnvironment env;
  env.race = &game->Race();
  env.queue = queue;
  TimedRules timed(env);
  timed.Begin(2, 1);
  currentRules = &timed;
  HudCapture capture;
  const auto texts = [&](int slot) {
    for (float& o : hud->slotOpacity) o = 0;
    hud->slotOpacity[slot] = 1;
    std::vector<HudDrawnText> log;
    hudTextLog = &log;
    hud->DrawCentreSlots(RaceHud::Area{0, 0, 640, 480}, 1000);
    hudTextLog = nullptr;
    std::vector<std::u16string> out;
    for (const HudDrawnText& t : log) out.push_back(t.text);
    return out;
  };
  EXPECT_EQ(hud->SelectCentreInfo(), 7);
  EXPECT_EQ(texts(6), (std::vector<std::u16string>{Phrase(1691), u"01:05:43"}));
  hud->SetPriorityMessage(1, 83450);
  EXPECT_EQ(texts(3), (std::vector<std::u16string>{Phrase(716), u"1'23''45"}));
  currentRules = rules.get();
}

// Rules with a time limit of the test's choosing.
class HelpRules : public ToldRules {
 public:
  using ToldRules::ToldRules;
  int32_t TimeLeft() const override { return left; }
  int32_t left = -1;
};

// Each help slot in its situation: the participant's hints by the rules
// kind, the stunt's help line in place of its time left while hint 1 is
// up, and what the centre bar then draws once its slots have faded in.
TEST_F(RaceHudTest, TheHelpSlotsShowInTheirSituations) {
  RulesEnvironment env;
  env.race = &game->Race();
  env.queue = queue;
  HelpRules help(env);
  help.Begin(2, 1);
  StuntRules stunt(env);
  stunt.Begin(2, 1);
  HudCapture fonts;
  const struct Case {
    const char* what;
    int32_t rules;
    bool hint1, hint2, hint3, derbyHint;
    int32_t left, state;
    int info;
    std::vector<int> phrases;
  } cases[] = {
      {"race, hint 1", GR_RACE, true, false, false, false, -1, 0, 1, {887}},
      {"race, hint 2", GR_RACE, false, true, false, false, -1, 0, 2, {887, 713}},
      {"race, hint 3", GR_RACE, false, false, true, false, -1, 0, 3, {711}},
      {"race, hint 1 before 3", GR_DEFAULT, true, false, true, false, -1, 0, 1, {887}},
      {"derby, its own hint", GR_DERBY, true, false, false, true, -1, 0, 1, {887}},
      {"derby, the race's hint alone", GR_DERBY, true, false, false, false, -1, 0, 0, {}},
      {"test drive, hint 1", GR_TEST, true, false, false, false, -1, 0, 1, {887}},
      {"stunt, no time limit, help", GR_STUNT, false, false, false, false, -1, 1, 8, {2093}},
      {"stunt, tutorial", GR_STUNT, false, false, false, false, -1, 0, 0, {}},
      {"stunt, time left", GR_STUNT, false, false, false, false, 5000, 1, 7, {1691}},
      {"stunt, time left, hint 1", GR_STUNT, true, false, false, false, 5000, 1, 8, {2093}},
      {"stunt, time left, hint 1, tutorial", GR_STUNT, true, false, false, false, 5000, 0, 0, {}},
      {"race, help state alone", GR_RACE, false, false, false, false, -1, 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player::race.rulesKind = c.rules;
    hud->Reset();
    const auto flags = [&] {
      hud->hint1 = c.hint1, hud->hint2 = c.hint2, hud->hint3 = c.hint3, hud->derbyHint = c.derbyHint;
    };
    flags();
    if (c.rules == GR_STUNT) {
      // The stunt's clock shows its time left from the display time on.
      stunt.raceTime = c.left < 0 ? 1000 : stunt.Settings().RoundMaxTime - c.left;
      stunt.tutorialPlayback = c.state == 0;
      currentRules = &stunt;
    } else {
      help.left = c.left;
      currentRules = &help;
    }
    At(1000);
    EXPECT_EQ(hud->SelectCentreInfo(), c.info);
    // A fifth of a second fades the wanted slots in.
    for (int32_t t = 1020; t <= 1300; t += 20) {
      hud->UpdateCentreInfoFades(hud->SelectCentreInfo(), t);
      hud->lastDrawTime = t;
    }
    std::vector<HudDrawnText> log;
    hudTextLog = &log;
    hud->DrawCentreSlots(RaceHud::Area{0, 0, 640, 480}, 1300);
    hudTextLog = nullptr;
    std::vector<std::u16string> drawn, wanted;
    for (const HudDrawnText& t : log) drawn.push_back(t.text);
    for (const int n : c.phrases) wanted.push_back(Phrase(n));
    if (!wanted.empty() && wanted[0] == Phrase(1691)) wanted.push_back(u"00:05:00");
    EXPECT_EQ(drawn, wanted);
  }
  currentRules = rules.get();
}

// A key hint wider than the centre bar (a long key's name in a wide font)
// shrinks into the bar, clear of the round and score panels beside it and
// centred as before; one that fits keeps its size.
TEST_F(RaceHudTest, AKeyHintWiderThanTheCentreBarShrinksBetweenThePanels) {
  FontRegistry* fonts = FontRegistry::Acquire();
  FontData wide;
  wide.cellHeight = wide.lineHeight = 16;
  wide.glyphIndex.assign(128, 0);
  FontGlyph glyph;
  glyph.u1 = glyph.v1 = 1;
  glyph.width = glyph.advance = 40;
  wide.glyphs.push_back(glyph);
  Font* title = new Font(std::move(wide), nullptr);
  ASSERT_TRUE(fonts->AddLoadedFont("Title", "", title));
  ASSERT_EQ(fonts->Find("Title"), title);
  HudCapture others;
  StuntRules stunt(Environment());
  stunt.Begin(2, 1);
  currentRules = &stunt;
  Player::race.rulesKind = GR_STUNT;
  const HudLayout& l = hud->Layout();
  const float left = l.BGStuntBarLeftWidth[1], right = 640 - l.BGStuntBarRightWidth[1];
  const auto hint = [&](float barWidth) {
    // As the stunt's bars leave it: the bar drawn between the panels, and 48.
    hud->centreWidths[1] = barWidth + 48;
    for (float& o : hud->slotOpacity) o = 0;
    hud->slotOpacity[7] = 1;
    std::vector<HudDrawnText> log;
    hudTextLog = &log;
    hud->DrawCentreSlots(RaceHud::Area{0, 0, 640, 480}, 1000);
    hudTextLog = nullptr;
    EXPECT_EQ(log.size(), 1u);
    return log.empty() ? HudDrawnText{} : log.front();
  };
  const HudDrawnText shrunk = hint(right - left - l.BGBarPadding);
  EXPECT_EQ(shrunk.text, Phrase(2093));
  ASSERT_GT(float(shrunk.text.size()) * 40, right - left) << "the hint must be too wide to fit";
  EXPECT_GE(shrunk.x, left);
  EXPECT_LE(shrunk.x + shrunk.width, right);
  EXPECT_NEAR(shrunk.x + shrunk.width / 2, 320, 0.5f);
  // A bar wide enough: the hint at its font's own size.
  const HudDrawnText whole = hint(float(shrunk.text.size()) * 40 + 100);
  EXPECT_NEAR(whole.width, float(whole.text.size()) * 40, 0.01f);
  currentRules = rules.get();
  FontRegistry::Release();
}

// The participant's situations raise the hints: the camera key in the
// first seconds after the go (the derby's own flag in a derby), the reset
// after three seconds stuck off the track, the wrong way; only for a local
// human.
TEST_F(RaceHudTest, TheParticipantsSituationsRaiseTheHints) {
  Player::race.rulesKind = GR_RACE;
  hud->UpdateHints(-500);
  EXPECT_FALSE(hud->hint1) << "the centre bar does not fade before the go";
  hud->UpdateHints(1000);
  EXPECT_TRUE(hud->hint1);
  hud->UpdateHints(RaceHud::kStartHintMs);
  EXPECT_FALSE(hud->hint1);
  local->offTrack = true;
  local->offTrackMs = RaceHud::kOffTrackHintMs;
  hud->UpdateHints(9000);
  EXPECT_FALSE(hud->hint2);
  local->offTrackMs += 20;
  hud->UpdateHints(9020);
  EXPECT_TRUE(hud->hint2);
  local->offTrack = false;
  local->wrongWay = true;
  hud->UpdateHints(9040);
  EXPECT_FALSE(hud->hint2);
  EXPECT_TRUE(hud->hint3);
  local->wrongWay = false;
  Player::race.rulesKind = GR_DERBY;
  hud->UpdateHints(1000);
  EXPECT_FALSE(hud->hint1);
  EXPECT_TRUE(hud->derbyHint);
  RaceHud other(*remote);
  other.UpdateHints(1000);
  EXPECT_FALSE(other.derbyHint || other.hint1);
}

// Line 2 of a centre message starts its zoom 0.15 s after line 1.
TEST_F(RaceHudTest, TheCentreMessagesSecondLineZoomsInAfterTheFirst) {
  TextEffectList* effects = InGameFlow::Current()->TextEffects();
  ASSERT_NE(effects, nullptr);
  effects->SetClock(3.0f);
  hud->ShowCenterMessage(u"ONE", u"TWO", 1, 1.0f);
  const TextEffectList::Entry* one = effects->Lookup(hud->centreEffects[0]);
  const TextEffectList::Entry* two = effects->Lookup(hud->centreEffects[1]);
  ASSERT_TRUE(one && two);
  EXPECT_FLOAT_EQ(one->start, 3.0f);
  EXPECT_FLOAT_EQ(two->start, 3.15f);
  EXPECT_EQ(two->kind, kTextZoomIn);
  EXPECT_FLOAT_EQ(two->duration, 0.3f);
}

}  // namespace
}  // namespace vv::test
