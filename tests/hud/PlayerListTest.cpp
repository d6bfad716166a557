// The race HUD's player list over the in-game flow's small race: names
// gliding to new places, the list sliding in and out with the display
// switch and with voice chat, its colours, and its icons online.

#include <algorithm>
#include <climits>
#include <vector>

#include "HudCapture.h"
#include "InGameFlowFixture.h"
#include "game/GameNetworkSession.h"
#include "hud/HudLayout.h"
#include "hud/RaceHud.h"

namespace vv::test {
namespace {

// A session with a voice layer: the network ids in `talking` talk now.
class VoiceSession : public GameNetworkSession {
 public:
  bool Active() const override { return true; }
  MessageReceiver* Receiver() override { return nullptr; }
  uint32_t NextRandom() override { return 0; }
  bool HasVoiceLayer() const override { return true; }
  bool VoiceOff() const override { return off; }
  bool IsPeerTalking(int32_t id) const override { return std::count(talking.begin(), talking.end(), id) > 0; }
  std::vector<int32_t> talking;
  bool off = false;
};

class PlayerListTest : public InGameFlowTest {
 protected:
  void SetUp() override {
    InGameFlowTest::SetUp();
    for (int i = 0; i < 256; ++i) palette[i] = 0xFF000000u | uint32_t(i);
    game->SetPalette(palette);
    hud = std::make_unique<RaceHud>(*local);
    local->wideName = u"Own";
    remote->wideName = u"Other";
    remote->networkId = 22;
    remote->colour = 66;
    hud->rows[0] = {1, 1};
    hud->rows[1] = {2, 2};
    hud->rowCount = 2;
    SetPlaces(1, 2);
    hud->lastDrawTime = 1000;
  }
  void TearDown() override {
    hud.reset();
    game->SetPalette(nullptr);
    Player::race = PlayerRaceContext{};
    InGameFlowTest::TearDown();
  }

  void SetPlaces(int32_t own, int32_t other) {
    rules->Record(1).position = rules->Record(1).visualPosition = own;
    rules->Record(2).position = rules->Record(2).visualPosition = other;
  }
  // One frame `ms` after the last: the list at (8, 76), its texts kept.
  std::vector<HudDrawnText> Frame(int32_t ms = 10) {
    const int32_t t = hud->lastDrawTime + ms;
    local->lastRaceTime = t;
    std::vector<HudDrawnText> texts;
    Renderer* before = CurrentRenderer();
    SetCurrentRenderer(&capture.renderer);
    capture.renderer.Clear();
    hudTextLog = &texts;
    hud->DrawPlayerList(*local, 8, 76);
    hudTextLog = nullptr;
    SetCurrentRenderer(before);
    hud->lastDrawTime = t;
    return texts;
  }
  void Frames(int n, int32_t ms = 10) {
    for (int i = 0; i < n; ++i) Frame(ms);
  }
  static const HudDrawnText* Find(const std::vector<HudDrawnText>& texts, std::u16string_view text) {
    for (const HudDrawnText& t : texts)
      if (t.text == text) return &t;
    return nullptr;
  }

