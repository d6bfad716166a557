// The race HUD the game's in-game flow gives a race's player: its rows and
// name column, the lap counter held to the rules' laps, a finished
// player's frame, and the view-race HUD that leaves the HUD's clock alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FlowRaceFixture.h"
#include "HeadlessWindow.h"
#include "HudCapture.h"
#include "InGameMenuPlayer.h"
#include "MenuPad.h"
#include "app/InputManager.h"
#include "car/CarMessages.h"
#include "core/MessageIds.h"
#include "game/GameMessages.h"
#include "game/flow/RaceScreen.h"
#include "game/rules/GameRules.h"
#include "core/MersenneTwister.h"
#include "hud/HudCrashParticles.h"
#include "hud/HudLayout.h"
#include "hud/HudText.h"
#include "hud/RaceHud.h"
#include "hud/InGameFlow.h"
#include "hud/InGamePageConfirm.h"
#include "game/rules/HunterPreyRules.h"
#include "app/PhraseTable.h"
#include "render/TextureCache.h"

namespace vv::test {
namespace {

constexpr int32_t kRetryPage = 13;  // the restart's yes/no question

class RaceHudRaceTest : public FlowRaceTest {
 protected:
  void SetUp() override {
    FlowRaceTest::SetUp();
    menus_ = std::make_unique<InGameMenuPlayer>();
    capture_ = std::make_unique<HudCapture>();
  }
  void TearDown() override {
    if (game->GetMode() != GameFlow::kModeNone) game->TeardownMode();
    capture_.reset();
    menus_.reset();
    FlowRaceTest::TearDown();
  }
  RaceHud& Hud() { return static_cast<RaceHud&>(*game->RacePlayers()[0]->hud); }
  std::vector<std::u16string> Texts() {
    std::vector<std::u16string> out;
    for (const HudDrawnText& t : capture_->Frame(&Hud())) out.push_back(t.text);
    return out;
  }
  static std::u16string Phrase(int n) {
    return PhraseTable::Instance() ? PhraseTable::Instance()->Get(n) : PhraseTable::kNoText;
  }
  static bool Has(const std::vector<std::u16string>& texts, std::u16string_view text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  std::unique_ptr<InGameMenuPlayer> menus_;
  std::unique_ptr<HudCapture> capture_;
};

TEST_F(RaceHudRaceTest, EightNamesGiveEightRowsAndTheColumnFitsTheWidest) {
  BuildRace(8);
  ASSERT_EQ(game->RacePlayers().size(), 8u);
  ASSERT_NE(dynamic_cast<RaceHud*>(game->RacePlayers()[0]->hud.get()), nullptr);
  RaceHud& hud = Hud();
  EXPECT_EQ(hud.rowCount, 8);
  float widest = 0;
  for (const auto& p : game->RacePlayers())
    widest = std::max(widest, MeasureHudText("FontTiny", p->GetName(), 0.75f * hud.ScaleX(), 0.75f * hud.ScaleY()));
  EXPECT_GT(widest, 0.0f);
  EXPECT_FLOAT_EQ(hud.nameColumnWidth, widest / hud.ScaleX() + 10.0f);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(hud.rows[i].playerNumber, game->RacePlayers()[size_t(i)]->playerNumber);
}

// Past the last lap the counter still shows the rules' count; a finished
// player's HUD draws no panel, but its centre slots still fade; with the
// view-race flag set the HUD's clock stays.
TEST_F(RaceHudRaceTest, LapCounterFinishedPlayerAndViewRace) {
  BuildRace(2);
  StartRace();
  // Past the countdown: the centre bar fades only on a running clock.
  for (int i = 0; i < 1000 && game->Session()->raceTime < 1000; ++i) Frame();
  ASSERT_GE(game->Session()->raceTime, 1000);
  Player& player = *game->RacePlayers()[0];
  const int32_t laps = currentRules->laps;
  ASSERT_GT(laps, 0);
  player.lap = laps + 3;
  std::vector<std::u16string> texts = Texts();
  const std::string shown = std::to_string(laps), past = std::to_string(laps + 1);
  EXPECT_TRUE(Has(texts, std::u16string(shown.begin(), shown.end())));
  EXPECT_FALSE(Has(texts, std::u16string(past.begin(), past.end())));
  EXPECT_FALSE(Has(texts, std::u16string(u"/") + std::u16string(past.begin(), past.end())));
  player.lap = 0;

  RaceHud& hud = Hud();
  player.outOfRace = true;
  // The start's help, up until now, is left out of the count.
  for (float& o : hud.slotOpacity) o = 0;
  hud.ShowCenterMessage(u"", u"YOU ARE OUT", 1, 1.0f);
  const float before = hud.slotOpacity[4];
  player.lastRaceTime += 100;
  texts = Texts();
  EXPECT_GT(hud.slotOpacity[4], before) << "the centre slot fades in";
  EXPECT_TRUE(Has(texts, u"YOU ARE OUT"));
  EXPECT_EQ(texts.size(), 1u) << "nothing but the centre message";
  player.outOfRace = false;

  hud.viewRace = true;
  const int32_t drawn = hud.lastDrawTime;
  player.lastRaceTime += 500;
  Texts();
  EXPECT_EQ(hud.lastDrawTime, drawn);
  hud.viewRace = false;
  Texts();
  EXPECT_EQ(hud.lastDrawTime, player.lastRaceTime);
}

// The headless device, noting the boxes of the 2-D pieces drawn while
// `noting`, with the material each was drawn with.
class NotingDevice : public RenderDevice {
 public:
  struct Piece {
    const Material* material = nullptr;
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    bool Overlaps(const Piece& o) const { return x0 < o.x1 - 1 && o.x0 < x1 - 1 && y0 < o.y1 - 1 && o.y0 < y1 - 1; }
  };
  std::vector<Piece> pieces;
  bool noting = false;

