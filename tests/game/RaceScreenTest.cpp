// The race screen on the demo loop: its load and unload, the starts and
// the camera input, the views' queries, camera factors and far planes, the
// crash-bonus text and the reset fade.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "RaceHarness.h"
#include "car/Car.h"
#include "core/MersenneTwister.h"
#include "core/PresentationRandom.h"
#include "game/GameCameras.h"
#include "game/GameInGameFlow.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceScreen.h"
#include "game/race/PlayerEvents.h"
#include "hud/StandInInGameFlow.h"
#include "render/CameraNode.h"

namespace vv {
namespace {

using test::RaceHarness;

// The in-game flow stand-in installed for a test, released after it.
struct InstalledInGameFlow {
  InstalledInGameFlow() { GameInGameFlow::Install<StandInInGameFlow>(); }
  ~InstalledInGameFlow() {
    while (GameInGameFlow::References() > 0) GameInGameFlow::Release();
    GameInGameFlow::Install(nullptr);
  }
};

// One camera per view 8 m behind and 3 m above its participant's car,
// looking at it; records what the screen asks of the views.
class ChaseCameras : public GameCameras {
 public:
  static inline ChaseCameras* last = nullptr;
  ChaseCameras() { last = this; }
  ~ChaseCameras() override { last = nullptr; }
  void CreatePlayerViews(int count) override {
    views.clear();
    for (int i = 0; i < count; ++i) views.emplace_back();
  }
  int ViewCount() const override { return int(views.size()); }
  void LoadCarCameras(Player&) override {}
  void LoadTrackCameras(const std::string& folder) override { trackFolder = folder; }
  void Update(float) override { Place(); }
  void SetViewParticipant(int v, Player* p) override {
    if (Valid(v)) views[size_t(v)].participant = p, ++views[size_t(v)].participantChanges;
  }
  void SetAutomaticDirector(int v, bool automatic) override {
    if (Valid(v)) views[size_t(v)].automatic = automatic;
  }
  void SelectCamera(int v, int index) override {
    if (Valid(v)) views[size_t(v)].selected = index;
  }
  int NextCamera(int v) override { return Valid(v) ? ++views[size_t(v)].selected : 0; }
  int SelectedCamera(int v) const override { return Valid(v) ? views[size_t(v)].selected : 0; }
  void SetFollowDriver(int, bool) override {}
  void ApplyView(int) override {}
  void ApplyPlayerViews() override {
    ++applied;
    Place();
  }
  void SelectReplayCamera() override {}
  void SelectRememberedCamera() override {}
  CameraNode* ViewCamera(int v) override { return Valid(v) ? &views[size_t(v)].node : nullptr; }
  bool ViewSpeedEffect(int) const override { return false; }
  void ArmGoalCamera(Ragdoll*, const Vector3&, int32_t) override {}
  void SetStuntSide(int, bool) override {}

  void Place() {
    for (View& v : views) {
      if (!v.participant || !v.participant->car) continue;
      const Matrix4& body = v.participant->car->Body().transform;
      const Vector3 target = body.Translation();
      Vector3 ahead = body.Row(2);
      ahead.y = 0.0f;
      ahead = ahead.Normalized();
      const Vector3 eye = target - ahead * 8.0f + Vector3{0.0f, 3.0f, 0.0f};
      const Vector3 forward = (target - eye).Normalized();
      const Vector3 right = Vector3{0.0f, 1.0f, 0.0f}.Cross(forward).Normalized();
      const Vector3 up = forward.Cross(right);
      Matrix4 m = Matrix4::Identity();
      m.SetRow(0, right);
      m.SetRow(1, up);
      m.SetRow(2, forward);
      m.SetTranslation(eye);
      v.node.world = v.node.local = m;
      v.node.nearZ = 0.5f;
      v.node.farZ = 500.0f;
      v.node.fov = 1.2f;
    }
  }

