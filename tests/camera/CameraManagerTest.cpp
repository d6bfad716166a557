#include <gtest/gtest.h>

#include <set>

#include "CameraManagerTestSupport.h"
#include "FatalTrap.h"
#include "camera/BasicCameraTracker.h"
#include "camera/CarCameraTracker.h"
#include "core/Message.h"
#include "core/PresentationRandom.h"
#include "game/GameMessages.h"
#include "game/flow/RaceData.h"

namespace vv::test {
namespace {

TEST(CarCameraFile, SplitCameraOnlyForTwoLocalPlayersOnASplitScreen) {
  struct Case {
    int32_t gameKind;
    int localPlayers;
    const char* file;
  };
  for (const Case& c : {Case{GM_SPLITSCREEN, 1, "camera.ini"}, Case{GM_SPLITSCREEN, 2, "splitcamera.ini"},
                        Case{GM_SPLITSCREEN, 3, "camera.ini"}, Case{GM_SINGLE_RACE, 2, "camera.ini"}}) {
    EXPECT_EQ(CameraManager::CarCameraFile("data/cars/car01/", c.gameKind, c.localPlayers),
              std::string("data/cars/car01/") + c.file)
        << c.gameKind << " with " << c.localPlayers;
  }
}

TEST_F(ManagerScene, TheFourthAndFifthCarCamerasLoseTheSpeedZoom) {
  FakeParticipant five, three;
  LoadCar(five, std::vector<std::string>(5, ChaseCamera()));
  LoadCar(three, std::vector<std::string>(3, ChaseCamera()));
  ASSERT_EQ(five.cameras.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(five.cameras[i]->speedEffect, i < 3) << i;
  ASSERT_EQ(three.cameras.size(), 3u);
  for (const auto& c : three.cameras) EXPECT_TRUE(c->speedEffect);
}

TEST_F(ManagerScene, ARagdollCameraFileWithoutACameraIsFatalNamingIt) {
  dir.Write(CameraManager::kRagdollCameraFile, "Cameras = {}");
  GameCameras::Install<CameraManager>();
  EXPECT_FATAL(GameCameras::Acquire(), "Camera file 'data/drivers/ragdoll/camera.ini' holds no camera!");
  EXPECT_EQ(GameCameras::Instance(), nullptr);
}

// A car cannot be raced without a view: its camera file is required.
TEST_F(ManagerScene, ACarCameraFileMissingOrWithoutACameraIsFatalNamingIt) {
  CameraList cameras;
  EXPECT_FATAL(CameraManager::LoadCarCameraFile("car.ini", cameras), "Camera file 'car.ini' is missing: the car has no view");
  WriteCameras("car.ini", {});
  EXPECT_FATAL(CameraManager::LoadCarCameraFile("car.ini", cameras), "Camera file 'car.ini' holds no camera!");
}

TEST_F(ManagerScene, TheManagerMakesTheDriverOutCamerasListensAndLeavesNothingBehind) {
  const int listeners = queue->ListenerCount();
  CameraManager& m = Acquire(2);
  EXPECT_EQ(CameraManager::Current(), &m);
  EXPECT_EQ(queue->ListenerCount(), listeners + 1);
  EXPECT_EQ(m.ragdollCamera->tracker->GetType(), 3);
  EXPECT_EQ(m.stuntCamera->tracker->GetType(), 4);
  EXPECT_EQ(m.goalCamera->tracker->GetType(), 5);
  EXPECT_EQ(m.ragdollCamera->tracker.get(), reinterpret_cast<CameraTracker*>(m.ragdollTracker));
  EXPECT_EQ(m.ViewCount(), 2);
  m.CreatePlayerViews(0);
  EXPECT_EQ(m.ViewCount(), 0);
  m.Update(0.01f);
  Release();
  EXPECT_EQ(CameraManager::Current(), nullptr);
  EXPECT_EQ(GameCameras::Instance(), nullptr);
  EXPECT_EQ(queue->ListenerCount(), listeners);
}

TEST_F(ManagerScene, NextCameraWrapsAndSelectCameraTakesTheLastPastTheEnd) {
  FakeParticipant p, empty;
  LoadCar(p, std::vector<std::string>(3, ChaseCamera()));
  CameraManager& m = Acquire(2);
  PlayerView& view = *m.views[0];
  view.SetCar(&p);
  m.SelectCamera(0, 1);
  EXPECT_EQ(m.NextCamera(0), 2);
  EXPECT_EQ(m.NextCamera(0), 0);
  EXPECT_EQ(view.playerDirector->selectedCamera, p.cameras[0].get());
  m.SelectCamera(0, 7);
  EXPECT_EQ(m.SelectedCamera(0), 2);
  EXPECT_EQ(view.playerDirector->selectedCamera, p.cameras[2].get());
  // A replay starts on the first camera and gives the player's back.
  m.SelectReplayCamera();
  EXPECT_EQ(m.SelectedCamera(0), 0);
  m.SelectRememberedCamera();
  EXPECT_EQ(m.SelectedCamera(0), 2);
  // Without cameras nothing is selected and the view keeps no camera.
  m.views[1]->SetCar(&empty);
  m.SelectCamera(1, 3);
  m.NextCamera(1);
  EXPECT_EQ(m.views[1]->playerDirector->selectedCamera, nullptr);
  Run(3);
  EXPECT_EQ(m.views[1]->activeDirector->GetCamera(), nullptr);
  EXPECT_EQ(m.ViewCamera(5), nullptr);
}

// The player director: the chosen car camera, or a driver-out camera while
// the driver flies, unless the participant is wrecked or the view does not
// follow the driver.
TEST_F(ManagerScene, ThePlayerDirectorLeavesTheCarForTheDriverUnlessWrecked) {
  FakeParticipant p;
  LoadCar(p, std::vector<std::string>(3, ChaseCamera()));
  CameraManager& m = Acquire();
  PlayerCameraDirector& d = *m.views[0]->playerDirector;
  m.views[0]->SetCar(&p);
  m.SelectCamera(0, 1);
  Run(1);
  EXPECT_EQ(d.currentCamera, p.cameras[1].get());
  EXPECT_EQ(d.primaryTarget, &p.car);
  ASSERT_TRUE(d.instance);
  EXPECT_NE(d.instance.get(), p.cameras[1].get());  // a running copy

  struct Case {
    int32_t rules;
    bool wrecked, follow, goalView;
    Camera* shown;
    RigidBody* target;
  };
  const Case cases[] = {
      {GR_RACE, false, true, false, m.ragdollCamera.get(), &p.segments[0]},
      {GR_DERBY, true, true, false, p.cameras[1].get(), &p.car},
      {GR_RACE, false, false, false, p.cameras[1].get(), &p.car},
      {GR_STUNT, false, true, false, m.stuntCamera.get(), &p.segments[2]},
      // The goal camera keeps the targets on the driver's segment 2.
      {GR_STUNT, false, true, true, m.goalCamera.get(), &p.segments[2]},
  };
  p.driverOut = true;
  for (const Case& c : cases) {
    race->rulesKind = c.rules;
    p.wrecked = c.wrecked;
    p.goalView = c.goalView;
    m.SetFollowDriver(0, c.follow);
    Run(1);
    EXPECT_EQ(d.currentCamera, c.shown) << "rules " << c.rules << " wrecked " << c.wrecked << " follow " << c.follow;
    EXPECT_EQ(d.primaryTarget, c.target);
    EXPECT_EQ(d.secondaryTarget, c.target);
  }
}

// Two track cameras see the car: A is kept while it still sees it once its
// minimum time is past, B taken once A's maximum is past; when only the
// shown camera sees it, another car camera is shown.
TEST_F(ManagerScene, TheAutoDirectorKeepsAThenCutsToBAfterTheMaximum) {
  WriteCameras("track/data/camera.ini", {PoleCamera(0, 0, 50), PoleCamera(20, 0, 50), PoleCamera(300, 0, 20)});
  FakeParticipant p;
  LoadCar(p, std::vector<std::string>(3, ChaseCamera()));
  CameraManager& m = Acquire();
  m.LoadTrackCameras("track/");
  ASSERT_EQ(m.trackCameras.size(), 3u);
  EXPECT_TRUE(m.introCameras.empty());
  Camera* a = m.trackCameras[0].get();
  Camera* b = m.trackCameras[1].get();
  m.views[0]->SetCar(&p);
  m.SelectCamera(0, 0);
  m.SetAutomaticDirector(0, true);
  AutoCameraDirector& d = *m.views[0]->autoDirector;
  Run(1);
  EXPECT_EQ(d.currentCamera, a);
  Run(200);  // past the minimum: A still sees the car
  EXPECT_EQ(d.currentCamera, a);
  EXPECT_GT(d.timeShown, 1.9f);
  Run(105);  // past the maximum
  EXPECT_EQ(d.currentCamera, b);
  EXPECT_LT(d.timeShown, 0.1f);
  // Only B sees the car now: after B's maximum a car camera follows it.
  p.Place({55, 0, 0});
  Run(310);
  bool carCamera = false;
  for (const auto& c : p.cameras) carCamera |= c.get() == d.currentCamera;
  EXPECT_TRUE(carCamera);
  // Far from every camera, then back inside the third one's area: it cuts
  // there once the shown camera's minimum has passed.
  p.Place({300, 0, 0});
  Run(500);
  EXPECT_EQ(d.currentCamera, m.trackCameras[2].get());
  // Only the shown director's camera advances; the other still chooses.
  EXPECT_GT(d.instance->updateCount, 0);
  EXPECT_EQ(m.views[0]->playerDirector->instance->updateCount, 0);
}

TEST_F(ManagerScene, TheAutoDirectorNeverFallsBackToCarCameraTwoWhileAStuntDriverFlies) {
  FakeParticipant p;
  LoadCar(p, std::vector<std::string>(5, ChaseCamera()));
  CameraManager& m = Acquire();
  m.views[0]->SetCar(&p);
  race->rulesKind = GR_STUNT;
  p.driverOut = true;
  AutoCameraDirector& d = *m.views[0]->autoDirector;
  d.SetTargets(&p.segments[0]);
  std::set<size_t> shown;
  for (int i = 0; i < 400; ++i) {
    d.ChooseCamera(false);
    for (size_t k = 0; k < p.cameras.size(); ++k)
      if (p.cameras[k].get() == d.currentCamera) shown.insert(k);
  }
  EXPECT_EQ(shown, (std::set<size_t>{0, 1, 3, 4}));
  // Outside stunts a flying driver keeps the rag-doll camera.
  race->rulesKind = GR_RACE;
  Run(1);
  EXPECT_EQ(d.currentCamera, m.ragdollCamera.get());
}

// A view that has just taken a participant with no track camera near (an
// online stunt's watcher at each turn, whose view follows the performer)
// starts on the car camera that frames the car from outside, whatever the
// picture's generator draws, before the driver is thrown and while he flies;
// later cuts draw among the car's cameras again.
TEST_F(ManagerScene, TheAutoDirectorsFirstCameraFramesTheCarFromOutside) {
  const std::string bumper = "{ AnimationType = 1, PositionType = 3, TargetType = -1, ZoomType = 1,"
                             " PositionFrames = { { Offset = {0, 0.55, 2.3} } }, ZoomFrames = { { FOV = 75 } } }";
  const std::string eye = "{ AnimationType = 1, PositionType = 4, TargetType = -1, ZoomType = 1,"
                          " PositionFrames = { { Offset = {0, 0.7, 0} } }, ZoomFrames = { { FOV = 70 } } }";
  FakeParticipant performer, other;
  LoadCar(performer, {bumper, bumper, ChaseCamera(), eye});
  LoadCar(other, {eye, ChaseCamera()});
  performer.Place({40, 0, 40});
  CameraManager& m = Acquire();
  race->rulesKind = GR_STUNT;
  m.SetAutomaticDirector(0, true);
  AutoCameraDirector& d = *m.views[0]->autoDirector;
  for (int turn = 0; turn < 12; ++turn) {
    for (int draw = 0; draw < turn; ++draw) PresentationRandom::Next();
    performer.driverOut = turn % 3 == 2;
    m.views[0]->SetCar(turn % 2 ? &other : &performer);
    m.views[0]->SetCar(&performer);
    m.ApplyPlayerViews();
    Run(2);
    EXPECT_EQ(d.currentCamera, performer.cameras[2].get()) << "turn " << turn;
    const Vector3 eyeAt = m.ViewCamera(0)->world.Translation();
    const Vector3 from = performer.driverOut ? performer.segments[0].transform.Translation()
                                             : performer.car.transform.Translation();
    EXPECT_GT((eyeAt - from).Length(), 4.0f) << "turn " << turn;
  }
  std::set<Camera*> later;
  for (int i = 0; i < 100; ++i) {
    d.ChooseCamera(false);
    later.insert(d.currentCamera);
  }
  EXPECT_GT(later.size(), 1u);
}

TEST_F(ManagerScene, CameraShakeReachesTheShownCarTrackerOnly) {
  WriteCameras("track/data/camera.ini", {PoleCamera(0, 0, 50)});
  FakeParticipant p;
  p.number = 3;
  LoadCar(p, {ChaseCamera()});
  CameraManager& m = Acquire(2);
  m.LoadTrackCameras("track/");
  FakeParticipant other;
  other.number = 4;
  m.views[0]->SetCar(&p);
  m.views[1]->SetCar(&other);
  m.SetAutomaticDirector(1, true);
  m.SelectCamera(0, 0);
  Run(12);
  auto shake = [&](int32_t player, float strength) {
    Message message;
    message.id = msg::kHardestContact;
    message.SetCategory();
    message.argument = player;
    message.data = MessageData::Float(strength);
    queue->Send(message);
  };
  auto& car = static_cast<CarCameraTracker&>(*m.views[0]->playerDirector->instance->tracker);
  shake(9, 30);  // nobody's
  EXPECT_EQ(car.shake, 0.0f);
  shake(3, 30);
  EXPECT_FLOAT_EQ(car.shake, 1.0f);
  // View 1 shows a camera on a path: it never shakes.
  auto& pole = static_cast<BasicCameraTracker&>(*m.views[1]->autoDirector->instance->tracker);
  shake(4, 30);
  EXPECT_EQ(pole.shake, 0.0f);
}

TEST_F(ManagerScene, ActivateForSeatsOnlyTheCamerasThatFollowTheBody) {
  FakeParticipant p, other;
  LoadCar(p, {ChaseCamera()});
  CameraManager& m = Acquire();
  m.views[0]->SetCar(&p);
  m.SelectCamera(0, 0);
  Run(5);
  Camera& shown = *m.views[0]->playerDirector->instance;
  ASSERT_EQ(shown.updateCount, 5);
  m.ActivateFor(&other.car);
  EXPECT_EQ(shown.updateCount, 5);
  // The context is left on the last director visited: the auto director.
  EXPECT_EQ(m.context.node, &m.views[0]->autoDirector->node);
  m.ActivateFor(&p.car);
  EXPECT_EQ(shown.updateCount, 0);
  // The race's start: both directors choose afresh at the next update; the
  // player director's running copy stays until then, the automatic one's
  // goes at once.
  m.ApplyPlayerViews();
  EXPECT_EQ(m.views[0]->playerDirector->currentCamera, nullptr);
  EXPECT_EQ(m.views[0]->playerDirector->instance.get(), &shown);
  EXPECT_EQ(m.views[0]->autoDirector->instance, nullptr);
  Run(1);
  EXPECT_EQ(m.views[0]->playerDirector->currentCamera, p.cameras[0].get());
  EXPECT_NE(m.views[0]->autoDirector->instance, nullptr);
}

// A participant that goes first (its cameras with it) leaves the views it
// had following nobody; a new participant is shown afresh.
TEST_F(ManagerScene, AParticipantThatGoesLeavesNoViewOnItsCameras) {
  auto gone = std::make_unique<FakeParticipant>();
  LoadCar(*gone, std::vector<std::string>(2, ChaseCamera()));
  CameraManager& m = Acquire();
  m.views[0]->SetCar(gone.get());
  m.SelectCamera(0, 1);
  Run(3);
  gone.reset();
  EXPECT_EQ(m.views[0]->participant, nullptr);
  EXPECT_EQ(m.views[0]->playerDirector->selectedCamera, nullptr);
  Run(3);
  FakeParticipant next;
  LoadCar(next, {ChaseCamera()});
  m.views[0]->SetCar(&next);
  m.SelectCamera(0, 0);
  Run(3);
  EXPECT_EQ(m.views[0]->playerDirector->currentCamera, next.cameras[0].get());
}

TEST_F(ManagerScene, UpdatePushesTheViewHistoryOnlyOfViewsShowingACamera) {
  FakeParticipant p, empty;
  LoadCar(p, {ChaseCamera()});
  CameraManager& m = Acquire(2);
  m.views[0]->SetCar(&p);
  m.SelectCamera(0, 0);
  m.views[1]->SetCar(&empty);
  CameraNode& shown = m.views[0]->activeDirector->node;
  CameraNode& blank = m.views[1]->activeDirector->node;
  blank.viewHistory[0].m[0][0] = 7.0f;
  Run(3);
  EXPECT_EQ(blank.viewHistory[0].m[0][0], 7.0f);
  Matrix4 view;
  Matrix4::GetInverseAffine(shown.local, view);
  EXPECT_NEAR(shown.viewHistory[0].m[3][2], view.m[3][2], 1e-4f);
}

}  // namespace
}  // namespace vv::test
