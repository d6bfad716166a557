#pragma once

// The one owner of camera state while a race is loaded: a player view per
// viewport, the track's camera sets, the rag-doll camera with its stunt and
// goal copies for a driver thrown out of the car, and the camera context
// every camera reads while it runs.

#include <memory>
#include <string>
#include <vector>

#include "camera/Camera.h"
#include "camera/CameraContext.h"
#include "camera/CameraParticipant.h"
#include "camera/PlayerView.h"
#include "car/CarCameras.h"
#include "game/GameCameras.h"

namespace vv {

class GoalCameraTracker;
class RagdollCameraTracker;
class StuntCameraTracker;
struct Message;

class CameraManager : public GameCameras {
 public:
  static constexpr const char* kRagdollCameraFile = "data/drivers/ragdoll/camera.ini";
  // Listened categories: miscellaneous and race events.
  static constexpr uint32_t kListenerMask = 0x28;
  // A car's cameras from this index on keep no speed zoom.
  static constexpr size_t kFirstPlainCamera = 3, kLastPlainCamera = 4;

  // Reads the rag-doll camera file (which must hold a camera) and listens
  // to the queue.
  CameraManager();
  ~CameraManager() override;

  // The manager of the race, or null.
  static CameraManager* Current() { return current_; }

  void CreatePlayerViews(int count) override;
  int ViewCount() const override { return int(views.size()); }
  void LoadCarCameras(Player& participant) override;
  void LoadTrackCameras(const std::string& trackFolder) override;
  void Update(float dt) override;
  void SetViewParticipant(int view, Player* participant) override;
  void SetAutomaticDirector(int view, bool automatic) override;
  void SelectCamera(int view, int index) override;
  int NextCamera(int view) override;
  int SelectedCamera(int view) const override;
  void SetFollowDriver(int view, bool follow) override;
  void ApplyView(int view) override;
  void ApplyPlayerViews() override;
  void SelectReplayCamera() override;
  void SelectRememberedCamera() override;
  CameraNode* ViewCamera(int view) override;
  bool ViewSpeedEffect(int view) const override;
  bool AutomaticDirectorShown(int view) const override;
  int CarViewMode(int view, const Car& car) const override;
  void ArmGoalCamera(Ragdoll* ball, const Vector3& goalPosition, int32_t soccerSpot) override;
  void SetStuntSide(int view, bool otherSide) override;

  // The car camera file of a car folder: "splitcamera.ini" in a split-screen
  // game of exactly two local players, else "camera.ini".
  static std::string CarCameraFile(const std::string& carFolder, int32_t gameKind, int localPlayers);
  // Reads a car's camera file into `cameras`; the fourth and fifth cameras
  // keep no speed zoom. A missing file, or one without a camera, is fatal.
  static void LoadCarCameraFile(const std::string& file, CameraList& cameras);

  PlayerView* FindPlayerView(const CameraParticipant* participant);
  PlayerView* FindPlayerView(int32_t playerNumber);
  PlayerView* View(int view) { return view >= 0 && view < ViewCount() ? views[size_t(view)].get() : nullptr; }
  const PlayerView* View(int view) const {
    return view >= 0 && view < ViewCount() ? views[size_t(view)].get() : nullptr;
  }
  // The views that follow the participant follow nobody from now on, and
  // keep none of its cameras.
  void Forget(const CameraParticipant* participant);
  // Seats again every running camera that follows the body (a car placed
  // on the track).
  void ActivateFor(RigidBody* body);
  void HandleMessage(const Message& message);

  std::vector<std::unique_ptr<PlayerView>> views;
  CameraList trackCameras, introCameras, startCameras;
  std::unique_ptr<Camera> ragdollCamera, stuntCamera, goalCamera;
  RagdollCameraTracker* ragdollTracker = nullptr;
  StuntCameraTracker* stuntTracker = nullptr;
  GoalCameraTracker* goalTracker = nullptr;
  CameraContext context;
  // Race steps run so far.
  uint32_t steps = 0;
  // View 0's car camera before a replay took it.
  int rememberedCamera = 0;

 private:
  static void OnMessage(const Message& message, void* user);
  static inline CameraManager* current_ = nullptr;
};

// What the car calls: after a teleport the cameras of the race's manager
// that follow its body are seated on it again.
class ManagerCarCameras : public CarCameras {
 public:
  void ActivateFor(Car& car) override;
};

}  // namespace vv
