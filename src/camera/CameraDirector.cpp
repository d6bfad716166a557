#include "camera/CameraDirector.h"

#include <algorithm>

#include "camera/Camera.h"
#include "camera/CameraContext.h"
#include "camera/CameraManager.h"
#include "camera/CameraParticipant.h"
#include "car/GameRaceState.h"
#include "core/PresentationRandom.h"
#include "physics/RigidBody.h"

namespace vv {

namespace {

constexpr int32_t kRulesStunt = GameRaceState::kRulesStunt;

bool StuntRules() {
  const GameRaceState* game = GameRaceState::Instance();
  return game && game->RulesKind() == kRulesStunt;
}

// Index 2 of a car's set is not shown while a stunt driver flies.
constexpr int kHiddenInStunts = 2;

// A camera on offsets around the car that looks at it, not one fixed in
// the car (the bumper, the hood, the driver's eye).
bool FramesTheCar(const Camera& camera) {
  return camera.position && camera.position->GetType() == 2 && camera.target;
}

}  // namespace

void CameraDirector::WriteContext() {
  CameraContext& c = CameraContext::Current();
  c.node = &node;
  c.participant = participant;
  c.secondaryTarget = secondaryTarget;
  c.primaryTarget = primaryTarget;
}

void CameraDirector::ActivateCamera() {
  if (Camera* camera = GetCamera()) camera->Activate(&node, primaryTarget, secondaryTarget);
}

void CameraDirector::Update(float dt) {
  if (!active) return;
  WriteContext();
  if (Camera* camera = GetCamera()) camera->Update(dt);
  // The trackers place the node's local matrix; the node hangs in no scene,
  // so its world matrix, which the views are drawn from, is that matrix.
  node.world = node.local;
}

void CameraDirector::SetCamera(Camera* camera) {
  if (camera == currentCamera) return;
  currentCamera = camera;
  WriteContext();
  OnCameraChanged();
}

void CameraDirector::SetPrimaryTarget(RigidBody* body) {
  if (body == primaryTarget) return;
  primaryTarget = body;
  WriteContext();
  OnPrimaryTargetChanged();
}

void CameraDirector::SetSecondaryTarget(RigidBody* body) {
  if (body == secondaryTarget) return;
  secondaryTarget = body;
  WriteContext();
  OnSecondaryTargetChanged();
}

void CameraDirector::Bind(CameraParticipant* p) {
  participant = p;
  Reset();
  WriteContext();
  ActivateCamera();
}

void CameraDirector::CloneCurrent(std::unique_ptr<Camera>& instance) {
  instance.reset();
  if (currentCamera) instance = currentCamera->Clone();
}

// ---- The player's director ----

PlayerCameraDirector::PlayerCameraDirector() { followDriver = true; }

PlayerCameraDirector::~PlayerCameraDirector() = default;

void PlayerCameraDirector::OnCameraChanged() {
  CloneCurrent(instance);
  ActivateCamera();
}

void PlayerCameraDirector::Update(float dt) {
  const CameraManager* manager = CameraManager::Current();
  if (participant && manager) {
    RigidBody* driver = participant->RagdollSegment(0);
    if (driver && followDriver && !participant->IsWrecked()) {
      if (StuntRules()) {
        if (participant->GoalView()) {
          SetCamera(manager->goalCamera.get());
        } else {
          SetTargets(participant->RagdollSegment(2));
          SetCamera(manager->stuntCamera.get());
        }
      } else {
        SetTargets(driver);
        SetCamera(manager->ragdollCamera.get());
      }
    } else {
      SetTargets(participant->CarBody());
      SetCamera(selectedCamera);
    }
  }
  CameraDirector::Update(dt);
}

void PlayerCameraDirector::SelectCamera(int index) {
  CameraList* cameras = participant ? participant->CarCameras() : nullptr;
  if (!cameras || cameras->empty()) return;
  selectedIndex = std::clamp(index, 0, int(cameras->size()) - 1);
  selectedCamera = (*cameras)[size_t(selectedIndex)].get();
}

void PlayerCameraDirector::NextCamera() {
  CameraList* cameras = participant ? participant->CarCameras() : nullptr;
  if (!cameras || cameras->empty()) return;
  int next = selectedIndex + 1;
  if (next >= int(cameras->size())) next = 0;
  SelectCamera(next);
}

// ---- The automatic director ----

AutoCameraDirector::AutoCameraDirector() = default;

AutoCameraDirector::~AutoCameraDirector() = default;

void AutoCameraDirector::Reset() {
  instance.reset();
  currentCamera = nullptr;
}

void AutoCameraDirector::OnCameraChanged() {
  CloneCurrent(instance);
  if (!instance) return;
  // The copy follows its own animation from the start.
  instance->forcedKey = -1;
  if (instance->animation) instance->animation->Restart();
  if (instance->position) instance->position->ResetSmoothing();
  instance->SyncKeys();
  ActivateCamera();
}

void AutoCameraDirector::Update(float dt) {
  timeShown += dt;
  const CameraManager* manager = CameraManager::Current();
  if (participant && manager) {
    if (RigidBody* driver = participant->RagdollSegment(0)) {
      SetTargets(driver);
      if (!StuntRules()) {
        SetCamera(manager->ragdollCamera.get());
        CameraDirector::Update(dt);
        return;
      }
    } else {
      SetTargets(participant->CarBody());
    }
    if (!instance) ChooseCamera(false);
    // Strictly past the display times: never before the minimum.
    if (instance) {
      if (timeShown > instance->maxDisplayTime) ChooseCamera(false);
      else if (timeShown > instance->minDisplayTime) ChooseCamera(true);
    }
  }
  CameraDirector::Update(dt);
}

void AutoCameraDirector::ChooseCamera(bool keepIfVisible) {
  const Vector3 t = CameraContext::Frame(secondaryTarget).Translation();
  const AreaComponent::Point p{t.x, t.z};
  if (keepIfVisible && currentCamera && currentCamera->area && currentCamera->area->Contains(p)) return;
  timeShown = 0.0f;
  candidates.clear();
  const CameraManager* manager = CameraManager::Current();
  // Room for every track camera at the first choice, so that later ones
  // never allocate.
  if (manager && candidates.capacity() < manager->trackCameras.size())
    candidates.reserve(manager->trackCameras.size());
  if (manager)
    for (const auto& camera : manager->trackCameras)
      if (camera->area && camera->area->Contains(p)) candidates.push_back(camera.get());
  for (Camera* candidate : candidates) {
    if (candidate != currentCamera) {
      SetCamera(candidate);
      return;
    }
  }
  // Back to the car's cameras.
  const bool driverOut = participant && participant->RagdollSegment(0);
  const bool stunt = StuntRules();
  if (driverOut && !stunt) return;
  CameraList* cameras = participant ? participant->CarCameras() : nullptr;
  if (!cameras || cameras->empty()) return;
  // A view's first camera (a stunt's watcher at each turn, a replay at its
  // start) frames the car from outside: a random one could put the watcher
  // inside another player's car before the flight has begun.
  if (!currentCamera)
    for (const auto& camera : *cameras)
      if (FramesTheCar(*camera)) {
        SetCamera(camera.get());
        return;
      }
  for (int i = 0; i < kFallbackDraws; ++i) {
    // Which camera is shown changes only the picture.
    size_t index = PresentationRandom::Next() % cameras->size();
    if (stunt && driverOut && index == kHiddenInStunts) index = 1;
    Camera* camera = (*cameras)[index].get();
    if (camera != currentCamera) {
      SetCamera(camera);
      return;
    }
  }
}

}  // namespace vv
