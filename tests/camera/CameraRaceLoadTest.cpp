// The camera manager over three race loads and teardowns with the demo car
// and the demo loop's camera files, read from the built demo archive as the
// game reads them.
#include <gtest/gtest.h>

#include "CarTestSupport.h"
#include "camera/CameraManager.h"
#include "camera/CameraPool.h"
#include "camera/PlayerCameras.h"
#include "car/Car.h"
#include "core/MessageQueue.h"
#include "core/PropertyDb.h"
#include "core/QfsManager.h"
#include "game/race/Player.h"
#include "TestPaths.h"

namespace vv::test {
namespace {

constexpr const char* kLoop = "data/tracks/demo/demo1/a/";

TEST(CameraRaceLoads, ThreeLoadsAndTeardownsLeaveNoManagerCameraOrListenerBehind) {
  MountArchive(VELVANE_DEMO_ARCHIVE);
  LoadDemoDatabase();
  MessageQueue* queue = MessageQueue::Acquire();
  const int listeners = queue->ListenerCount();
  GameCameras::Install<CameraManager>();
  size_t poolFree = 0;
  for (int load = 0; load < 3; ++load) {
    {
      // The mode switch, the participants' construction, the level load and
      // the view set-up, as the race makes them.
      GameCameras* cameras = GameCameras::Acquire();
      cameras->CreatePlayerViews(2);
      Player first(1), second(2);
      for (Player* p : {&first, &second}) {
        p->car = new Car(*p, Player::Services(), Car::kLocalHuman, nullptr);
        cameras->LoadCarCameras(*p);
      }
      cameras->LoadTrackCameras(kLoop);
      CameraManager& manager = *CameraManager::Current();
      ASSERT_EQ(PlayerCameras::Of(first).cameras.size(), 5u);
      EXPECT_FALSE(PlayerCameras::Of(first).cameras[4]->speedEffect);
      ASSERT_EQ(manager.trackCameras.size(), 4u);
      cameras->SetViewParticipant(0, &first);
      cameras->SetViewParticipant(1, &second);
      cameras->SelectCamera(0, 0);
      cameras->SetAutomaticDirector(1, true);
      cameras->ApplyView(0);
      cameras->ApplyView(1);
      // Down the start straight at 30 m/s for 10 s: the automatic director
      // cuts between the loop's cameras.
      for (int step = 0; step < 1000; ++step) {
        first.car->Body().SetPosition({0.3f * float(step), 0.5f, -100});
        second.car->Body().SetPosition({0.3f * float(step) - 20, 0.5f, -100});
        cameras->Update(0.01f);
      }
      EXPECT_TRUE(cameras->ViewSpeedEffect(0));
      ASSERT_NE(cameras->ViewCamera(1), nullptr);
      EXPECT_NE(manager.views[1]->autoDirector->currentCamera->area, nullptr);
      // The teardown releases the manager; the participants go after it.
      GameCameras::Release();
    }
    EXPECT_EQ(GameCameras::Instance(), nullptr);
    EXPECT_EQ(CameraManager::Current(), nullptr);
    EXPECT_EQ(queue->ListenerCount(), listeners);
    // The first load may grow the camera pool; every load gives back all
    // it took.
    if (load == 0) poolFree = CameraPool::Heap().FreeBytes();
    EXPECT_EQ(CameraPool::Heap().FreeBytes(), poolFree) << "load " << load;
  }
  GameCameras::Install(nullptr);
  MessageQueue::Release();
  FreePropertyDb();
  MountArchive(nullptr);
}

}  // namespace
}  // namespace vv::test
