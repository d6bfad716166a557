// The race screen on the demo loop: its load and unload, the starts and
// the camera input, the views' queries, camera factors and far planes, the
// crash-bonus text and the reset fade.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "DemoArenaLevel.h"
#include "QuietGameSound.h"
#include "RaceHarness.h"
#include "ScriptTestUtil.h"
#include "RenderFixture.h"
#include "RecordingRenderer.h"
#include "camera/RaceViewService.h"
#include "car/Car.h"
#include "car/CarShadow.h"
#include "car/SkidMarks.h"
#include "app/InputManager.h"
#include "app/PhraseTable.h"
#include "app/SettingsStore.h"
#include "core/MersenneTwister.h"
#include "core/MessageQueue.h"
#include "core/PresentationRandom.h"
#include "core/QfsManager.h"
#include "game/GameCameras.h"
#include "game/GameInGameFlow.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceScreen.h"
#include "game/flow/StuntTutorial.h"
#include "game/GameMessages.h"
#include "game/GameLoadingScreen.h"
#include "game/race/RaceLoadingScreen.h"
#include "game/race/CrashBonusPhrase.h"
#include "game/GameHud.h"
#include "hud/InGameFlow.h"
#include "hud/Minimap.h"
#include "render/CameraNode.h"
#include "render/DeviceTexture.h"
#include "render/Font.h"
#include "render/FontRegistry.h"
#include "render/TextureCache.h"
#include "TestPaths.h"

