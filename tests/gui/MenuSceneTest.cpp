// The garage's car headless: the cover, load and reveal timeline, requests
// in the middle of it, poses, turning by keys and by itself, and the
// loader's caches, fall-backs and refusals, on small hand-made models and
// skins in a folder of their own.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FatalTrap.h"
#include "PropertyDbTestUtil.h"
#include "HeadlessWindow.h"
#include "TempDir.h"
#include "app/KeyboardController.h"
#include "car/CarDatabase.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "core/PropertyDbFile.h"
#include "gui/MenuScene.h"
#include "platform/VirtualKeys.h"
#include "render/DdsFile.h"
#include "render/Image.h"
#include "render/ModelData.h"
#include "world/Track.h"

namespace vv::test {
namespace {

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A car: a painted box (the skin's material) over a grey one.
std::string CarModel() {
  ModelBuilder builder;
  const uint32_t body = builder.AddMaterial("body", 5, 0xFFFFFFFF);
  const uint32_t trim = builder.AddMaterial("trim", 8, 0xFF808080);
  const uint32_t glass = builder.AddMaterial("window", 6, 0x80FFFFFF);
  builder.BeginObject("menucar", Matrix4::Identity());
  builder.AddBox(body, {0, 0.6f, 0}, {0.9f, 0.3f, 2.2f});
  builder.AddBox(trim, {0, 1.0f, 0}, {0.7f, 0.2f, 1.0f});
  builder.AddBox(glass, {0, 1.25f, 0}, {0.6f, 0.05f, 0.8f});
  return Bytes(WriteModel(builder.Finish()));
}

std::string Skin() {
  Image image;
  image.Create(4, 4, 6);
  return Bytes(EncodeDds({image}, 6, false));
}

void PressKey(uint8_t key, bool down) {
  KeyboardController::KeyboardHookProc(0, {key, down ? 0u : platform::kKeyFlagKeyUp, false});
}

class MenuSceneTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    for (int car : {1, 2, 3}) {
      folder_.Write("data/menu/cars/menucar_" + std::to_string(car) + ".qgm", CarModel());
      for (int skin : {1, 2, 3}) folder_.Write(MenuCarLoader::SkinPath(car, skin), Skin());
    }
    std::filesystem::current_path(folder_.Path());
    // The models' buffers are the device's.
    ASSERT_TRUE(OpenHeadlessWindow(device_, 64, 48));
    SetCurrentRenderer(&device_);
    queue_ = MessageQueue::Acquire();
    queue_->AddListener(&MenuSceneTest::Record, EVENTTYPE_MENU, this);
    KeyboardController::ClearKeyTables();
    scene.Create(false);
  }
  void TearDown() override {
    scene.Destroy();
    queue_->RemoveListener(&MenuSceneTest::Record);
    MessageQueue::Release();
    SetCurrentRenderer(nullptr);
    device_.Shutdown();
    KeyboardController::ClearKeyTables();
    std::filesystem::current_path(previous_);
  }
  static void Record(const Message& message, void* user) {
    if (message.id == EVENT_MENU_MENUCAR_LOADED) ++static_cast<MenuSceneTest*>(user)->loaded;
  }
  // Frames of `step` ms; the queue delivers what they post.
  // A read on the worker ends before the next frame, as a small file's
  // does in a game's frame.
  void Run(int ms, int step = 10) {
    for (int t = 0; t < ms; t += step) {
      scene.Loader().WaitForRead();
      scene.Update(step);
      queue_->Process(step);
    }
  }
  // Frames until the state is reached (at most 5 s); the time it took.
  int RunUntil(int state) {
    int ms = 0;
    while (scene.State() != state && ms < 5000) Run(10), ms += 10;
    return ms;
  }
  void ShowCar(int car, int skin = 1) {
    scene.LoadCar(car, skin);
    ASSERT_LT(RunUntil(MenuScene::kShown), 5000);
  }