  void Set2DMaterial(const Material* material) override {
    material_ = material;
    RenderDevice::Set2DMaterial(material);
  }
  int AddRect(const Rect2D& r) override {
    if (noting) pieces.push_back({material_, r.x0, r.y0, r.x1, r.y1});
    return RenderDevice::AddRect(r);
  }
  int AddQuad(const Vertex2D* v) override {
    if (noting) {
      Piece piece{material_};
      for (int i = 0; i < 4; ++i) {
        piece.x0 = std::min(piece.x0, v[i].x), piece.y0 = std::min(piece.y0, v[i].y);
        piece.x1 = std::max(piece.x1, v[i].x), piece.y1 = std::max(piece.y1, v[i].y);
      }
      pieces.push_back(piece);
    }
    return RenderDevice::AddQuad(v);
  }

 private:
  const Material* material_ = nullptr;
};

// A split-screen race of two to four players through the game flow: each
// player's HUD draws every quad, rectangle and text inside its own view,
// shows its nitro bar clear of its other pieces (a lower quarter's bars at
// its bottom once covered it), and with three or four views leaves the
// screen's centre to the shared map.
// (A lone player's race is over as soon as it starts: nobody to race.)
TEST_F(RaceHudRaceTest, SplitScreenHudsDrawInsideTheirOwnViews) {
  NotingDevice device;
  ASSERT_TRUE(OpenHeadlessWindow(device, 640, 480));
  game->SetRenderDevice(&device);
  // The HUDs' sprites load, as in the game.
  struct Textures {
    Textures() { TextureCache::Acquire(); }
    ~Textures() { TextureCache::Release(); }
  } textures;
  // Each player of a split screen joins with a device of its own.
  InputManager* input = InputManager::Acquire();
  while (input->DeviceCount() < 2) input->AddDevice(std::make_unique<MenuPad>());
  for (const int views : {2, 3, 4}) {
    game->ResetRaceData();
    PreRace& pre = game->Race().preRace;
    pre.Mode = GM_SPLITSCREEN;
    pre.Level = 1;
    // What the split-screen menus fill: the local players, who race one
    // another alone.
    for (PlayerInfo& info : game->Race().playerInfo) info = PlayerInfo{};
    for (int i = 0; i < views; ++i) {
      PlayerInfo& info = game->Race().playerInfo[i];
      info.Type = PLAYERTYPE_LOCAL;
      info.CarSkin = 1;
      info.Name[0] = u'A' + char16_t(i);
    }
    game->SwitchMode(GameFlow::kModeRace);
    ASSERT_EQ(game->GetMode(), GameFlow::kModeRace) << views;
    // Each player presses start to join; the last one's press starts the
    // countdown.
    AimPursuits();
    for (int i = 0; i < 500 && game->RacePhase() != GameFlow::kPhaseReady; ++i) Frame();
    ASSERT_EQ(game->RacePhase(), GameFlow::kPhaseReady) << views;
    for (int i = 0; i < views; ++i) Send(msg::kSplitScreenJoin, i);
    for (int i = 0; i < 1000 && game->Session()->raceTime < 1000; ++i) Frame();
    ASSERT_NE(currentRaceScreen, nullptr);
    ASSERT_GE(game->Session()->raceTime, 1000) << views;
    ASSERT_NE(game->RacePhase(), GameFlow::kPhaseOver) << views;
    int checked = 0;
    for (const auto& p : game->RacePlayers()) {
      if (p->kind != Player::kLocal || !p->hud) continue;
      const std::vector<HudDrawnText> texts = capture_->Frame(p->hud.get());
      ViewRect port;
      {
        // The view as the HUD saw it, cut to the capture's 640 x 480.
        Renderer* before = CurrentRenderer();
        SetCurrentRenderer(&capture_->renderer);
        ASSERT_TRUE(currentRaceScreen->GetPlayerViewport(port, *p));
        SetCurrentRenderer(before);
      }
      const float left = float(port.x) - 0.5f, top = float(port.y) - 0.5f;
      const float right = float(port.x + port.width) + 0.5f, bottom = float(port.y + port.height) + 0.5f;
      const auto inside = [&](float x, float y) { return x >= left && x <= right && y >= top && y <= bottom; };
      const std::string where = std::to_string(views) + " views, player " + std::to_string(p->playerNumber);
      EXPECT_FALSE(texts.empty()) << where;
      for (const HudDrawnText& t : texts)
        EXPECT_TRUE(inside(t.x, t.y) && inside(t.x + t.width, t.y)) << where << ": \"" << std::string(t.text.begin(), t.text.end()) << "\" at " << t.x << ", " << t.y;
      const auto shapes = capture_->renderer.Shapes();
      EXPECT_FALSE(shapes.empty()) << where;
      for (const auto& e : shapes) {
        // Sprites, scaled by a back buffer the capture lacks, come as
        // points at the corner: they are checked on the device below.
        if (e.op == RecordingRenderer::Op::kRect && e.rect.x1 <= e.rect.x0 && e.rect.y1 <= e.rect.y0) continue;
        if (e.op == RecordingRenderer::Op::kRect)
          EXPECT_TRUE(inside(e.rect.x0, e.rect.y0) && inside(e.rect.x1, e.rect.y1))
              << where << ": rectangle " << e.rect.x0 << ", " << e.rect.y0 << " - " << e.rect.x1 << ", " << e.rect.y1;
        else
          for (const Vertex2D& v : e.quad) EXPECT_TRUE(inside(v.x, v.y)) << where << ": corner " << v.x << ", " << v.y;
      }
      // The HUD's pieces as the device draws them (its sprites scale by the
      // device's back buffer), the nitro bar's apart: its fill and sparks
      // are its own.
      const auto* hud = dynamic_cast<const RaceHud*>(p->hud.get());
      ASSERT_NE(hud, nullptr);
      const AtlasSprite* nitroBg = hud->SpriteOf(RaceHud::kSplitNitroBg);
      ASSERT_NE(nitroBg, nullptr) << where;
      {
        Renderer* before = CurrentRenderer();
        SetCurrentRenderer(&device);
        device.pieces.clear();
        device.noting = true;
        p->hud->Draw();
        device.noting = false;
        SetCurrentRenderer(before);
      }
      const AtlasSprite* barPiece = hud->SpriteOf(RaceHud::kBorder1Centre);
      ASSERT_NE(barPiece, nullptr) << where;
      std::vector<NotingDevice::Piece> others;
      NotingDevice::Piece bar;
      bool nitroDrawn = false;
      for (const NotingDevice::Piece& piece : device.pieces) {
        EXPECT_TRUE(inside(piece.x0, piece.y0) && inside(piece.x1, piece.y1))
            << where << ": a piece at " << piece.x0 << ", " << piece.y0 << " - " << piece.x1 << ", " << piece.y1;
        if (piece.material != nitroBg->material)
          others.push_back(piece);
        else if (!nitroDrawn)
          bar = piece, nitroDrawn = true;  // the background comes first
      }
      ASSERT_TRUE(nitroDrawn) << where << ": no nitro bar";
      // The bars and the HUD's other sprites keep off it (the speed digits
      // stand on its end).
      for (const NotingDevice::Piece& o : others)
        EXPECT_FALSE(o.material == barPiece->material && o.Overlaps(bar)) << where << ": a piece at " << o.x0 << ", " << o.y0 << " - " << o.x1 << ", "
                                      << o.y1 << " covers the nitro bar at " << bar.x0 << ", " << bar.y0;
      if (views > 2) {
        const HudLayout& l = HudLayout::Get();
        const NotingDevice::Piece map{nullptr, 320 - l.RaceMapSize.x / 2, 240 - l.RaceMapSize.y / 2,
                                      320 + l.RaceMapSize.x / 2, 240 + l.RaceMapSize.y / 2};
        for (const NotingDevice::Piece& o : others)
          EXPECT_FALSE(o.Overlaps(map)) << where << ": a piece at " << o.x0 << ", " << o.y0 << " - " << o.x1 << ", "
                                        << o.y1 << " lies under the shared map";
        EXPECT_FALSE(bar.Overlaps(map)) << where << ": the nitro bar lies under the shared map";
      }
      ++checked;
    }
    EXPECT_EQ(checked, views);
    game->TeardownMode();
  }
  game->SetRenderDevice(nullptr);
  InputManager::Release();
}

// The race holds the HUD's crash particles from its load to its teardown
// and the main loop advances them; the HUD's nitro flares and meter shake
// draw from the presentation generator, never the program's.
TEST_F(RaceHudRaceTest, TheRaceHoldsTheCrashParticlesAndTheHudLeavesTheProgramGeneratorAlone) {
  BuildRace(2);
  HudCrashParticles* particles = HudCrashParticles::Instance();
  ASSERT_NE(particles, nullptr);
  EXPECT_EQ(HudCrashParticles::References(), 1);
  StartRace();
  for (int i = 0; i < 1000 && game->Session()->raceTime < 500; ++i) Frame();
  EXPECT_GT(particles->LastUpdateTime(), 0);
  Player& player = *game->RacePlayers()[0];
  player.car->controls.nitro = 1.0f;
  player.nitroFraction = player.smoothedNitroFraction = 1.0f;
  player.lastFrameMs = 20;
  Hud().SetTarget(game->RacePlayers()[1]->playerNumber, 1.0f);
  player.lastRaceTime += 20;
  Hud().sparkAccumulator = 0;
  const int live = particles->LiveCount();
  const MersenneTwister program = MersenneTwister::Program();
  Texts();
  MersenneTwister expected = program;
  EXPECT_EQ(MersenneTwister::Program().Next(), expected.Next());
  EXPECT_EQ(particles->LiveCount() - live, 6) << "20 ms of burning nitro";
  game->TeardownMode();
  EXPECT_EQ(HudCrashParticles::Instance(), nullptr);
}

// AGAIN starts the player's HUD afresh, from the pause menu as from the
// post-race menu after the player was wrecked: the wreck's notice no longer
// blocks centre messages, and no bonus, network line, damage-meter car or
// card event of the run before is left.
TEST_F(RaceHudRaceTest, AgainFromEitherMenuStartsTheHudAfresh) {
  BuildRace(2);
  StartRace();
  Player& player = *game->RacePlayers()[0];
  Player& other = *game->RacePlayers()[1];
  const auto runTo = [&](int32_t t) {
    for (int i = 0; i < 2000 && game->Session()->raceTime < t; ++i) Frame();
    ASSERT_GE(game->Session()->raceTime, t);
  };
  // What a run leaves on the HUD: bonuses, network lines, the other car on
  // the damage meter, a card event.
  const auto fill = [&] {
    RaceHud& hud = Hud();
    for (const int32_t id : {int32_t(msg::kFlipBonus), int32_t(msg::kWreckBonus), int32_t(msg::kFlipBonus)}) {
      Message m;
      m.id = id;
      m.SetCategory();
      m.argument = other.playerNumber;
      m.player = game->Session()->raceTime;
      player.HandleMessage(m);
    }
    Message joined;
    joined.id = EVENT_NETWORK_PLAYER_JOINED;
    joined.SetCategory();
    player.HandleMessage(joined);
    hud.SetTarget(other.playerNumber, 1.0f);
    const int32_t card[5] = {1, 1, 10, game->Session()->raceTime, 0};
    hud.QueueCardEvent(card);
    Texts();
    EXPECT_GT(hud.bonusCount, 0);
    EXPECT_GT(hud.lineCount, 0);
    EXPECT_NE(hud.damage[RaceHud::kShown].target, nullptr);
    EXPECT_EQ(hud.cardEventCount, 1);
  };
  // AGAIN chosen on the menu that is up, then "yes" on the restart's
  // question, as a player answers them: the flow fades out, restarts the
  // race and the session puts every car back.
  const auto again = [&] {
    bool chosen = false;
    for (int i = 0; i < 1000 && !chosen; ++i) {
      chosen = menus_->Choose(msg::kRetryAsked);
      Frame();
    }
    menus_->ReleaseButtons();
    ASSERT_TRUE(chosen) << "the menu offers AGAIN";
    const auto* question = static_cast<const ConfirmPage*>(InGameFlow::Current()->Page(kRetryPage));
    ASSERT_NE(question, nullptr);
    for (int i = 0; i < 200 && !question->focused; ++i) Frame();
    ASSERT_TRUE(question->focused) << "the restart's question comes up";
    for (const int button : {kButtonDown, kButtonStart}) {
      menus_->Press(button);
      Frame();
    }
    menus_->ReleaseButtons();
    for (int i = 0; i < 500 && game->Session()->raceTime >= 0; ++i) Frame();
    ASSERT_LT(game->Session()->raceTime, 0) << "the race starts again";
  };
  const auto fresh = [&](const char* where) {
    SCOPED_TRACE(where);
    RaceHud& hud = Hud();
    EXPECT_FALSE(hud.centreBlocked);
    EXPECT_EQ(hud.bonusCount, 0);
    EXPECT_EQ(hud.lineCount, 0);
    EXPECT_EQ(hud.cardEventCount, 0);
    for (const RaceHud::DamageState& d : hud.damage) EXPECT_EQ(d.target, nullptr);
    StartRace();
    runTo(1000);
    hud.ShowCenterMessage(u"", u"GO GO GO", 1, 1.0f);
    for (int i = 0; i < 10; ++i) {
      player.lastRaceTime += 20;
      Texts();
    }
    EXPECT_TRUE(Has(Texts(), u"GO GO GO")) << "a centre message shows again";
  };

  runTo(1000);
  fill();
  Send(msg::kPauseAction, 11);
  ASSERT_TRUE(game->Paused());
  again();
  fresh("the pause menu");

  fill();
  Send(msg::kWrecked, player.playerNumber);
  EXPECT_TRUE(Hud().centreBlocked) << "the wreck's notice stays";
  // The wreck ends the race for the only local player: its post-race menu.
  for (int i = 0; i < 1000 && !(InGameFlow::Current()->menuShown && currentRules->AllLocalRecordsDone()); ++i) Frame();
  ASSERT_TRUE(InGameFlow::Current()->menuShown) << "the post-race menu is up";
  again();
  fresh("the post-race menu");
  game->TeardownMode();
}

// The tag game fills the top boxes: the player's role with the times it
// became hunter, and the time left.
TEST_F(RaceHudRaceTest, TheTagGameFillsTheTopBoxes) {
  BuildRace(2, GR_HUNTER_PREY);
  StartRace();
  for (int i = 0; i < 2000 && game->Session()->raceTime < 3000; ++i) Frame();
  auto* rules = dynamic_cast<HunterPreyRules*>(currentRules);
  ASSERT_NE(rules, nullptr);
  const auto* record =
      dynamic_cast<const HunterPreyPlayerRecord*>(rules->FindRecord(game->RacePlayers()[0]->playerNumber));
  ASSERT_NE(record, nullptr);
  const std::vector<std::u16string> texts = Texts();
  EXPECT_TRUE(Has(texts, Phrase(1691)));
  const std::string role = rules->RoleText(*record);
  if (!role.empty()) {
    EXPECT_TRUE(Has(texts, std::u16string(role.begin(), role.end())));
  }
  const std::string count = std::to_string(record->hunterCount);
  EXPECT_TRUE(Has(texts, std::u16string(count.begin(), count.end())));
  const int32_t left = std::max(rules->TimeLeft(), 0) / 1000;
  char time[16];
  std::snprintf(time, sizeof time, "%d'%02d", left / 60, left % 60);
  EXPECT_TRUE(Has(texts, std::u16string(time, time + std::strlen(time))));
  game->TeardownMode();
}

// Drawing the HUDs changes nothing of the race: one seed raced with every
// HUD drawn each frame and with none gives the same cars frame by frame.
TEST_F(RaceHudRaceTest, DrawingTheHudsLeavesTheRaceAsItIs) {
  std::vector<uint64_t> hashes[2];
  for (int drawn = 0; drawn < 2; ++drawn) {
    game->SetRaceSeed(77);
    BuildRace(4);
    StartRace();
    for (int f = 0; f < 400; ++f) {
      Frame();
      if (drawn)
        for (const auto& p : game->RacePlayers())
          if (p->hud) capture_->Frame(p->hud.get());
      hashes[drawn].push_back(HashCars());
    }
    game->TeardownMode();
  }
  ASSERT_EQ(hashes[0].size(), hashes[1].size());
  EXPECT_NE(hashes[0].front(), hashes[0].back()) << "the cars drove";
  for (size_t f = 0; f < hashes[0].size(); ++f) ASSERT_EQ(hashes[0][f], hashes[1][f]) << "frame " << f;
}

}  // namespace
}  // namespace vv::test
