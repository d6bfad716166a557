// Every control of the default layouts in a race built by the game flow:
// the keyboard's default keys pressed through the keyboard hook, and a
// game pad's default buttons and axes through a fake game device, each seen
// to reach the car, the player, the cameras or the game.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FlowRaceFixture.h"
#include "QuietGameCameras.h"
#include "TempDir.h"
#include "app/DirectInputController.h"
#include "app/InputManager.h"
#include "app/KeyboardController.h"
#include "app/SettingsStore.h"
#include "car/Car.h"
#include "car/Gearbox.h"
#include "game/GameInGameFlow.h"
#include "game/GameMessages.h"
#include "hud/InGameFlow.h"
#include "platform/FakeGameDevice.h"
#include "platform/VirtualKeys.h"

namespace vv::test {
namespace {

using platform::FakeGameDevice;

// A camera manager that counts the player's camera changes.
class CountingCameras : public QuietGameCameras {
 public:
  int NextCamera(int) override { return ++changes; }
  static inline int changes = 0;
};

// What a control is: a keyboard key, or a pad's button or axis (the axis
// at its far end while held).
struct Control {
  uint8_t key = 0;
  int button = -1;
  int axis = -1;
  int32_t axisHeld = 0;
};

// The standard pad as SDL's controller database describes it: left stick X
// on axis 0, the triggers on axes 2 (left) and 5 (right) resting at their
// negative end; A 0, B 1, X 2, Y 3, shoulders 4 and 5, back 6, start 7,
// right stick 10. Its default assignments follow the driving genre's
// actions as the SDL device gives them.
std::unique_ptr<FakeGameDevice> StandardPad() {
  auto pad = std::make_unique<FakeGameDevice>(platform::DeviceKind::kGamepad, 0, "Standard pad", 0x5A);
  pad->defaults = {{0, true, 0, 0},   {2, true, 5, -10000}, {3, true, 2, -10000}, {4, false, 0, 0},
                   {5, false, 1, 0},  {6, false, 3, 0},     {7, false, 5, 0},     {8, false, 4, 0},
                   {9, false, 2, 0},  {10, false, 6, 0},    {11, false, 7, 0},    {12, false, 10, 0}};
  pad->raw.axes[2] = pad->raw.axes[5] = -10000;
  return pad;
}

class DefaultControls : public FlowRaceTest {
 protected:
  void SetUp() override {
    FlowRaceTest::SetUp();
    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    previous_ = cwd;
    // The devices save their action maps in the game folder.
    ASSERT_EQ(::chdir(folder_.Path().c_str()), 0);
    GameCameras::Install<CountingCameras>();
    CountingCameras::changes = 0;
    // The start box takes the start key (Return) and the pause button
    // opens the pause menu.
    GameInGameFlow::Install<InGameFlow>();
  }
  void TearDown() override {
    if (game->GetMode() != GameFlow::kModeNone) game->TeardownMode();
    if (input_) {
      input_->Shutdown();
      InputManager::Release();
    }
    KeyboardController::ClearKeyTables();
    GameCameras::Install(nullptr);
    while (GameInGameFlow::References() > 0) GameInGameFlow::Release();
    GameInGameFlow::Install(nullptr);
    settings_->manualTransmission = savedManual_;
    settings_->Control() = savedControl_;
    FlowRaceTest::TearDown();
    ASSERT_EQ(::chdir(previous_.c_str()), 0);
  }

  // The input manager with the keyboard and the standard pad, the settings
  // naming neither; the player starts with the keyboard. The race is the
  // demo's test drive (the player alone on the loop, waiting for the start),
  // with manual gears.
  void StartRaceWithInput() {
    savedControl_ = settings_->Control();
    savedManual_ = settings_->manualTransmission;
    input_ = InputManager::Acquire();
    input_->SetGameDeviceOpener([this](int) {
      std::vector<std::unique_ptr<platform::GameDevice>> devices;
      auto pad = StandardPad();
      pad_ = pad.get();
      devices.push_back(std::move(pad));
      return devices;
    });
    ASSERT_EQ(input_->Init(), 1);
    ASSERT_EQ(input_->DeviceCount(), 3);  // the keyboard, the pad, the keyboard's second layout
    ASSERT_EQ(settings_->Control().controller, 0);
    settings_->manualTransmission = 1;
    game->ResetRaceData();
    PreRace& pre = game->Race().preRace;
    pre.Mode = GM_TEST;
    pre.Level = LevelNamed("Demo Test Drive");
    ASSERT_GT(pre.Level, 0);
    CarCounts counts;
    counts.numPlayers = kMaxRacePlayers;
    game->SetCarCounts(counts);
    game->SwitchMode(GameFlow::kModeRace);
    ASSERT_EQ(game->RacePlayers().size(), 1u);
    player_ = game->RacePlayers()[0].get();
    ASSERT_EQ(player_->input, input_->Device(0));
  }

  void Frame() { game->RunFrame(20, 20); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }

  void Set(const Control& c, bool down) {
    if (c.key) KeyboardController::KeyboardHookProc(0, {c.key, down ? 0u : platform::kKeyFlagKeyUp, false});
    if (c.button >= 0) pad_->raw.buttons[size_t(c.button)] = down ? platform::kButtonDown : 0;
    if (c.axis >= 0) pad_->raw.axes[size_t(c.axis)] = down ? c.axisHeld : (c.axis == 2 || c.axis == 5 ? -10000 : 0);
  }