  TempDir folder_;
  std::filesystem::path previous_;
  RenderDevice device_;
  MessageQueue* queue_ = nullptr;
  MenuScene scene;
  int loaded = 0;
};

// A car change while a car is shown: covered over 300 ms (half at 150),
// loaded for at least 200 ms, 3043 once, 200 ms more, revealed over 300 ms.
TEST_F(MenuSceneTest, ACarChangeIsCoveredLoadedAndRevealed) {
  ShowCar(1);
  loaded = 0;
  scene.LoadCar(2, 1);
  EXPECT_EQ(scene.State(), MenuScene::kCovering);
  Run(150);
  EXPECT_FLOAT_EQ(scene.CoverAlpha(), 0.5f);
  EXPECT_EQ(RunUntil(MenuScene::kStartLoad), 150);
  Run(10);
  EXPECT_EQ(scene.State(), MenuScene::kLoading);
  EXPECT_TRUE(scene.CarOnItsWay());
  EXPECT_GE(RunUntil(MenuScene::kLoaded), 200);
  EXPECT_EQ(loaded, 1);
  // The menu switch waits no longer, in this state or any later one.
  EXPECT_FALSE(scene.CarOnItsWay());
  EXPECT_EQ(scene.CurrentCar(), 2);
  EXPECT_EQ(RunUntil(MenuScene::kRevealing), 200);
  EXPECT_EQ(RunUntil(MenuScene::kShown), 300);
  EXPECT_EQ(loaded, 1);
  EXPECT_FALSE(scene.CarOnItsWay());
  ASSERT_NE(scene.CarNode(), nullptr);
  EXPECT_NE(scene.CarNode()->gridEntry, nullptr);
}

// A request during the reveal covers again from the same opacity.
TEST_F(MenuSceneTest, ALoadDuringTheRevealCoversFromTheSameOpacity) {
  scene.LoadCar(1, 1);
  RunUntil(MenuScene::kRevealing);
  Run(100);
  const float alpha = scene.CoverAlpha();
  scene.LoadCar(2, 1);
  EXPECT_EQ(scene.State(), MenuScene::kCovering);
  EXPECT_EQ(scene.Timer(), 200);
  Run(10);
  EXPECT_NEAR(scene.CoverAlpha(), alpha + 10 * 0.0033333334f, 1e-5f);
}

// Hidden while loading: the load ends, the car is in the scene, no 3043.
TEST_F(MenuSceneTest, HidingDuringTheLoadEndsWithoutTheLoadedMessage) {
  scene.LoadCar(1, 1);
  Run(50);
  ASSERT_EQ(scene.State(), MenuScene::kLoading);
  scene.HideCar();
  EXPECT_LT(RunUntil(MenuScene::kNoCar), 5000);
  EXPECT_EQ(loaded, 0);
  ASSERT_NE(scene.CarNode(), nullptr);
  EXPECT_NE(scene.CarNode()->gridEntry, nullptr);
}

// Two requests in the frame that starts the load: the second car loads.
TEST_F(MenuSceneTest, TheLastRequestBeforeTheLoadStartsIsTheCarShown) {
  scene.LoadCar(1, 1);
  scene.LoadCar(3, 2);
  RunUntil(MenuScene::kShown);
  EXPECT_EQ(scene.CurrentCar(), 3);
  EXPECT_EQ(scene.Loader().CurrentCar(), 3);
  EXPECT_EQ(scene.Loader().CurrentSkin(), 2);
}

TEST_F(MenuSceneTest, RequestsWithoutAModelOrWhileShownWaitOrAreIgnored) {
  scene.LoadCar(9, 1);
  EXPECT_EQ(scene.State(), MenuScene::kNoCar);
  EXPECT_EQ(scene.GetRequest(), MenuScene::kRequestNone);
  ShowCar(1);
  // A pose asked while shown waits for the next car.
  scene.SetCarPose(MenuScene::kPoseLeft);
  EXPECT_EQ(scene.CurrentPose(), MenuScene::kPoseRight);
  Run(100);
  EXPECT_FLOAT_EQ(scene.CarMatrix().Translation().z, 7.51f);
  scene.LoadCar(2, 1);
  RunUntil(MenuScene::kShown);
  EXPECT_EQ(scene.CurrentPose(), MenuScene::kPoseLeft);
  EXPECT_FLOAT_EQ(scene.CarMatrix().Translation().z, 3.93741f);
}

// Page Up and Down together hold the car; Page Down alone turns it 30
// degrees a second, by itself 6; the camera looks at car + offset.
TEST_F(MenuSceneTest, TheCarTurnsByTheKeysAndByItself) {
  ShowCar(1);
  scene.AllowCarRotate(true);
  PressKey(platform::kVkPrior, true);
  PressKey(platform::kVkNext, true);
  Run(1000);
  EXPECT_FLOAT_EQ(scene.Angle(), 0.0f);
  PressKey(platform::kVkPrior, false);
  Run(1000);
  EXPECT_NEAR(scene.Angle(), 0.5235988f, 1e-4f);
  PressKey(platform::kVkNext, false);
  scene.AllowCarRotate(false);
  scene.SetCarRotate(true);
  Run(1000);
  EXPECT_NEAR(scene.Angle(), 0.5235988f + 0.10471976f, 1e-4f);
  const Matrix4 expected = MenuScene::VerticalRotation(-2.54f + scene.Angle());
  EXPECT_NEAR(scene.CarMatrix().m[0][2], expected.m[0][2], 1e-5f);
  EXPECT_NEAR(std::sin(-2.54f + scene.Angle()), scene.CarMatrix().m[2][0], 1e-5f);
  const Vector3 forward = scene.Camera().local.Row(2);
  const Vector3 toward = (Vector3{0, 0, 7.51f} + Vector3{-2.54f, -1.057f, 0} - Vector3{0, 2.212f, 0}).Normalized();
  EXPECT_NEAR(forward.Dot(toward), 1.0f, 1e-5f);
}

TEST_F(MenuSceneTest, TheCameraSeesFromTheNearPlaneAtTheGivenFieldOfView) {
  EXPECT_NEAR(scene.Camera().bounds.top, 0.0801f, 1e-4f);
  EXPECT_FLOAT_EQ(scene.Camera().nearZ, 0.1f);
  EXPECT_FLOAT_EQ(scene.Camera().farZ, 20.0f);
}

// --- the loader ---

class MenuCarLoaderTest : public MenuSceneTest {
 protected:
  MenuCarLoader& Loader() { return scene.Loader(); }
  // The read under way ends, then the loader moves on.
  void Pump() {
    Loader().WaitForRead();
    Loader().Pump();
  }
  // Pumps until the loader is ready, then takes the car.
  void LoadAndTake(int car, int skin) {
    Loader().Load(car, skin);
    for (int i = 0; i < 4 && Loader().GetState() != MenuCarLoader::kReady; ++i) Pump();
    ASSERT_EQ(Loader().GetState(), MenuCarLoader::kReady);
    ASSERT_NE(Loader().Take(), nullptr);
  }
};

TEST_F(MenuCarLoaderTest, CachedCarsAndSkinsAreNotReadAgain) {
  LoadAndTake(1, 1);
  EXPECT_EQ(Loader().ModelReads(), 1);
  EXPECT_EQ(Loader().SkinReads(), 1);
  // The same car and skin: ready on the call itself.
  Loader().Load(1, 1);
  EXPECT_EQ(Loader().GetState(), MenuCarLoader::kReady);
  Loader().Take();
  // A new skin of the cached car: only the skin is read.
  LoadAndTake(1, 2);
  EXPECT_EQ(Loader().ModelReads(), 1);
  EXPECT_EQ(Loader().SkinReads(), 2);
  // Skin 4 has no file: skin 1 is shown (and cached, so nothing is read).
  LoadAndTake(1, 4);
  EXPECT_EQ(Loader().CurrentSkin(), 1);
  EXPECT_EQ(Loader().SkinReads(), 2);
}

// Two models and three skins stay; the least recently shown goes.
TEST_F(MenuCarLoaderTest, TheLeastRecentlyShownModelAndSkinAreReplaced) {
  LoadAndTake(1, 1);
  LoadAndTake(2, 1);
  LoadAndTake(1, 1);   // car 1 shown again: car 2 is now the older
  LoadAndTake(3, 1);
  std::vector<int> cars = {Loader().ModelSlotCar(0), Loader().ModelSlotCar(1)};
  std::sort(cars.begin(), cars.end());
  EXPECT_EQ(cars, (std::vector<int>{1, 3}));
  // Skins (1,1), (2,1), (3,1) fill the three slots; (1,2) replaces (2,1).
  LoadAndTake(1, 2);
  for (int slot = 0; slot < MenuCarLoader::kSkinSlots; ++slot) EXPECT_NE(Loader().SkinSlotCar(slot), 2);
  // Car 2's model is gone while a skin of it may stay: its model is read
  // again instead of dressing another car.
  const int reads = Loader().ModelReads();
  LoadAndTake(2, 1);
  EXPECT_EQ(Loader().ModelReads(), reads + 1);
  EXPECT_EQ(Loader().CurrentCar(), 2);
}

TEST_F(MenuCarLoaderTest, SkinChangesOfTheShownCarComeFromTheCacheOrOneRead) {
  LoadAndTake(1, 1);
  Loader().SetSkin(2);
  EXPECT_EQ(Loader().GetState(), MenuCarLoader::kLoadingSkin);
  Pump();
  EXPECT_EQ(Loader().GetState(), MenuCarLoader::kIdle);
  EXPECT_EQ(Loader().CurrentSkin(), 2);
  Loader().SetSkin(1);
  EXPECT_EQ(Loader().GetState(), MenuCarLoader::kIdle);
  EXPECT_EQ(Loader().SkinReads(), 2);
  ASSERT_NE(Loader().SkinMaterial(), nullptr);
  EXPECT_EQ(Loader().SkinMaterial()->name, "body");
  EXPECT_NE(Loader().SkinMaterial()->textures[0], nullptr);
}

// A skin without a file is skin 1 from the cache: nothing is read and the
// other skins stay in their slots.
TEST_F(MenuCarLoaderTest, ASkinWithoutAFileIsTheCachedSkinOne) {
  LoadAndTake(1, 1);
  Loader().SetSkin(2);
  Pump();
  Loader().SetSkin(3);
  Pump();
  ASSERT_EQ(Loader().SkinReads(), 3);
  Loader().SetSkin(7);
  EXPECT_EQ(Loader().GetState(), MenuCarLoader::kIdle);
  EXPECT_EQ(Loader().CurrentSkin(), 1);
  EXPECT_EQ(Loader().SkinReads(), 3);
  std::vector<int> held;
  for (int slot = 0; slot < MenuCarLoader::kSkinSlots; ++slot) held.push_back(Loader().SkinSlotSkin(slot));
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<int>{1, 2, 3}));
  Loader().SetSkin(2);
  EXPECT_EQ(Loader().GetState(), MenuCarLoader::kIdle);
  EXPECT_EQ(Loader().SkinReads(), 3);
}

