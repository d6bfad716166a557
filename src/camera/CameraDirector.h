#pragma once

// A camera director decides which camera a player view shows and runs its
// own copy of it. Cameras of a set are templates shared by every director:
// when its current camera changes, a director clones it, seats the clone
// on its targets and advances only the clone. Every call into a camera is
// preceded by writing the camera context from the director, since the
// cameras' components find their node, participant and targets only there;
// nothing restores the context afterwards.

#include <memory>
#include <vector>

#include "render/CameraNode.h"

namespace vv {

class Camera;
class CameraParticipant;
struct RigidBody;

class CameraDirector {
 public:
  CameraDirector() = default;
  virtual ~CameraDirector() = default;
  CameraDirector(const CameraDirector&) = delete;
  CameraDirector& operator=(const CameraDirector&) = delete;

  // When active, the running camera advances by dt seconds.
  virtual void Update(float dt);
  // The running camera (the template itself for the base).
  virtual Camera* GetCamera() { return currentCamera; }
  // Forgets the current camera, so the next update chooses afresh.
  virtual void Reset() { currentCamera = nullptr; }
  virtual void OnCameraChanged() {}
  virtual void OnPrimaryTargetChanged() {}
  virtual void OnSecondaryTargetChanged() {}

  void SetCamera(Camera* camera);
  void SetPrimaryTarget(RigidBody* body);
  void SetSecondaryTarget(RigidBody* body);
  void SetTargets(RigidBody* body) {
    SetPrimaryTarget(body);
    SetSecondaryTarget(body);
  }
  // Follows the participant from now on; the running camera is seated again.
  void Bind(CameraParticipant* participant);
  // Writes the camera context from this director.
  void WriteContext();
  // Seats the running camera on the targets as they stand.
  void ActivateCamera();

  Camera* currentCamera = nullptr;
  CameraParticipant* participant = nullptr;
  RigidBody* primaryTarget = nullptr;
  RigidBody* secondaryTarget = nullptr;
  CameraNode node;
  bool followDriver = false;
  bool active = false;

 protected:
  // A clone of the current camera (null without one) replaces `instance`.
  void CloneCurrent(std::unique_ptr<Camera>& instance);
};

// The participant's own chosen car camera, replaced by the rag-doll, stunt
// or goal camera while the driver is out of the car.
class PlayerCameraDirector : public CameraDirector {
 public:
  PlayerCameraDirector();
  ~PlayerCameraDirector() override;
  void Update(float dt) override;
  Camera* GetCamera() override { return instance.get(); }
  void Reset() override { currentCamera = nullptr; }
  void OnCameraChanged() override;

  // The next car camera, wrapping to the first; a chosen index, clamped to
  // the last. An empty set selects nothing.
  void NextCamera();
  void SelectCamera(int index);

  Camera* selectedCamera = nullptr;
  std::unique_ptr<Camera> instance;
  int selectedIndex = 0;
};

// Cuts between the track's cameras that see the followed participant, as a
// television director would, within each camera's display times; falls
// back to a random car camera.
class AutoCameraDirector : public CameraDirector {
 public:
  static constexpr int kFallbackDraws = 10;

  AutoCameraDirector();
  ~AutoCameraDirector() override;
  void Update(float dt) override;
  Camera* GetCamera() override { return instance.get(); }
  void Reset() override;
  void OnCameraChanged() override;

  // A new camera for the secondary target's place: the current one while
  // it still sees the target (when asked to keep it), else the first other
  // track camera that does, else a random other car camera.
  void ChooseCamera(bool keepIfVisible);

  float timeShown = 0.0f;
  std::vector<Camera*> candidates;
  std::unique_ptr<Camera> instance;
};

}  // namespace vv
