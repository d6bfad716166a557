/*
 * Shows one car in a small scene of its own and swaps cars behind a cover. LoadCar and HideCar
 * only record a request and move the state; Update carries the change through, from covering to
 * starting the load, waiting for the loader, a short pause and the reveal. Place then turns the
 * car and aims the camera, and Draw renders only while a car is shown, covered or revealed. Create
 * has to run first, and until Destroy the global currentTrack points at the scene's own track.
 */
#include "gui/MenuScene.h"

#include <cmath>

#include "app/KeyboardController.h"
#include "camera/RaceViewRenderer.h"
#include "core/File.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "core/PropertyDb.h"
#include "physics/PhysicsWorld.h"
#include "platform/VirtualKeys.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"
#include "world/Track.h"

namespace vv {

namespace {

// Cover opacity per millisecond: 150 ms gives 0.5 and 300 ms gives 1. It has to stay the
// reciprocal of kCoverMs, or reversing a reveal would jump in opacity.
constexpr float kCoverRate = 0.0033333334f;
constexpr int kSharedBucket = 2;
constexpr uint32_t kSharedTextureFlags = 32;
// The car textures every menu car shares, loaded with the menus.
constexpr const char* kSharedTextures[] = {
    "common.tga",  "interior.tga", "lights.tga",   "shock.tga",    "tire_01.tga",  "tire_02.tga",
    "tire_03.tga", "tire_04.tga",  "tire_05.tga",  "tire_06.tga",  "tire_07.tga",  "tire_08.tga",
    "tire_09.tga", "tire_010.tga", "tire_011.tga", "tire_016.tga", "windows.tga",  "menu_car_shadow.tga"};

}  // namespace

const std::array<MenuScene::PoseEntry, 4>& MenuScene::Poses() {
  static const std::array<PoseEntry, 4> kPoses = {{
      {3.591355f, {0, 0, 3.93741f}, {0, 1.265891f, 0}, {1.26f, 0.395137f, 0}},
      {-2.54f, {0, 0, 7.51f}, {0, 2.212f, 0}, {-2.54f, -1.057f, 0}},
      {-2.412032f, {0, 0, 5}, {0, 1.8349448f, 0}, {-1.28f, 0, 0}},
      {-2.54f, {0, 0, 5}, {0, 2.212f, 0}, {0, 0, 0}},
  }};
  return kPoses;
}

// Sets only the four entries that turn x and z; the rest keep Matrix4's defaults. At a quarter
// turn row 0 becomes (0, 0, -1).
Matrix4 MenuScene::VerticalRotation(float angle) {
  Matrix4 m;
  const float c = std::cos(angle), s = std::sin(angle);
  m.m[0][0] = c;
  m.m[0][2] = -s;
  m.m[2][0] = s;
  m.m[2][2] = c;
  return m;
}

MenuScene::MenuScene() = default;

MenuScene::~MenuScene() { Destroy(); }

void MenuScene::SetProjection() {
  float aspect = 4.0f / 3.0f;
  if (Renderer* renderer = CurrentRenderer()) {
    float w = 4, h = 3;
    renderer->GetAspectRatio(&w, &h);
    if (h > 0) aspect = w / h;
  }
  // The vertical field of view is fixed and the width follows the aspect ratio, so a wider screen
  // shows more at the sides.
  const float top = camera_.nearZ * std::tan(camera_.fov * 0.5f);
  const float right = top * aspect;
  camera_.aspect = aspect;
  camera_.bounds.orthographic = 0;
  camera_.bounds.left = -right;
  camera_.bounds.right = right;
  camera_.bounds.bottom = -top;
  camera_.bounds.top = top;
  camera_.bounds.nearZ = camera_.nearZ;
  camera_.bounds.farZ = camera_.farZ;
}

void MenuScene::Create(bool world) {
  // Tearing down first puts the former currentTrack back, so the value saved below is never this
  // scene's own old track.
  Destroy();
  Renderer* device = CurrentRenderer();
  track_ = std::make_unique<Track>();
  previousTrack_ = currentTrack;
  currentTrack = track_.get();
  physics_ = std::make_unique<PhysicsWorld>();
  if (world) {
    track_->SetPaths("data/Tracks/Forest/", "data/Tracks/Forest/Forest1/", "data/Tracks/Forest/Forest1/A/");
    // Settings only: the scene draws no flare.
    track_->LoadSettings("Menu", "Menu1", "A", "data/global/dynamics/surfaces.qed", "Data.Physics.TireDynamics", 0,
                         nullptr, 0, true);
  }
  // The view reads the effects' tables of the database.
  if (device && world) {
    renderer_ = std::make_unique<RaceViewRenderer>(*device);
    renderer_->SetViewCount(1);
    renderer_->SetTrackLighting(*track_);
  }
  camera_.nearZ = kNearPlane;
  camera_.farZ = kFarPlane;
  camera_.fov = kFieldOfView;
  SetProjection();

  loader_ = std::make_unique<MenuCarLoader>(MenuCarLoader::kModelBufferBytes, MenuCarLoader::kSkinBufferBytes);
  loader_->SetEnvironment(track_->GetEnvironmentTexture(0), track_->GetEnvironmentTexture(1));
  TextureCache::SetSearchPath("data/cars/shared");
  if (TextureCache* cache = TextureCache::Instance(); cache && world)
    for (const char* name : kSharedTextures) cache->GetTexture(name, kSharedBucket, kSharedTextureFlags);

  angle_ = 0;
  rotateByControls_ = rotateBySelf_ = false;
  state_ = kNoCar;
  request_ = kRequestNone;
  timer_ = 0;
  coverAlpha_ = 0;
  currentCar_ = currentSkin_ = -1;
  carNode_ = nullptr;
  // Comes after state_ is kNoCar, since only then does SetCarPose apply the pose at once.
  SetCarPose(kPoseRight);
}

void MenuScene::Destroy() {
  // The car leaves the scene while the node and the track both still exist.
  if (carNode_ && track_) track_->scene.Remove(*carNode_);
  carNode_ = nullptr;
  loader_.reset();
  renderer_.reset();
  // The global is restored only when this scene had replaced it, so a second Destroy does not
  // overwrite it with an old pointer.
  if (track_) {
    track_.reset();
    currentTrack = previousTrack_;
  }
  physics_.reset();
}

// --- requests -----------------------------------------------------------------

void MenuScene::LoadCar(int car, int skin) {
  // A car without a model file is ignored and the present request stands.
  if (!FileExists(MenuCarLoader::ModelPath(car).c_str(), 0)) return;
  request_ = kRequestShow;
  switch (state_) {
    case kNoCar: case kLoading: case kWaitLoader: case kLoaded:
      state_ = kStartLoad;
      timer_ = 0;
      break;
    case kShown:
      state_ = kCovering;
      timer_ = 0;
      break;
    case kRevealing:
      // The reveal turns into a cover from the same opacity.
      state_ = kCovering;
      // The cover must resume where the reveal stood: 100 ms into a reveal the opacity is 0.67,
      // which a cover reaches at 200 ms.
      timer_ = kCoverMs - timer_;
      break;
    default:
      break;
  }
  // Taken in every state, the one that starts the load included, so a
  // second request in that frame is the car that loads.
  requestedCar_ = car;
  requestedSkin_ = skin;
}

// During a load only the request is recorded; Update sees it at its next check and ends in kNoCar
// without showing the car.
void MenuScene::HideCar() {
  request_ = kRequestHide;
  if (state_ == kShown) {
    state_ = kCovering;
    timer_ = 0;
  } else if (state_ == kRevealing) {
    state_ = kCovering;
    timer_ = kCoverMs - timer_;
  } else if (state_ == kNoCar) {
    request_ = kRequestNone;
  }
}

void MenuScene::ApplyPose(int pose) {
  if (pose < 0 || pose >= int(Poses().size())) return;
  currentPose_ = pose;
  const PoseEntry& p = Poses()[size_t(pose)];
  poseRotation_ = p.rotation;
  carPosition_ = p.car;
  cameraPosition_ = p.camera;
  targetOffset_ = p.targetOffset;
  carMatrix_ = VerticalRotation(poseRotation_);
  carMatrix_.SetTranslation(carPosition_);
}

void MenuScene::SetCarPose(int pose) {
  if (pose < 0 || pose >= int(Poses().size())) return;
  // With a car present the pose waits until the next car is taken, so the visible one does not
  // jump.
  requestedPose_ = pose;
  if (state_ == kNoCar) ApplyPose(pose);
}

void MenuScene::LoadCarSkin(int skin) {
  if (skin == currentSkin_ || !loader_) return;
  // Only a car on view can change its skin; a car still loading takes the skin given to LoadCar.
  if (state_ != kShown && state_ != kRevealing) return;
  currentSkin_ = skin;
  loader_->SetSkin(skin);
}

// --- frames -----------------------------------------------------------------

void MenuScene::Update(int ms) {
  if (!loader_) return;
  // Pumped before the states are looked at, so a read that has finished can count in this same
  // frame.
  loader_->Pump();
  timer_ += ms;
  switch (state_) {
    case kCovering:
      if (timer_ >= kCoverMs) state_ = kStartLoad, timer_ = 0;
      break;
    case kStartLoad:
      if (request_ != kRequestShow) {
        state_ = kNoCar;
        break;
      }
      loader_->Load(requestedCar_, requestedSkin_);
      currentCar_ = requestedCar_;
      currentSkin_ = requestedSkin_;
      state_ = kLoading;
      timer_ = 0;
      coverAlpha_ = 0;
      break;
    case kLoading:
      // A minimum wait that holds even when the loader is ready sooner.
      if (timer_ >= kLoadMs) state_ = kWaitLoader, timer_ = 0;
      break;
    case kWaitLoader: {
      if (loader_->GetState() != MenuCarLoader::kReady) break;
      // The old car must leave the scene before carNode_ is overwritten, as no other pointer here
      // could remove it later.
      if (carNode_) track_->scene.Remove(*carNode_);
      carNode_ = loader_->Take();
      ApplyPose(requestedPose_);
      carNode_->local = carMatrix_;
      SceneNode::UpdateWorldTransforms(*carNode_);
      track_->scene.Insert(*carNode_, -1.0f);
      angle_ = 0;
      timer_ = 0;
      coverAlpha_ = 0;
      // The car was hidden while loading: it stays in the scene undrawn, and no loaded message
      // goes out.
      if (request_ == kRequestHide) {
        state_ = kNoCar;
      } else {
        state_ = kLoaded;
        if (MessageQueue* queue = MessageQueue::Instance()) queue->PostId(EVENT_MENU_MENUCAR_LOADED);
      }
      break;
    }
    case kLoaded:
      if (timer_ >= kPauseMs) {
        // The timer is 0 here, so the cover computed after the switch is 1 in this same update and
        // the car first appears fully covered.
        state_ = request_ == kRequestHide ? kNoCar : kRevealing;
        timer_ = 0;
        coverAlpha_ = 0;
      }
      break;
    case kRevealing:
      if (timer_ >= kCoverMs) state_ = kShown, timer_ = 0;
      break;
    default:
      break;
  }
  if (state_ == kCovering) coverAlpha_ = float(timer_) * kCoverRate;
  else if (state_ == kRevealing) coverAlpha_ = 1.0f - float(timer_) * kCoverRate;
  if (state_ == kNoCar) return;

  const float dt = float(ms) * 0.001f;
  if (rotateByControls_) {
    // Both keys held cancel out.
    float factor = 0;
    if (KeyboardController::KeyState(platform::kVkPrior) & KeyboardController::kKeyDown) factor -= 0.5f;
    if (KeyboardController::KeyState(platform::kVkNext) & KeyboardController::kKeyDown) factor += 0.5f;
    angle_ += dt * kKeyTurnRate * factor;
  }
  if (rotateBySelf_) angle_ += dt * kSelfTurnRate;
  Place();
}

void MenuScene::Place() {
  camera_.local.SetTranslation(cameraPosition_);
  // angle_ is added to the pose's rotation and returns to 0 with each new car, so every car starts
  // at its pose's own angle.
  carMatrix_ = VerticalRotation(poseRotation_ + angle_);
  carMatrix_.SetTranslation(carPosition_);
  const Vector3 toward = carPosition_ + targetOffset_ - cameraPosition_;
  if (toward.Length() > 0) {
    const Vector3 forward = toward.Normalized();
    // A forward of (0, 0, 1) gives right (1, 0, 0) and up (0, 1, 0). The view must not point
    // straight up or down, where the first cross product vanishes.
    const Vector3 right = Vector3{0, 1, 0}.Cross(forward).Normalized();
    const Vector3 up = forward.Cross(right);
    camera_.local.SetRow(0, right);
    camera_.local.SetRow(1, up);
    camera_.local.SetRow(2, forward);
  }
  if (carNode_) {
    carNode_->local = carMatrix_;
    SceneNode::UpdateWorldTransforms(*carNode_);
  }
}

void MenuScene::Draw() {
  if (state_ != kShown && state_ != kCovering && state_ != kRevealing) return;
  Renderer* device = CurrentRenderer();
  if (!device || !renderer_) return;
  // Repeated for each frame so that a change of the screen's aspect ratio takes effect.
  SetProjection();
  track_->scene.UpdateDirty();
  SceneNode::UpdateWorldTransforms(camera_);
  CameraNode* cameras[1] = {&camera_};
  renderer_->RenderSimple(cameras);
  device->Flush2D(3);
}

// Blocks until the reads are done but leaves the state alone; the car still appears only through
// later calls of Update.
void MenuScene::FinishLoad() {
  if (!loader_) return;
  // A car read and then its skin: two reads to wait for at most.
  for (int i = 0; i < 3 && loader_->GetReading() != MenuCarLoader::kReadingNothing; ++i) {
    loader_->WaitForRead();
    loader_->Pump();
  }
}

}  // namespace vv