  // The control held for `frames` frames with `during` asked at the last
  // of them; then released and the car left alone for a second.
  bool Hold(const Control& c, int frames, const std::function<bool()>& during) {
    Set(c, true);
    Frames(frames);
    const bool seen = during();
    Set(c, false);
    Frames(50);
    return seen;
  }

  size_t Count(int32_t id) const {
    size_t n = 0;
    for (const Message& m : messages) n += m.id == id;
    return n;
  }

  // The race from its start signal to its pause, every control its turn.
  struct Layout {
    Control start, pause, throttle, brake, left, right, handbrake, nitro, gearUp, gearDown, reset, camera, lookBack;
  };
  // The device whose start button starts the race drives it.
  void DriveWith(const Layout& k, int device) {
    // The race waits for the start; the start button begins the countdown.
    for (int i = 0; i < 200 && game->RacePhase() != GameFlow::kPhaseReady &&
                    game->RacePhase() != GameFlow::kPhaseWaitingForStart;
         ++i)
      Frame();
    ASSERT_TRUE(game->RacePhase() == GameFlow::kPhaseReady || game->RacePhase() == GameFlow::kPhaseWaitingForStart);
    Hold(k.start, 2, [] { return true; });
    ASSERT_TRUE(Seen(2010)) << "no countdown after the start button";
    ASSERT_EQ(player_->input, input_->Device(device));
    EXPECT_EQ(settings_->Control().controller, device);
    // A manual reset waits for five seconds of race.
    for (int i = 0; i < 1000 && game->Session()->raceTime < 5500; ++i) Frame();
    ASSERT_GE(game->Session()->raceTime, 5500);
    Player& p = *player_;
    Car& car = *p.car;
    const size_t resets = Count(msg::kResetRequest);

    struct Case {
      const char* name;
      Control control;
      std::function<bool()> effect;
    };
    int gear = 0;
    const std::vector<Case> cases = {
        {"throttle", k.throttle, [&] { return p.throttle > 0.9f && car.controls.throttle > 0.9f; }},
        {"brake", k.brake, [&] { return p.brake > 0.9f; }},
        {"steer left", k.left, [&] { return p.steering < -0.3f && car.controls.steering < 0.0f; }},
        {"steer right", k.right, [&] { return p.steering > 0.3f && car.controls.steering > 0.0f; }},
        {"handbrake", k.handbrake, [&] { return p.handbrake > 0.9f && car.controls.handbrake > 0.9f; }},
        {"nitro", k.nitro, [&] { return p.nitro > 0.9f && car.controls.nitro > 0.9f; }},
        {"look back", k.lookBack, [&] { return p.lookBack; }},
        {"camera", k.camera, [&] { return CountingCameras::changes == 1; }},
        {"gear up", k.gearUp,
         [&] {
           gear = car.GetDrivetrain().gearbox.requestedGear;
           return !p.forceAutomatic && gear > 0;
         }},
        {"gear down", k.gearDown, [&] { return car.GetDrivetrain().gearbox.requestedGear == gear - 1; }},
    };
    for (const Case& c : cases) {
      EXPECT_TRUE(Hold(c.control, 25, c.effect)) << c.name;
      // Nothing but the reset button asks for a reset.
      EXPECT_EQ(Count(msg::kResetRequest), resets) << c.name;
    }
    // The car stands: the reset button puts it back on the track.
    ASSERT_LT(car.Body().linearVelocity.Length(), 2.8f);
    Hold(k.reset, 2, [] { return true; });
    EXPECT_EQ(Count(msg::kResetRequest), resets + 1) << "reset";
    Frames(100);
    // The pause button pauses the race.
    EXPECT_TRUE(Hold(k.pause, 2, [&] { return game->Paused(); })) << "pause";
  }

  Acquired<SettingsStore> settings_;
  ControlSettings savedControl_{};
  int32_t savedManual_ = 0;
  TempDir folder_;
  std::string previous_;
  InputManager* input_ = nullptr;
  FakeGameDevice* pad_ = nullptr;
  Player* player_ = nullptr;
};

TEST_F(DefaultControls, EveryDefaultKeyReachesTheRace) {
  using namespace platform;
  StartRaceWithInput();
  const auto key = [](uint8_t vk) { return Control{vk}; };
  DriveWith({key(kVkReturn), key(kVkEscape), key(kVkUp), key(kVkDown), key(kVkLeft), key(kVkRight), key(kVkSpace),
             key(kVkControl), key('A'), key('Z'), key('R'), key('C'), key(kVkNext)},
            0);
  // In a race Escape pauses; it no longer leaves the game.
  EXPECT_FALSE(game->QuitRequested());
  EXPECT_TRUE(InGameFlow::Current() && InGameFlow::Current()->IsInGameMenuShown());
}

// The settings name no pad: the pad's start button makes it the player's.
TEST_F(DefaultControls, EveryDefaultPadControlReachesTheRace) {
  StartRaceWithInput();
  const auto button = [](int b) { return Control{0, b}; };
  const auto axis = [](int a, int32_t held) { return Control{0, -1, a, held}; };
  DriveWith({button(7), button(7), axis(5, 10000), axis(2, 10000), axis(0, -10000), axis(0, 10000), button(0),
             button(1), button(5), button(4), button(6), button(3), button(2)},
            1);
  EXPECT_FALSE(game->QuitRequested());
}

}  // namespace
}  // namespace vv::test