namespace vv {
namespace {

using test::RaceHarness;

// The game's in-game flow installed for a test, released after it.
struct InstalledInGameFlow {
  InstalledInGameFlow() { GameInGameFlow::Install<InGameFlow>(); }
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
    for (int i = 0; i < count; ++i) {
      View& v = views.emplace_back();
      v.node.nearZ = 0.5f;
      v.node.farZ = 500.0f;
      v.node.fov = 1.2f;
    }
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
  bool ActionPressed(int a) override { return a == action; }
  int pressed = -1, action = -1;
};

// The sound system's calls the race screen makes, in order.
class SoundCalls : public test::QuietGameSound {
 public:
  void LoadSampleBanks() override { calls.push_back("load banks"); }
  void FreeSampleBanks() override { calls.push_back("free banks"); }
  void MuteEffects(bool muted) override { calls.push_back(muted ? "mute" : "unmute"); }
  void ResumeMusic() override { calls.push_back("resume music"); }
  void ClearPendingEvents() override { calls.push_back("clear events"); }
  std::vector<std::string> calls;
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

// Counts the stages a load completes and what it asked the screen for.
class CountingLoadingScreen : public GameLoadingScreen, public RaceLoadingScreen {
 public:
  void LoadList(const char*) override {}
  RaceLoadingScreen* AcquireProgress(int stages, LoadKind kind, int level) override {
    asked = {stages, int(kind), level};
    stagesDone = 0;
    shown = true;
    return this;
  }
  void ReleaseProgress() override { shown = false; }
  void Advance(float) override {}
  void Redraw() override {}
  void CompleteStage() override { ++stagesDone; }
  std::array<int, 3> asked{};
  int stagesDone = 0;
  bool shown = false;
};

// Two loads draw the same numbers after them, whatever was drawn before;
// the load holds the in-game flow and the track until the unload (a
// screen loaded again sets its views up afresh), the
// cameras read the level's stage folder, and the loading screen shows
// the track's stage and one per car, then goes. Every start unmutes the
// effects and resumes paused music; the unload drops the sound events
// still pending once the banks are freed.
TEST(RaceScreen, LoadReseedsAndUnloadGivesBackTheLevel) {
  SoundCalls sound;
  gameSound = &sound;
  struct Uninstall {
    ~Uninstall() { gameSound = nullptr; }
  } uninstall;
  InstalledInGameFlow flow;
  InstalledCameras cameras(1);
  GameLoadingScreen::Install<CountingLoadingScreen>();
  auto* loading = static_cast<CountingLoadingScreen*>(GameLoadingScreen::Acquire());
  RaceHarness race(VELVANE_DEMO_ARCHIVE, 2);
  std::vector<uint32_t> first;
  RaceScreen screen;
  for (int load = 0; load < 2; ++load) {
    Draws(load * 7 + 3);
    screen.Load(*race.session, RaceScreenSetup{});
    EXPECT_EQ(currentRaceScreen, &screen);
    ASSERT_NE(race.session->Track(), nullptr);
    ASSERT_NE(GameInGameFlow::Instance(), nullptr);
    ASSERT_NE(race.players[0]->car, nullptr);
    EXPECT_EQ(cameras->trackFolder, "data/tracks/demo/demo1/a/");
    EXPECT_FALSE(loading->shown);
    // The second load finds the cars made.
    if (load == 0) {
      EXPECT_EQ(loading->stagesDone, 3);
      // A stage for the track, one per participant and one for the rest.
      EXPECT_EQ(loading->asked, (std::array<int, 3>{3, GameLoadingScreen::kLoadGeneric, 1}));
    }
    const std::vector<uint32_t> draws = Draws(4);
    if (load == 0) {
      first = draws;
    } else {
      EXPECT_EQ(draws, first);
    }
    // A screen used again gives its views their participants afresh.
    sound.calls.clear();
    screen.OnRaceStart(0);
    EXPECT_EQ(cameras->views[0].participantChanges, load + 1);
    EXPECT_EQ(sound.calls, (std::vector<std::string>{"unmute", "resume music"}));
    sound.calls.clear();
    screen.Unload();
    EXPECT_EQ(sound.calls, (std::vector<std::string>{"free banks", "clear events"}));
    EXPECT_EQ(currentRaceScreen, nullptr);
    EXPECT_EQ(race.session->Track(), nullptr);
    EXPECT_EQ(GameInGameFlow::Instance(), nullptr);
  }
  GameLoadingScreen::Release();
  GameLoadingScreen::Install(nullptr);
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
    screen.HandleMessage(RaceMessage(msg::kRaceStart));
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
    Minimap map;
    map.loaded = true;
    test::RecordingRenderer renderer;
    Renderer* const before = CurrentRenderer();
    SetCurrentRenderer(&renderer);
    EXPECT_TRUE(map.MayDraw());
    screen.HandleMessage(RaceMessage(msg::kReplayStart));
    // Nor is the track map drawn over a replay.
    EXPECT_FALSE(map.MayDraw());
    SetCurrentRenderer(before);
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

// An online stunt event shows another player's turn through the other
// director; the player here switches directors with action 2, and his own
// camera button does nothing meanwhile.
TEST(RaceScreen, OnlineStuntTurnsOfOthersUseTheOtherDirector) {
  InstalledInGameFlow flow;
  InstalledCameras cameras(1);
  RaceHarness race(VELVANE_DEMO_ARCHIVE, 2);
  ButtonController button;
  race.players[0]->input = &button;
  race.players[1]->kind = Player::kRemote;
  race.players[1]->local = false;
  RaceScreen screen;
  screen.Load(*race.session, RaceScreenSetup{});
  Player::race.gameMode = GM_ONLINE_MULTIPLAYER;
  Player::race.rulesKind = GR_STUNT;
  // The turn is the remote player's: the one view follows him.
  race.session->singleFocus = true;
  race.session->focusPlayer = 2;
  screen.OnRaceStart(0);
  ASSERT_EQ(cameras->views[0].participant, race.players[1].get());
  EXPECT_TRUE(cameras->views[0].automatic);
  button.action = 2;
  button.pressed = 9;
  const int selected = cameras->views[0].selected;
  screen.UpdateCameraInput();
  EXPECT_FALSE(cameras->views[0].automatic);
  EXPECT_EQ(cameras->views[0].selected, selected);
  // His own turn: the car camera, and the button cycles it.
  race.session->focusPlayer = 1;
  screen.OnRaceStart(0);
  EXPECT_FALSE(cameras->views[0].automatic);
  screen.UpdateCameraInput();
  EXPECT_EQ(cameras->views[0].selected, selected + 1);
  race.session->singleFocus = false;
  RaceScreen::preferredCamera = 0;
  Player::race = PlayerRaceContext{};
  screen.Unload();
}

// A stunt tutorial while it plays: the race pauses when a page begins to
// wait, confirm hides it and resumes, back leaves the tutorial (the stunt
// starts) as left by the player.
TEST(RaceScreen, TutorialInputPausesConfirmsAndLeaves) {
  MessageQueue* queue = MessageQueue::Acquire();
  std::vector<int32_t> ids;
  const auto keep = [](const Message& m, void* user) { static_cast<std::vector<int32_t>*>(user)->push_back(m.id); };
  queue->AddListener(keep, 0xFFFFFFFFu, &ids);
  InputManager* input = InputManager::Acquire();
  auto pad = std::make_unique<ButtonController>();
  ButtonController& button = *pad;
  input->AddDevice(std::move(pad));
  StuntTutorial tutorial(queue);
  {
    ScriptState state("tutorial");
    state.OpenLibraries();
    test::RunScript(state, R"(
      BailOut = 5000
      LaunchAt = 3000
      PageCount = 1
      ReplayFile = "tutorial.rep"
      Pages = { { ShowTime = 500, ItemCount = 1, Items = { { ItemType = 0, Position = { 10, 20 }, Identifier = 7 } } } }
    )");
    tutorial.Read(state.State());
  }
  RaceScreen screen;
  screen.tutorial = &tutorial;
  const auto seen = [&](int32_t id) { return std::count(ids.begin(), ids.end(), id); };
  for (int frame = 0; frame < 20 && !seen(msg::kPause); ++frame) {
    screen.HandleTutorialInput(100);
    queue->Process(0);
  }
  EXPECT_EQ(seen(msg::kPause), 1);
  ASSERT_TRUE(tutorial.PageWaiting);
  // Waiting: the clock stands.
  const int32_t elapsed = tutorial.Elapsed;
  screen.HandleTutorialInput(100);
  EXPECT_EQ(tutorial.Elapsed, elapsed);
  button.action = RaceScreen::kConfirmAction;
  screen.HandleTutorialInput(100);
  queue->Process(0);
  EXPECT_EQ(seen(msg::kResume), 1);
  EXPECT_FALSE(tutorial.PageWaiting);
  button.action = RaceScreen::kBackAction;
  skipNextPause = false;
  screen.HandleTutorialInput(100);
  queue->Process(0);
  EXPECT_EQ(seen(msg::kRaceStart), 1);
  EXPECT_TRUE(skipNextPause);
  skipNextPause = false;
  InputManager::Release();
  queue->RemoveListener(keep);
  MessageQueue::Release();
}

// The frame's far planes follow the visibility setting: half the track's
// view distance at 0, one and a half at 100 (split-screen views by the
// split-screen distance), never beyond the camera's own; the near plane is
// at least 0.05.
TEST(RaceScreen, FramesLimitTheViewCamerasByTheVisibility) {
  InstalledInGameFlow flow;
  InstalledCameras cameras(1);
  SettingsStore* settings = SettingsStore::Acquire();
  const int32_t visibility = settings->visibility;
  RaceHarness race(VELVANE_DEMO_ARCHIVE, 1);
  RaceScreen screen;
  screen.Load(*race.session, RaceScreenSetup{});
  race.StartRace();
  screen.OnRaceStart(0);
  const float distance = race.session->Track()->maxVisibility;
  ASSERT_GT(distance, 0.0f);
  CameraNode& camera = *cameras->ViewCamera(0);
  for (const auto& [setting, far] : {std::pair{0, 0.5f * distance}, std::pair{100, 1.5f * distance}}) {
    settings->visibility = setting;
    camera.farZ = 1.0e6f;
    camera.nearZ = 0.01f;
    screen.Update(10);
    EXPECT_FLOAT_EQ(camera.farZ, far) << setting;
    EXPECT_FLOAT_EQ(camera.nearZ, 0.05f);
  }
  camera.farZ = 10.0f;
  screen.Update(10);
  EXPECT_FLOAT_EQ(camera.farZ, 10.0f);
  // Split screen: the stage's split-screen distance.
  race.session->Track()->maxVisibilitySplit = distance * 0.5f;
  race.session->viewLayout.count = 2;
  camera.farZ = 1.0e6f;
  screen.Update(10);
  EXPECT_FLOAT_EQ(camera.farZ, 0.75f * distance);
  race.session->viewLayout.count = 1;
  settings->visibility = visibility;
  screen.Unload();
  SettingsStore::Release();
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
  TextEffectList& list = *static_cast<InGameFlow&>(*flow).TextEffects();
  const TextEffectList::Entry* effect = list.Lookup(static_cast<InGameFlow&>(*flow).TextEffectId(3));
  ASSERT_NE(effect, nullptr);
  // The texts are phrases: the demo's language file holds them.
  MountArchive(VELVANE_DEMO_ARCHIVE);
  PhraseTable* phrases = PhraseTable::Acquire();
  phrases->LoadLanguageList();
  phrases->Load(0);
  {
    Player p(3);
    Message first = RaceMessage(msg::kCrashBonusText);
    first.data = MessageData::Int(CrashBonusPhrase(msg::kFlipBonus));
    p.ShowCrashBonusText(first);
    const int overlays = game->Overlays().Count();
    game->Overlays().DrawAll(700);
    list.Advance(0.7f);
    Message second = RaceMessage(msg::kWhammo);
    p.ShowCrashBonusText(second);
    EXPECT_EQ(game->Overlays().Count(), overlays);
    EXPECT_EQ(p.crashBonusText, u"WHAMMO!");
    EXPECT_FLOAT_EQ(p.crashBonusClock, 0.0f);
    // The second text started its effect again: a reveal in style 1.
    EXPECT_FLOAT_EQ(effect->start, 0.7f);
    EXPECT_TRUE(effect->running);
    EXPECT_EQ(effect->kind, kTextReveal);
    EXPECT_EQ(effect->parameter, 1);
    EXPECT_FLOAT_EQ(effect->duration, 0.6f);

    MersenneTwister program = MersenneTwister::Program();
    MersenneTwister presentation = PresentationRandom::Generator();
    game->Overlays().DrawAll(1100);
    EXPECT_EQ(effect->kind, kTextReveal);
    game->Overlays().DrawAll(50);
    game->Overlays().DrawAll(50);
    // Then it fades: a zoom out of 0.3 s.
    EXPECT_EQ(effect->kind, kTextZoomOut);
    EXPECT_FLOAT_EQ(effect->duration, 0.3f);
    EXPECT_EQ(p.crashBonusText, u"WHAMMO!");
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
  PhraseTable::Release();
  MountArchive(nullptr);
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

// A participant with the demo car from its files, so that it is seen.
class DrawnPlayer : public test::ScriptedPlayer {
 public:
  using ScriptedPlayer::ScriptedPlayer;

 protected:
  void LoadCarAssets(Car& car, LoadingProgress* loading) override { Player::LoadCarAssets(car, loading); }
};

// A race on the headless device, drawn through the race screen into one,
// two or four views, each following its own car from behind.
class RaceScreenDrawn : public test::ShadedTest {
 protected:
  void SetUp() override {
    ShadedTest::SetUp();
    GameRaceView::Install<RaceViewService>();
    GameRaceView::Acquire();
    TextureCache::Acquire();
  }
  void TearDown() override {
    TextureCache::Release();
    GameRaceView::Release();
    GameRaceView::Install(nullptr);
    ShadedTest::TearDown();
  }
  // The race loaded into the screen with one full-screen view, three
  // frames after its start.
  static void StartOneView(RaceHarness& race, RaceScreen& screen) {
    race.session->SetViewLayout(1, kWidth, kHeight);
    screen.Load(*race.session, RaceScreenSetup{});
    race.StartRace();
    screen.OnRaceStart(0);
    for (int f = 0; f < 3; ++f) screen.Update(10);
  }
  // The frame's pixels with every car, and without them.
  void DrawBoth(RaceScreen& screen, RaceHarness& race, std::vector<uint32_t>& with, std::vector<uint32_t>& without) {
    Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
    screen.Draw(10);
    with = Pixels();
    for (auto& p : race.players) p->car->SetInWorld(false);
    Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
    screen.Draw(10);
    without = Pixels();
    for (auto& p : race.players) p->car->SetInWorld(true);
  }
};

// 300 frames of a race run by the race screen, drawn with its overlays or
// not: the cars' per-frame hashes.
std::vector<uint64_t> RunRace(bool draw, RenderDevice& device) {
  constexpr int kAccelerate = 2, kRight = 1;
  InstalledCameras cameras(1);
  GameFlow* game = GameFlow::Acquire();
  RaceHarness race(VELVANE_DEMO_ARCHIVE, 2, [](int32_t n) { return std::make_unique<DrawnPlayer>(n); });
  for (auto& p : race.players) p->controller.Hold(kAccelerate, -100000, 100000);
  race.players[1]->controller.Hold(kRight, 500, 900);
  RaceScreen screen;
  screen.Load(*race.session, RaceScreenSetup{});
  MessageQueue* queue = MessageQueue::Instance();
  queue->AddListener(&RaceScreen::OnMessage, RaceScreen::kMessageMask, &screen);
  race.StartRace(500);
  std::vector<uint64_t> hashes;
  for (int frame = 0; frame < 300; ++frame) {
    for (auto& p : race.players) p->controller.SetTime(race.session->raceTime);
    screen.Update(10);
    if (draw) {
      device.Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
      screen.Draw(10);
      device.Begin2D();
      game->Overlays().DrawAll(10);
      device.End2D();
    }
    queue->Process(10);
    hashes.push_back(race.HashCars());
  }
  queue->RemoveListener(&RaceScreen::OnMessage);
  screen.Unload();
  GameFlow::Release();
  return hashes;
}

// Drawing draws nothing from the simulation's generator: a race drawn and
// the same race not drawn run the same, frame by frame.
TEST_F(RaceScreenDrawn, DrawingLeavesTheRaceAsItIs) {
  InstalledInGameFlow flow;
  const std::vector<uint64_t> drawn = RunRace(true, Device());
  const std::vector<uint64_t> plain = RunRace(false, Device());
  ASSERT_EQ(drawn.size(), plain.size());
  EXPECT_NE(drawn.front(), drawn.back());
  for (size_t i = 0; i < drawn.size(); ++i) ASSERT_EQ(drawn[i], plain[i]) << "frame " << i;
}

// The load acquires the flares and the HUD's message box from the demo
// data and loads them with the race's textures; the unload gives them
// back.
TEST_F(RaceScreenDrawn, LoadLoadsTheFlareAndMessageBoxTextures) {
  InstalledInGameFlow flow;
  InstalledCameras cameras(1);
  RaceHarness race(VELVANE_DEMO_ARCHIVE, 1, [](int32_t n) { return std::make_unique<DrawnPlayer>(n); });
  RaceScreen screen;
  screen.Load(*race.session, RaceScreenSetup{});
  TextureCache& cache = *TextureCache::Instance();
  for (DeviceTexture* texture : {screen.FlareTexture(), screen.MessageBoxTexture()}) {
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture->object, 0u) << texture->name.c_str();
    EXPECT_GT(texture->width, 0) << texture->name.c_str();
  }
  EXPECT_EQ(screen.FlareTexture()->height, 64);
  EXPECT_EQ(screen.MessageBoxTexture()->width, 64);
  EXPECT_EQ(screen.MessageBoxTexture()->height, 32);
  EXPECT_GE(cache.Count(RaceScreen::kRaceTextureBucket), 2u);
  screen.Unload();
  EXPECT_EQ(screen.FlareTexture(), nullptr);
  EXPECT_EQ(cache.Count(RaceScreen::kRaceTextureBucket), 0u);
}

// Each view shows its car near its own centre, inside its own rectangle:
// one full screen, two one above the other, four in quarters.
TEST_F(RaceScreenDrawn, ViewsShowTheirCarsWhereTheLayoutPutsThem) {
  InstalledInGameFlow flow;
  for (const int views : {1, 2, 4}) {
    InstalledCameras cameras(views);
    RaceHarness race(VELVANE_DEMO_ARCHIVE, 4, [](int32_t n) { return std::make_unique<DrawnPlayer>(n); });
    for (int v = 1; v < views; ++v) race.session->AddViewParticipant(*race.players[size_t(v)]);
    race.session->SetViewLayout(views, kWidth, kHeight);
    RaceScreen screen;
    screen.Load(*race.session, RaceScreenSetup{});
    race.StartRace();
    screen.OnRaceStart(0);
    for (int f = 0; f < 3; ++f) screen.Update(10);
    std::vector<uint32_t> with, without;
    DrawBoth(screen, race, with, without);
    for (int v = 0; v < views; ++v) {
      const ViewLayout::Viewport& port = race.session->viewLayout.viewports[v];
      int inside = 0;
      for (int y = port.top; y < port.top + port.height; ++y)
        for (int x = port.left; x < port.left + port.width; ++x)
          inside += with[size_t(y * kWidth + x)] != without[size_t(y * kWidth + x)];
      // The car covers a good part of its view's middle.
      EXPECT_GT(inside, port.width * port.height / 50) << views << " views, view " << v;
      const int cx = port.left + port.width / 2, cy = port.top + port.height / 2;
      int centre = 0;
      for (int y = cy - 2; y <= cy + 2; ++y)
        for (int x = cx - 2; x <= cx + 2; ++x) centre += with[size_t(y * kWidth + x)] != without[size_t(y * kWidth + x)];
      EXPECT_GT(centre, 0) << views << " views, view " << v;
    }
    screen.Unload();
  }
}

// The channels' summed distance of two pictures over the pixels of a mask.
int64_t Distance(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, const std::vector<bool>& mask) {
  int64_t sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (mask[i])
      for (int shift = 0; shift < 24; shift += 8) sum += std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF));
  return sum;
}

// A dark skid mark across the road passes under the car through its
// middle. A solid car's pixels stay as they were; a see-through ghost
// shows over the mark about as strongly as over the bare road (a mark
// drawn over it would all but hide it). The cars' shadows are left out:
// seen through the ghost, its shadow darkens the bare road but hardly the
// dark mark, and counted as the ghost's own light it made the ghost seem
// half as strong over the mark.
TEST_F(RaceScreenDrawn, SkidMarksStayUnderSolidAndGhostCars) {
  InstalledInGameFlow flow;
  InstalledCameras cameras(1);
  RaceHarness race(VELVANE_DEMO_ARCHIVE, 1, [](int32_t n) { return std::make_unique<DrawnPlayer>(n); });
  RaceScreen screen;
  StartOneView(race, screen);
  const Matrix4 pose = race.players[0]->car->Body().transform;
  // A car entering the world puts its shadows back: they go before each
  // drawing.
  const auto drawBodies = [&](std::vector<uint32_t>& with, std::vector<uint32_t>& without) {
    std::vector<CarShadow*> shadows(CarShadowList::Shadows().begin(), CarShadowList::Shadows().end());
    for (CarShadow* shadow : shadows) CarShadowList::Shadows().Remove(shadow);
    DrawBoth(screen, race, with, without);
  };
  for (const bool ghost : {false, true}) {
    race.players[0]->ghost = ghost;
    std::vector<uint32_t> with, road, marked, markedRoad;
    drawBodies(with, road);
    {
      // Across the car through its middle, 8 m long, on the road.
      SkidMarks marks;
      SkidMarks::Register(marks);
      for (int i = -8; i <= 8; ++i) {
        Vector3 p = pose.Translation() + pose.Row(0) * (0.5f * float(i));
        p.y -= 0.3f;
        marks.AddPoint(&p, {0, 1, 0}, pose.Row(2), 1.0f, 3.0f, 0);
      }
      marks.EndStrip();
      drawBodies(marked, markedRoad);
    }
    // Where both the car and the mark show.
    std::vector<bool> under(with.size());
    int count = 0;
    for (size_t i = 0; i < with.size(); ++i) count += under[i] = with[i] != road[i] && markedRoad[i] != road[i];
    ASSERT_GT(count, 5) << "ghost " << ghost;
    if (!ghost) {
      EXPECT_EQ(Distance(marked, with, under), 0);
    } else {
      EXPECT_GT(Distance(marked, markedRoad, under) * 2, Distance(with, road, under));
    }
  }
  race.players[0]->ghost = false;
  screen.Unload();
}

// A ghost is see-through and faint: where the car shows over the road the
// ghost is seen, but adds far less light than the solid car shows and
// turns few pixels near-white. Every material added over the scene with
// its own shader, at full strength, made it glow white.
TEST_F(RaceScreenDrawn, AGhostCarIsSeenFaintAndDoesNotGlow) {
  InstalledInGameFlow flow;
  InstalledCameras cameras(1);
  RaceHarness race(VELVANE_DEMO_ARCHIVE, 1, [](int32_t n) { return std::make_unique<DrawnPlayer>(n); });
  RaceScreen screen;
  StartOneView(race, screen);
  std::vector<uint32_t> solid, road, ghost, ghostRoad;
  DrawBoth(screen, race, solid, road);
  race.players[0]->ghost = true;
  DrawBoth(screen, race, ghost, ghostRoad);
  race.players[0]->ghost = false;
  const auto channel = [](uint32_t pixel, int shift) { return int(pixel >> shift & 0xFF); };
  const auto nearWhite = [&](uint32_t pixel) {
    return channel(pixel, 0) >= 235 && channel(pixel, 8) >= 235 && channel(pixel, 16) >= 235;
  };
  int cover = 0, seen = 0, white = 0;
  int64_t shown = 0, added = 0;
  for (size_t i = 0; i < solid.size(); ++i) {
    if (solid[i] == road[i]) continue;
    ++cover;
    seen += ghost[i] != road[i];
    white += nearWhite(ghost[i]) && !nearWhite(road[i]);
    for (int shift = 0; shift < 24; shift += 8) {
      shown += channel(solid[i], shift);
      added += std::max(0, channel(ghost[i], shift) - channel(road[i], shift));
    }
  }
  ASSERT_GT(cover, kWidth * kHeight / 50);
  EXPECT_GT(seen, cover / 2);
  EXPECT_LT(added, shown / 3) << "cover " << cover << " white " << white;
  EXPECT_LT(white, cover / 20) << "shown " << shown << " added " << added;
  screen.Unload();
}

// A car standing in the arena's pool, its wheels under the water line:
// every pixel of it is the same with the water as without, so the water
// lies under the car and does not cut through its body. The water shows
// around it.
TEST_F(RaceScreenDrawn, WaterStaysUnderACarStandingInIt) {
  InstalledInGameFlow flow;
  InstalledCameras cameras(1);
  RaceHarness race(VELVANE_DEMO_ARCHIVE, 1, [](int32_t n) { return std::make_unique<DrawnPlayer>(n); });
  LevelTable::Release();
  LevelTable::Install<test::DemoArenaLevel>();
  LevelTable::Acquire();
  // The arena has no split points: no laps are counted.
  race.players[0]->progressMode = 0;
  race.session->SetViewLayout(1, kWidth, kHeight);
  RaceScreen screen;
  screen.Load(*race.session, RaceScreenSetup{});
  RaceTrack& track = *race.session->Track();
  ASSERT_TRUE(track.hasWaterPlane);
  race.StartRace();
  screen.OnRaceStart(0);
  // The pool's middle, facing along the pool's rim.
  Car& car = *race.players[0]->car;
  Matrix4 facing = Matrix4::Identity();
  car.Teleport({12.73f, 0.0f, 12.73f}, facing, 0.0f);
  for (int f = 0; f < 20; ++f) screen.Update(10);
  ASSERT_LT(car.Body().transform.Translation().y, 0.4f);
  // The car's shadows fall on the pool's floor, under the water, and along
  // the sun's light as far as a body's edge darkens: only the body is
  // compared.
  const auto drawBodies = [&](std::vector<uint32_t>& with, std::vector<uint32_t>& without) {
    std::vector<CarShadow*> shadows(CarShadowList::Shadows().begin(), CarShadowList::Shadows().end());
    for (CarShadow* shadow : shadows) CarShadowList::Shadows().Remove(shadow);
    DrawBoth(screen, race, with, without);
  };
  std::vector<uint32_t> wet, wetPool, dry, dryPool;
  drawBodies(wet, wetPool);
  track.hasWaterPlane = false;
  drawBodies(dry, dryPool);
  track.hasWaterPlane = true;
  // The car's body: pixels it changes by more than its see-through
  // glass over the pool's floor does.
  constexpr int64_t kBodyDistance = 240;
  std::vector<bool> carPixels(dry.size());
  int carCount = 0, water = 0;
  for (size_t i = 0; i < dry.size(); ++i) {
    carCount += carPixels[i] = Distance({dry[i]}, {dryPool[i]}, {true}) > kBodyDistance;
    water += wetPool[i] != dryPool[i];
  }
  ASSERT_GT(carCount, kWidth * kHeight / 50);
  EXPECT_GT(water, kWidth * kHeight / 10);
  EXPECT_EQ(Distance(wet, dry, carPixels), 0);
  screen.Unload();
}

// The opponents' tags over the drawn race, with the game's own fonts: one
// 14 m ahead is drawn above its car, one 160 m ahead is not.
TEST_F(RaceScreenDrawn, NameTagsShowOnlyForNearOpponents) {
  InstalledInGameFlow flow;
  InstalledCameras cameras(1);
  RaceHarness race(VELVANE_DEMO_ARCHIVE, 2, [](int32_t n) { return std::make_unique<DrawnPlayer>(n); });
  FontRegistry* fonts = FontRegistry::Acquire();
  ASSERT_TRUE(fonts->AddFont("FontLarge", "data/global/Fonts/sansbold32.tga", "data/global/Fonts/sansbold32.dat", 2));
  // The tags are scaled to the screen over 1024 x 768: on the 64 px device
  // the game's font scale makes them legible.
  SetGlobalFontScale(4.0f);
  race.session->SetViewLayout(1, kWidth, kHeight);
  RaceScreen screen;
  screen.Load(*race.session, RaceScreenSetup{});
  race.StartRace();
  screen.OnRaceStart(0);
  Player& viewer = *race.players[0];
  Player& other = *race.players[1];
  other.wideName = u"WWWWWWWW";
  const Matrix4 start = viewer.car->Body().transform;
  const Vector3 ahead = start.Row(2);
  for (const float distance : {14.0f, 160.0f}) {
    other.car->Teleport(start.Translation() + ahead * distance, start, 0.0f);
    cameras->Place();
    CameraNode& camera = *cameras->ViewCamera(0);
    Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
    screen.Draw(10);
    const std::vector<uint32_t> plain = Pixels();
    race.session->DrawNameTags(camera, viewer, 4, 150.0f, 50.0f);
    const std::vector<uint32_t> tagged = Pixels();
    int changed = 0, top = kHeight;
    for (int i = 0; i < kWidth * kHeight; ++i)
      if (plain[size_t(i)] != tagged[size_t(i)]) ++changed, top = std::min(top, i / kWidth);
    if (distance < 150.0f) {
      EXPECT_GT(changed, 0);
      // Above the car, which stands at the view's middle.
      EXPECT_LT(top, kHeight / 2);
    } else {
      EXPECT_EQ(changed, 0);
    }
  }
  screen.Unload();
  SetGlobalFontScale(1.0f);
  FontRegistry::Release();
}

// A reset halfway through its fade-out darkens the resetting player's view
// to half, and only that view.
TEST_F(RaceScreenDrawn, ResetFadeDarkensOnlyThePlayersView) {
  InstalledInGameFlow flow;
  InstalledCameras cameras(2);
  RaceHarness race(VELVANE_DEMO_ARCHIVE, 2);
  race.session->AddViewParticipant(*race.players[1]);
  race.session->SetViewLayout(2, kWidth, kHeight);
  RaceScreen screen;
  screen.Load(*race.session, RaceScreenSetup{});
  screen.OnRaceStart(0);
  Player& p = *race.players[1];
  p.resetting = true;
  p.resetFadeMs[0] = Player::kResetFadeMs / 2;
  ASSERT_FLOAT_EQ(p.ResetFadeLevel(), 0.5f);
  Device().Clear(0xFFFFFFFFu, 1.0f, kClearTarget | kClearDepth);
  Device().Begin2D();
  Player::DrawResetFade(10, &p);
  Device().End2D();
  const std::vector<uint32_t> pixels = Pixels();
  const uint32_t top = pixels[size_t(10 * kWidth + 10)], bottom = pixels[size_t(40 * kWidth + 10)];
  EXPECT_EQ(top & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_NEAR(int(bottom & 0xFF), 128, 3);
  EXPECT_EQ(pixels[size_t(kHeight / 2 * kWidth)], bottom);
  p.resetting = false;
  screen.Unload();
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

// Each view's race HUD draws its bars and panels inside its own view:
// one full screen, two one above the other, four in quarters.
TEST_F(RaceScreenDrawn, EachViewsHudDrawsInsideItsView) {
  InstalledInGameFlow installed;
  GameFlow::Acquire();
  GameInGameFlow* flow = GameInGameFlow::Acquire();
  for (const int views : {1, 2, 4}) {
    InstalledCameras cameras(views);
    RaceHarness race(VELVANE_DEMO_ARCHIVE, 4, [](int32_t n) { return std::make_unique<DrawnPlayer>(n); });
    flow->Load();
    for (int v = 1; v < views; ++v) race.session->AddViewParticipant(*race.players[size_t(v)]);
    race.session->SetViewLayout(views, kWidth, kHeight);
    RaceScreen screen;
    screen.Load(*race.session, RaceScreenSetup{});
    race.StartRace();
    screen.OnRaceStart(0);
    for (int f = 0; f < 3; ++f) screen.Update(10);
    Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
    screen.Draw(10);
    const std::vector<uint32_t> without = Pixels();
    for (int v = 0; v < views; ++v) race.players[size_t(v)]->hud = flow->CreateHud(*race.players[size_t(v)]);
    Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
    screen.Draw(10);
    const std::vector<uint32_t> with = Pixels();
    // Every changed pixel lies in a view with a HUD, and each such view
    // has some (the device is small: the HUD's texts and bars cover few
    // of its pixels).
    std::vector<int> changed(size_t(views), 0);
    int outside = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        if (with[size_t(y * kWidth + x)] == without[size_t(y * kWidth + x)]) continue;
        int owner = -1;
        for (int v = 0; v < views; ++v) {
          const ViewLayout::Viewport& port = race.session->viewLayout.viewports[v];
          if (x >= port.left && x < port.left + port.width && y >= port.top && y < port.top + port.height) owner = v;
        }
        if (owner < 0) ++outside;
        else ++changed[size_t(owner)];
      }
    EXPECT_EQ(outside, 0) << views << " views";
    for (int v = 0; v < views; ++v) EXPECT_GT(changed[size_t(v)], 0) << views << " views, view " << v;
    for (auto& p : race.players) p->hud.reset();
    flow->Unload();
    screen.Unload();
  }
  GameInGameFlow::Release();
  GameFlow::Release();
}

}  // namespace
}  // namespace vv
