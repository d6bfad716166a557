#pragma once

// The garage's car in 3-D: a car model on its stand, turning slowly before
// a fixed camera whose place depends on the menu (a pose), lit by a small
// track world that is only the lighting. A car change hides behind the menu
// background: the background fades in over the scene (300 ms), the new car
// loads in the background (at least 200 ms, then 200 ms more), and the
// background fades out again (300 ms) to reveal it. The front end owns the
// scene from RegisterGui to UnregisterGui; the scripts drive it through the
// `GUI` table, and the menu switch waits for a car the scripts asked for.
//
// States: 0 no car, 1 shown, 2 covering, 3 starting a load (one
// frame), 4 loading (first 200 ms), 5 waiting for the loader, 6 loaded
// (200 ms), 7 revealing. The scene is drawn in 1, 2 and 7.

#include <array>
#include <memory>

#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "gui/MenuCarLoader.h"
#include "render/CameraNode.h"

namespace vv {

class PhysicsWorld;
class RaceViewRenderer;
class SceneNode;
class Track;

class MenuScene {
 public:
  enum Pose : int { kPoseLeft = 0, kPoseRight = 1, kPoseCarShop = 2, kPoseAward = 3 };
  enum CarState : int {
    kNoCar = 0, kShown, kCovering, kStartLoad, kLoading, kWaitLoader, kLoaded, kRevealing,
  };
  enum Request : int { kRequestNone = 0, kRequestShow = 1, kRequestHide = 2 };

  static constexpr float kNearPlane = 0.1f, kFarPlane = 20.0f, kFieldOfView = 1.3508849f;
  static constexpr int kCoverMs = 300, kLoadMs = 200, kPauseMs = 200;
  // Radians per second: 30 degrees by the keys, 6 degrees by itself.
  static constexpr float kKeyTurnRate = 1.0471976f, kSelfTurnRate = 0.10471976f;

  struct PoseEntry {
    float rotation;
    Vector3 car, camera, targetOffset;
  };
  static const std::array<PoseEntry, 4>& Poses();
  // The turn of `angle` radians about the vertical axis.
  static Matrix4 VerticalRotation(float angle);

  MenuScene();
  ~MenuScene();
  MenuScene(const MenuScene&) = delete;
  MenuScene& operator=(const MenuScene&) = delete;

  // `world`: load the menu track's settings, the renderer's view of it and
  // the shared car textures (the game); without it the scene has an empty
  // world, which the front end's own tests use.
  void Create(bool world);
  void Destroy();
  bool Created() const { return loader_ != nullptr; }

  // The scripts' requests.
  void LoadCar(int car, int skin);
  void HideCar();
  void SetCarPose(int pose);
  void LoadCarSkin(int skin);
  void SetCarRotate(bool on) { rotateBySelf_ = on; }
  void AllowCarRotate(bool on) { rotateByControls_ = on; }

  void Update(int ms);
  // The 3-D scene, in states 1, 2 and 7 only.
  void Draw();
  // Reads under way are finished, never abandoned (the front end's last
  // wait before it leaves).
  void FinishLoad();

  int State() const { return state_; }
  int GetRequest() const { return request_; }
  bool CarAsked() const { return request_ == kRequestShow; }
  // A car asked for is still on its way (covering, loading or waiting for
  // the loader): the menu switch waits for it. Once it has loaded the wait
  // is over, however briefly a slow frame showed the loaded state.
  bool CarOnItsWay() const { return CarAsked() && state_ >= kCovering && state_ <= kWaitLoader; }
  int Timer() const { return timer_; }
  float CoverAlpha() const { return coverAlpha_; }
  float Angle() const { return angle_; }
  int CurrentCar() const { return currentCar_; }
  int CurrentSkin() const { return currentSkin_; }
  int CurrentPose() const { return currentPose_; }
  SceneNode* CarNode() const { return carNode_; }
  CameraNode& Camera() { return camera_; }
  Track* GetTrack() const { return track_.get(); }
  MenuCarLoader& Loader() { return *loader_; }
  const Matrix4& CarMatrix() const { return carMatrix_; }

 private:
  void ApplyPose(int pose);
  void SetProjection();
  void Place();

  std::unique_ptr<RaceViewRenderer> renderer_;
  std::unique_ptr<Track> track_;
  Track* previousTrack_ = nullptr;
  std::unique_ptr<PhysicsWorld> physics_;
  std::unique_ptr<MenuCarLoader> loader_;
  CameraNode camera_;
  SceneNode* carNode_ = nullptr;

  int state_ = kNoCar;
  int request_ = kRequestNone;
  int timer_ = 0;
  float coverAlpha_ = 0;
  int currentCar_ = -1, currentSkin_ = -1;
  int requestedCar_ = -1, requestedSkin_ = -1;
  int currentPose_ = kPoseRight, requestedPose_ = kPoseRight;
  // The applied pose.
  float poseRotation_ = 0;
  Vector3 carPosition_, cameraPosition_, targetOffset_;
  Matrix4 carMatrix_;
  float angle_ = 0;
  bool rotateByControls_ = false, rotateBySelf_ = false;
};

}  // namespace vv