  uint32_t palette[256];
  HudCapture capture;
  std::unique_ptr<RaceHud> hud;
};

// Two cars swap places: the names cross at a tenth of a second per row
// while the place numbers stay; a frame without time puts them there at
// once.
TEST_F(PlayerListTest, SwappedNamesCrossAtATenthOfASecondPerRow) {
  hud->listForcedOn = true;
  Frames(20);
  const float rowHeight = HudLayout::Get().PlayerListNameYSize;
  const std::vector<HudDrawnText> before = Frame();
  SetPlaces(2, 1);
  Frames(5);
  EXPECT_FLOAT_EQ(hud->rows[0].displayedRow, 1.5f);
  EXPECT_FLOAT_EQ(hud->rows[1].displayedRow, 1.5f);
  Frames(4);
  const std::vector<HudDrawnText> after = Frame();
  EXPECT_FLOAT_EQ(hud->rows[0].displayedRow, 2.0f);
  EXPECT_FLOAT_EQ(hud->rows[1].displayedRow, 1.0f);
  EXPECT_NEAR(Find(after, u"Own")->y - Find(before, u"Own")->y, rowHeight * hud->ScaleY(), 1e-3f);
  EXPECT_NEAR(Find(after, u"Other")->y - Find(before, u"Other")->y, -rowHeight * hud->ScaleY(), 1e-3f);
  for (const char16_t* number : {u"1.", u"2."}) EXPECT_FLOAT_EQ(Find(after, number)->y, Find(before, number)->y);
  SetPlaces(1, 2);
  Frame(0);
  EXPECT_FLOAT_EQ(hud->rows[0].displayedRow, 1.0f);
}

// The display switch brings the list in over an eighth of a second,
// from 200 units to the left, and takes it out again; hidden, nothing is drawn,
// not even on a frame without time.
TEST_F(PlayerListTest, TheDisplaySwitchSlidesTheListInAndOut) {
  EXPECT_TRUE(Frame().empty());
  hud->ToggleDisplay();
  Frames(6);
  EXPECT_NEAR(hud->listOpacity, 0.48f, 1e-4f);
  const std::vector<HudDrawnText> half = Frame(0);
  const std::vector<HudDrawnText> half2 = Frame(5);
  EXPECT_NEAR(hud->listOpacity, 0.52f, 1e-4f);
  Frames(10);
  EXPECT_FLOAT_EQ(hud->listOpacity, 1.0f);
  const std::vector<HudDrawnText> in = Frame();
  EXPECT_NEAR(Find(in, u"1.")->x, 8 * hud->ScaleX(), 1e-3f);
  EXPECT_NEAR(Find(half, u"1.")->x, (8 - 0.52f * 200) * hud->ScaleX(), 1e-2f) << "a frame without time keeps o";
  EXPECT_NEAR(Find(half2, u"1.")->x, (8 - 0.48f * 200) * hud->ScaleX(), 1e-2f);
  EXPECT_FALSE(capture.renderer.Rects().empty()) << "the background";

  hud->ToggleDisplay();
  Frames(12);
  EXPECT_FALSE(Frame(1).empty());
  EXPECT_TRUE(Frame().empty());
  EXPECT_FLOAT_EQ(hud->listOpacity, 0.0f);
  EXPECT_TRUE(Frame(0).empty());
  EXPECT_TRUE(capture.renderer.entries.empty());
}

// Talk shorter than the show delay never brings the list up; longer talk
// does, and the list stays the hide delay after the last talk, then slides
// out in an eighth of a second. With the session's voice off, or without a
// voice layer, talk shows nothing.
TEST_F(PlayerListTest, VoiceShowsTheListAfterItsDelayAndHidesItAfterItsOwn) {
  const HudLayout& l = HudLayout::Get();
  ASSERT_GT(l.PlayerListVoiceShowDelay, 100);
  ASSERT_GT(l.PlayerListVoiceHideDelay, 200);
  GameNetworkSession::Install<VoiceSession>();
  auto* voice = static_cast<VoiceSession*>(GameNetworkSession::Acquire());
  voice->talking = {22};
  Frames(l.PlayerListVoiceShowDelay / 10 - 1);
  voice->talking.clear();
  Frames(100);
  EXPECT_EQ(hud->listOpacity, 0.0f) << "short talk";
  EXPECT_EQ(hud->talkStart, INT32_MAX);

  voice->talking = {22};
  Frame();
  const int32_t start = hud->talkStart;
  Frames(l.PlayerListVoiceShowDelay / 10 + 20);
  EXPECT_FLOAT_EQ(hud->listOpacity, 1.0f);
  voice->talking.clear();
  const int32_t last = hud->lastTalk;
  EXPECT_GT(last, start);
  while (hud->lastDrawTime + 10 < last + l.PlayerListVoiceHideDelay) Frame();
  EXPECT_FLOAT_EQ(hud->listOpacity, 1.0f) << "up for the whole hide delay";
  Frame();
  Frames(11);
  EXPECT_GT(hud->listOpacity, 0.0f);
  Frame();
  EXPECT_FLOAT_EQ(hud->listOpacity, 0.0f) << "out in an eighth of a second";

  voice->off = true;
  voice->talking = {22};
  Frames(l.PlayerListVoiceShowDelay / 10 + 20);
  EXPECT_EQ(hud->listOpacity, 0.0f) << "voice off";
  GameNetworkSession::Release();
  GameNetworkSession::Install(nullptr);
  Frames(l.PlayerListVoiceShowDelay / 10 + 20);
  EXPECT_EQ(hud->listOpacity, 0.0f) << "no voice layer";
}

// The owner is highlighted; a finished driver's name and place are grey.
// Online each name has an icon in its colour, a speaker while talking;
// offline none.
TEST_F(PlayerListTest, ColoursAndIcons) {
  AtlasSprite icon, speaker;
  Material iconMaterial, speakerMaterial;
  for (auto [sprite, material] : {std::pair{&icon, &iconMaterial}, std::pair{&speaker, &speakerMaterial}}) {
    sprite->material = material;
    SpriteAtlas::AddFrame(sprite, {12, 12}, {0, 0}, {0.5f, 0.5f});
  }
  hud->SetSprite(RaceHud::kPlayerListIcon, &icon);
  hud->SetSprite(RaceHud::kPlayerListSpeaker, &speaker);
  hud->listForcedOn = true;
  Frames(20);
  std::vector<HudDrawnText> texts = Frame();
  EXPECT_EQ(Find(texts, u"Own")->colour, palette[41]);
  EXPECT_EQ(Find(texts, u"1.")->colour, palette[41]);
  EXPECT_EQ(Find(texts, u"Other")->colour, palette[39]);
  EXPECT_EQ(Find(texts, u"2.")->colour, palette[39]);
  auto quadsWith = [&](const Material* m) {
    int n = 0;
    const Material* current = nullptr;
    for (const auto& e : capture.renderer.entries) {
      if (e.op == RecordingRenderer::Op::kMaterial) current = e.material;
      if (e.op == RecordingRenderer::Op::kRect && current == m) ++n;
    }
    return n;
  };
  EXPECT_EQ(quadsWith(&iconMaterial) + quadsWith(&speakerMaterial), 0) << "offline";

  remote->outOfRace = true;
  texts = Frame();
  EXPECT_EQ(Find(texts, u"Other")->colour, palette[44]);
  EXPECT_EQ(Find(texts, u"2.")->colour, palette[44]);

  Player::race.gameMode = GM_ONLINE_MULTIPLAYER;
  GameNetworkSession::Install<VoiceSession>();
  auto* voice = static_cast<VoiceSession*>(GameNetworkSession::Acquire());
  voice->talking = {22};
  Frame();
  EXPECT_EQ(quadsWith(&iconMaterial), 1);
  EXPECT_EQ(quadsWith(&speakerMaterial), 1);
  bool tinted = false;
  for (const Rect2D& r : capture.renderer.Rects()) tinted = tinted || r.color == palette[66];
  EXPECT_TRUE(tinted) << "the speaker in the talker's colour";
  GameNetworkSession::Release();
  GameNetworkSession::Install(nullptr);
}

}  // namespace
}  // namespace vv::test