  struct View {
    Player* participant = nullptr;
    int participantChanges = 0;
    bool automatic = false;
    int selected = -1;
    CameraNode node;
  };
  std::deque<View> views;
  std::string trackFolder;
  int applied = 0;

 private:
  bool Valid(int v) const { return v >= 0 && v < int(views.size()); }
};

struct InstalledCameras {
  explicit InstalledCameras(int views) {
    GameCameras::Install<ChaseCameras>();
    GameCameras::Acquire()->CreatePlayerViews(views);
  }
  ~InstalledCameras() {
    GameCameras::Release();
    GameCameras::Install(nullptr);
  }
  ChaseCameras& operator*() const { return *ChaseCameras::last; }
  ChaseCameras* operator->() const { return ChaseCameras::last; }
};

// A scripted player whose camera button can be pressed.
class ButtonController : public test::ScriptedInputController {
 public:
  bool RawButtonPressed(int position) override { return position == pressed; }
  int pressed = -1;
};

std::vector<uint32_t> Draws(int n) {
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(MersenneTwister::Program().Next());
  return out;
}

Message RaceMessage(int32_t id) {
  Message m;
  m.id = id;
  m.SetCategory();
  return m;
}

// Two loads draw the same numbers after them, whatever was drawn before;
// the load holds the in-game flow and the track until the unload, and the
// cameras read the level's stage folder.
TEST(RaceScreen, LoadReseedsAndUnloadGivesBackTheLevel) {
  InstalledInGameFlow flow;
  InstalledCameras cameras(1);
  RaceHarness race(VELVANE_DEMO_ARCHIVE, 1);
  std::vector<uint32_t> first;
  for (int load = 0; load < 2; ++load) {
    Draws(load * 7 + 3);
    RaceScreen screen;
    screen.Load(*race.session, RaceScreenSetup{});
    EXPECT_EQ(currentRaceScreen, &screen);
    ASSERT_NE(race.session->Track(), nullptr);
    ASSERT_NE(GameInGameFlow::Instance(), nullptr);
    ASSERT_NE(race.players[0]->car, nullptr);
    EXPECT_EQ(cameras->trackFolder, "data/tracks/demo/demo1/a/");
    const std::vector<uint32_t> draws = Draws(4);
    if (load == 0) first = draws;
    else EXPECT_EQ(draws, first);
    screen.Unload();
    EXPECT_EQ(currentRaceScreen, nullptr);
    EXPECT_EQ(race.session->Track(), nullptr);
    EXPECT_EQ(GameInGameFlow::Instance(), nullptr);
  }
}

// The start messages set up the views: the player's director in a race
// and the automatic one in a replay; split screen starts on camera 0, one
// view on the preferred camera, which the camera button changes and the
// next race keeps.
TEST(RaceScreen, StartsChooseDirectorsAndThePreferredCameraOutlivesTheRace) {
  InstalledInGameFlow flow;
  InstalledCameras cameras(2);
  RaceHarness race(VELVANE_DEMO_ARCHIVE, 2, [](int32_t n) {
    auto p = std::make_unique<test::ScriptedPlayer>(n);
    p->kind = Player::kLocal;
    return p;
  });
  ButtonController button;
  race.players[0]->input = &button;
  RaceScreen::preferredCamera = 2;
  {
    RaceScreen screen;
    screen.Load(*race.session, RaceScreenSetup{});
    // One view: the preferred camera.
    screen.HandleMessage(RaceMessage(RaceScreen::kRaceStart));
    EXPECT_EQ(cameras->views[0].participant, race.players[0].get());
    EXPECT_FALSE(cameras->views[0].automatic);
    EXPECT_EQ(cameras->views[0].selected, 2);
    EXPECT_EQ(cameras->applied, 1);
    EXPECT_FALSE(RaceScreen::replayPublished);
    // The button moves to the next camera and remembers it.
    button.pressed = 9;
    screen.UpdateCameraInput();
    EXPECT_EQ(cameras->views[0].selected, 3);
    EXPECT_EQ(RaceScreen::preferredCamera, 3);
    // A replay: the automatic director, no camera input; the participant
    // is the same, so it is not given again.
    screen.HandleMessage(RaceMessage(RaceScreen::kReplayStart));
    EXPECT_TRUE(cameras->views[0].automatic);
    EXPECT_EQ(cameras->views[0].participantChanges, 1);
    EXPECT_TRUE(RaceScreen::replayPublished);
    screen.UpdateCameraInput();
    EXPECT_EQ(RaceScreen::preferredCamera, 3);
    screen.Unload();
  }
  button.pressed = -1;
  {
    RaceScreen screen;
    screen.Load(*race.session, RaceScreenSetup{});
    screen.OnRaceStart(0);
    EXPECT_EQ(cameras->views[0].selected, 3);
    // Split screen: every view starts on camera 0.
    race.session->AddViewParticipant(*race.players[1]);
    race.session->viewLayout.count = 2;
    screen.OnRaceStart(0);
    EXPECT_EQ(cameras->views[0].selected, 0);
    EXPECT_EQ(cameras->views[1].selected, 0);
    EXPECT_EQ(cameras->views[1].participant, race.players[1].get());
    EXPECT_EQ(screen.FocusedPlayerIndex(), 0);
    screen.Unload();
  }
  RaceScreen::preferredCamera = 0;
}

// The factor shakes with the rumble above 0.25 outside a replay and grows
// for five seconds after a wreck; the far plane follows the visibility.
TEST(RaceScreen, CameraFactorsAndFarPlanes) {
  Player p(1);
  const struct {
    float vibration;
    bool wrecked, replay, driverOut;
    int32_t wreckedMs;
    float factor;
  } cases[] = {
      {0.2f, false, false, false, 0, 1.0f},     {0.5f, false, false, false, 0, 1.3f},
      {0.5f, false, true, false, 0, 1.0f},      {0.5f, false, false, true, 0, 1.0f},
      {0.0f, true, false, false, 2500, 1.15f},  {0.0f, true, false, false, 5000, 1.3f},
      {0.0f, true, false, false, 90000, 1.3f},
  };
  for (const auto& c : cases) {
    p.vibration = c.vibration;
    p.wrecked = c.wrecked;
    p.driverOut = c.driverOut;
    p.timeOutOfRaceMs = c.wreckedMs;
    EXPECT_NEAR(RaceScreen::CameraFactor(p, c.replay), c.factor, 1e-5f) << c.vibration << " " << c.wreckedMs;
  }
  EXPECT_FLOAT_EQ(RaceScreen::LimitFarPlane(1000.0f, 0, 400.0f), 200.0f);
  EXPECT_FLOAT_EQ(RaceScreen::LimitFarPlane(1000.0f, 100, 400.0f), 600.0f);
  EXPECT_FLOAT_EQ(RaceScreen::LimitFarPlane(300.0f, 100, 400.0f), 300.0f);
  // A track without a view distance leaves the camera's own.
  EXPECT_FLOAT_EQ(RaceScreen::LimitFarPlane(300.0f, 50, 0.0f), 300.0f);
}

// The text shows 1.4 s: full until 1.1 s, then fading (the effect's fade
// starts once), shaking less and less until 0.6 s. A second bonus while
// one shows replaces the text and restarts the clock without a second
// overlay. The shake draws only from the presentation generator.
TEST(RaceScreen, CrashBonusTextTimingAndReplacement) {
  EXPECT_FLOAT_EQ(Player::CrashBonusAlpha(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(Player::CrashBonusAlpha(1.1f), 1.0f);
  EXPECT_NEAR(Player::CrashBonusAlpha(1.25f), 0.5f, 1e-5f);
  EXPECT_NEAR(Player::CrashBonusAlpha(1.4f), 0.0f, 1e-5f);
  EXPECT_FLOAT_EQ(Player::CrashBonusShake(0.0f), 1.0f);
  EXPECT_NEAR(Player::CrashBonusShake(0.3f), 0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(Player::CrashBonusShake(1.0f), 0.0f);

  InstalledInGameFlow installed;
  GameFlow* game = GameFlow::Acquire();
  GameInGameFlow* flow = GameInGameFlow::Acquire();
  flow->Load();
  auto& effects = static_cast<StandInInGameFlow&>(*flow);
  {
    Player p(3);
    Message first = RaceMessage(player_event::kCrashBonusText);
    first.data = MessageData::Pointer(u"SMASH");
    p.ShowCrashBonusText(first);
    const int overlays = game->Overlays().Count();
    game->Overlays().DrawAll(700);
    Message second = first;
    second.data = MessageData::Pointer(u"CRUNCH");
    p.ShowCrashBonusText(second);
    EXPECT_EQ(game->Overlays().Count(), overlays);
    EXPECT_EQ(p.crashBonusText, u"CRUNCH");
    EXPECT_FLOAT_EQ(p.crashBonusClock, 0.0f);
    EXPECT_EQ(effects.Effect(3)->restarts, 2);
    EXPECT_EQ(effects.Effect(3)->style, 1);
    EXPECT_FLOAT_EQ(effects.Effect(3)->seconds, 0.6f);

    MersenneTwister program = MersenneTwister::Program();
    MersenneTwister presentation = PresentationRandom::Generator();
    game->Overlays().DrawAll(1100);
    EXPECT_EQ(effects.Effect(3)->fades, 0);
    game->Overlays().DrawAll(50);
    game->Overlays().DrawAll(50);
    EXPECT_EQ(effects.Effect(3)->fades, 1);
    EXPECT_EQ(effects.Effect(3)->mode, 3);
    EXPECT_FLOAT_EQ(effects.Effect(3)->seconds, 0.3f);
    EXPECT_EQ(p.crashBonusText, u"CRUNCH");
    EXPECT_EQ(MersenneTwister::Program().Next(), program.Next());
    EXPECT_NE(PresentationRandom::Generator().Next(), presentation.Next());
    game->Overlays().DrawAll(250);
    EXPECT_TRUE(p.crashBonusText.empty());
    EXPECT_EQ(p.crashBonusOverlayKey, 0);
    EXPECT_EQ(game->Overlays().Count(), overlays - 1);
  }
  flow->Unload();
  GameInGameFlow::Release();
  GameFlow::Release();
}

// The viewport of a participant is the view showing it, cut to the render
// target; the HUD rectangle is inset by the safe margin.
TEST(RaceScreen, ViewportQueriesFindTheParticipantsView) {
  InstalledInGameFlow flow;
  RaceHarness race(VELVANE_DEMO_ARCHIVE, 3);
  RaceScreen screen;
  screen.Load(*race.session, RaceScreenSetup{});
  race.session->AddViewParticipant(*race.players[1]);
  race.session->SetViewLayout(2, 640, 480);
  screen.OnRaceStart(0);
  int32_t record[6];
  ASSERT_TRUE(screen.GetPlayerViewRecord(*race.players[1], record));
  EXPECT_EQ(std::vector<int32_t>(record, record + 6), (std::vector<int32_t>{0, 240, 640, 240, 2, 1}));
  EXPECT_FALSE(screen.GetPlayerViewRecord(*race.players[2], record));
  ViewRect rect;
  EXPECT_FALSE(screen.GetPlayerViewport(rect, *race.players[2]));
  RaceScreen::hudSafeMargin = 16;
  ASSERT_TRUE(screen.GetPlayerViewportRect(*race.players[1], rect));
  EXPECT_EQ(rect.x, 16);
  EXPECT_EQ(rect.y, 256);
  EXPECT_EQ(rect.width, 608);
  EXPECT_EQ(rect.height, 208);
  RaceScreen::hudSafeMargin = 0;
  screen.Unload();
}

}  // namespace
}  // namespace vv