TEST_F(MenuCarLoaderTest, WindowBrightnessComesFromTheCarsRow) {
  LoadDbSource("Velvane2 = { Cars = { Car = tableref{\"Velvane2.Cars.A\", \"Velvane2.Cars.B\"},"
               " A = { WindowBrightness = float(0.6) }, B = { } } }");
  CarDatabase* cars = CarDatabase::Acquire();
  cars->SetCar(0, 1);
  cars->SetCar(1, 2);
  // The glass's colour is scaled by it, its alpha stays.
  const auto glass = [&] {
    const Material* m = Loader().FindMaterial("window");
    EXPECT_NE(m, nullptr);
    return m ? std::vector<float>(m->color1, m->color1 + 4) : std::vector<float>{};
  };
  LoadAndTake(1, 1);
  EXPECT_FLOAT_EQ(Loader().WindowBrightness(), 0.6f);
  const std::vector<float> dim = glass();
  ASSERT_EQ(dim.size(), 4u);
  EXPECT_NEAR(dim[0], 0.6f, 1e-3f);
  EXPECT_NEAR(dim[3], 128.0f / 255.0f, 1e-2f);
  LoadAndTake(2, 1);
  EXPECT_FLOAT_EQ(Loader().WindowBrightness(), 0.75f);
  EXPECT_NEAR(glass()[0], 0.75f, 1e-3f);
  CarDatabase::Release();
  FreePropertyDb();
}

// Damaged data ends the game naming the file; a larger file grows its buffer.
TEST_F(MenuCarLoaderTest, DamagedFilesAreFatalAndLargeOnesFit) {
  folder_.Write(MenuCarLoader::SkinPath(2, 1), "not a texture");
  Loader().Load(2, 1);
  Pump();   // the model read ends, the skin's starts
  Pump();
  EXPECT_FATAL(Loader().Take(),
               "Menu car skin 'data/menu/cars/car_2/skin1.dds' is not a DDS texture: not a DDS file");

  const std::string text = CarModel();
  const std::vector<uint8_t> model(text.begin(), text.end());
  ModelData parsed;
  std::string error;
  ASSERT_TRUE(ParseModel(model.data(), model.size(), parsed, error));
  parsed.streams[0].kind = 7;
  folder_.Write("data/menu/cars/menucar_3.qgm", Bytes(WriteModel(parsed)));
  Loader().Load(3, 1);
  Pump();
  Pump();
  EXPECT_FATAL(Loader().Take(), "Invalid stream in file<data/menu/cars/menucar_3.qgm>");

  std::string big = CarModel();
  big.resize(MenuCarLoader::kModelBufferBytes + 1000, '\0');
  folder_.Write("data/menu/cars/menucar_1.qgm", big);
  LoadAndTake(1, 1);
  EXPECT_GT(Loader().ModelBufferCapacity(), MenuCarLoader::kModelBufferBytes);
}

}  // namespace
}  // namespace vv::test
