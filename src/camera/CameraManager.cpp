/*
 * Keeps one set of cameras for a race and routes every request to the right view. The constructor
 * makes three thrown-driver cameras from one file, installs the shared context and registers a
 * static listener that finds the manager through current_. Each view holds a player director and
 * an automatic one; Update runs both, while queries and shakes go to the active one. Calls that
 * take a view index pass through View, so an index out of range does nothing or gives a neutral
 * result. Views must be created before participants can be set on them.
 */
#include "camera/CameraManager.h"

#include "camera/CameraSet.h"
#include "camera/GoalCameraTracker.h"
#include "camera/PlayerCameras.h"
#include "camera/RagdollCameraTracker.h"
#include "camera/StuntCameraTracker.h"
#include "car/Car.h"
#include "car/GameRaceState.h"
#include "core/DataNotice.h"
#include "core/FatalError.h"
#include "core/File.h"
#include "core/MessageQueue.h"
#include "game/GameMessages.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"

namespace vv {

namespace {

void LoadCameraFile(const std::string& file, CameraList& cameras) {
  CameraSet set(file, cameras);
  set.Load();
}

// A copy of the rag-doll camera whose tracker is replaced by `T`.
template <class T>
std::unique_ptr<Camera> WithTracker(std::unique_ptr<Camera> camera, T*& tracker) {
  // The raw pointer stays valid as long as the camera keeps this tracker: moving the unique_ptr
  // moves ownership, not the Camera object, so the back pointer given to the tracker holds too.
  tracker = new T(camera.get());
  camera->tracker.reset(tracker);
  tracker->Activate(nullptr, nullptr, nullptr);
  return camera;
}

}  // namespace

// The order matters: file[0] is moved into ragdollCamera first, and the other two are clones of
// that, each with its own tracker put in. Further cameras in the file are dropped with the local
// list.
CameraManager::CameraManager() {
  CameraList file;
  LoadCameraFile(kRagdollCameraFile, file);
  // Without it a thrown driver would leave every view without a camera.
  if (file.empty()) FatalError("Camera file '%s' holds no camera!", kRagdollCameraFile);
  ragdollCamera = WithTracker(std::move(file[0]), ragdollTracker);
  stuntCamera = WithTracker(ragdollCamera->Clone(), stuntTracker);
  goalCamera = WithTracker(ragdollCamera->Clone(), goalTracker);
  CameraContext::Install(&context);
  if (MessageQueue* queue = MessageQueue::Instance()) queue->AddListener(&CameraManager::OnMessage, kListenerMask, nullptr);
  current_ = this;
}

// Cameras and views go first, while the context is still installed and current_ still points here;
// only then is the listener removed and the context taken away.
CameraManager::~CameraManager() {
  trackCameras.clear();
  introCameras.clear();
  startCameras.clear();
  ragdollCamera.reset();
  stuntCamera.reset();
  goalCamera.reset();
  views.clear();
  if (MessageQueue* queue = MessageQueue::Instance()) queue->RemoveListener(&CameraManager::OnMessage);
  if (current_ == this) current_ = nullptr;
  CameraContext::Install(nullptr);
}

void CameraManager::CreatePlayerViews(int count) {
  // Destroys the old views, so pointers from View, FindPlayerView or ViewCamera must not be kept
  // across this call.
  views.clear();
  for (int i = 0; i < count; ++i) views.push_back(std::make_unique<PlayerView>());
}

std::string CameraManager::CarCameraFile(const std::string& carFolder, int32_t gameKind, int localPlayers) {
  // The name is appended without a separator, so carFolder must end in one: "cars/a/" gives
  // "cars/a/camera.ini".
  return carFolder + (gameKind == GM_SPLITSCREEN && localPlayers == 2 ? "splitcamera.ini" : "camera.ini");
}

void CameraManager::LoadCarCameraFile(const std::string& file, CameraList& cameras) {
  // A car without cameras races with no usable view: the load stops.
  if (!FileExists(file.c_str(), 0)) FatalError("Camera file '%s' is missing: the car has no view", file.c_str());
  LoadCameraFile(file, cameras);
  if (cameras.empty()) FatalError("Camera file '%s' holds no camera!", file.c_str());
  // The size test allows short files: with four cameras only index 3 is changed, with three none.
  for (size_t i = kFirstPlainCamera; i <= kLastPlainCamera && i < cameras.size(); ++i) cameras[i]->speedEffect = false;
}

void CameraManager::LoadCarCameras(Player& participant) {
  if (!participant.car) return;
  // Without a race or a game flow the zeros lead to the ordinary camera file, since a count of 0
  // is not 2.
  const GameRaceState* race = GameRaceState::Instance();
  const GameFlow* game = GameFlow::Instance();
  const std::string file = CarCameraFile(participant.car->DataPath(), race ? race->GameKind() : 0,
                                         game ? game->CountPlayersOfType(PLAYERTYPE_LOCAL) : 0);
  LoadCarCameraFile(file, PlayerCameras::Of(participant).cameras);
}

void CameraManager::LoadTrackCameras(const std::string& trackFolder) {
  const struct {
    const char* file;
    CameraList& cameras;
    const char* instead;
  } files[] = {
      {"data/camera.ini", trackCameras, "the automatic cameras follow the cars with the cars' own cameras only"},
      {"data/trackintro_camera.ini", introCameras, "the track has no introduction cameras"},
      {"data/start_camera.ini", startCameras, "the track has no start cameras"},
  };
  for (const auto& f : files) {
    const std::string path = trackFolder + f.file;
    // Cleared before the file is looked for, so a track without it does not keep the cameras of
    // the track before.
    f.cameras.clear();
    if (OptionalDataFile(path, f.instead)) LoadCameraFile(path, f.cameras);
  }
}

void CameraManager::Update(float dt) {
  ++steps;
  for (const auto& view : views) {
    // Both directors advance, including the one not shown, but only the active one records view
    // history, and only while it has a camera.
    view->playerDirector->Update(dt);
    view->autoDirector->Update(dt);
    if (view->activeDirector->GetCamera()) view->activeDirector->node.PushViewHistory();
  }
}

// A null participant matches the first view that follows nobody.
PlayerView* CameraManager::FindPlayerView(const CameraParticipant* participant) {
  for (const auto& view : views)
    if (view->participant == participant) return view.get();
  return nullptr;
}

PlayerView* CameraManager::FindPlayerView(int32_t playerNumber) {
  for (const auto& view : views)
    if (view->participant && view->participant->PlayerNumber() == playerNumber) return view.get();
  return nullptr;
}

// Called from the participant's base destructor, when its derived part is already gone, so the
// pointer is only compared here and must not be used for virtual calls. The loop goes on after a
// match because several views may follow one participant.
void CameraManager::Forget(const CameraParticipant* participant) {
  for (const auto& view : views) {
    if (view->participant != participant) continue;
    view->SetCar(nullptr);
    // Nothing may run on the participant's bodies or cameras any more.
    PlayerCameraDirector& player = *view->playerDirector;
    player.selectedCamera = nullptr;
    player.instance.reset();
    for (CameraDirector* d : {static_cast<CameraDirector*>(&player), static_cast<CameraDirector*>(view->autoDirector.get())})
      d->primaryTarget = d->secondaryTarget = nullptr;
  }
}

void CameraManager::ActivateFor(RigidBody* body) {
  for (const auto& view : views) {
    for (CameraDirector* director : {static_cast<CameraDirector*>(view->playerDirector.get()),
                                     static_cast<CameraDirector*>(view->autoDirector.get())}) {
      // All directors share one context, so each writes its own before its camera is activated.
      // The body must not be null, or it would match directors that lack a target.
      director->WriteContext();
      if (director->primaryTarget == body || director->secondaryTarget == body) director->ActivateCamera();
    }
  }
}

void CameraManager::OnMessage(const Message& message, void*) {
  if (current_) current_->HandleMessage(message);
}

void CameraManager::HandleMessage(const Message& message) {
  // The listener mask selects whole categories, so other messages arrive here too and are dropped.
  if (message.id != msg::kHardestContact) return;
  PlayerView* view = FindPlayerView(message.argument);
  if (!view) return;
  CameraDirector* director = view->activeDirector;
  Camera* camera = director->GetCamera();
  // A camera on a fixed path does not shake.
  if (!camera || !camera->tracker || (camera->position && camera->position->GetType() == 1)) return;
  // The context may still hold another view's data from the last update, so it is written again
  // before the tracker runs.
  director->WriteContext();
  camera->tracker->Shake(message.data.AsFloat());
}

// ---- The race's calls ----

void CameraManager::SetViewParticipant(int view, Player* participant) {
  if (PlayerView* v = View(view)) v->SetCar(participant ? &PlayerCameras::Of(*participant) : nullptr);
}

void CameraManager::SetAutomaticDirector(int view, bool automatic) {
  if (PlayerView* v = View(view)) v->SetAutomatic(automatic);
}

void CameraManager::SelectCamera(int view, int index) {
  if (PlayerView* v = View(view)) v->playerDirector->SelectCamera(index);
}

int CameraManager::NextCamera(int view) {
  PlayerView* v = View(view);
  // 0 is also the first camera's index, so the result alone does not tell that the view is absent.
  if (!v) return 0;
  v->playerDirector->NextCamera();
  return v->playerDirector->selectedIndex;
}

int CameraManager::SelectedCamera(int view) const {
  const PlayerView* v = View(view);
  return v ? v->playerDirector->selectedIndex : 0;
}

void CameraManager::SetFollowDriver(int view, bool follow) {
  if (PlayerView* v = View(view)) v->playerDirector->followDriver = follow;
}

void CameraManager::ApplyView(int view) {
  if (PlayerView* v = View(view)) v->Apply();
}

void CameraManager::ApplyPlayerViews() {
  for (const auto& view : views) view->Apply();
}

void CameraManager::SelectReplayCamera() {
  // Must be read before camera 0 is selected. A second call before SelectRememberedCamera would
  // remember the replay's choice instead of the player's.
  rememberedCamera = SelectedCamera(0);
  SelectCamera(0, 0);
}

void CameraManager::SelectRememberedCamera() { SelectCamera(0, rememberedCamera); }

CameraNode* CameraManager::ViewCamera(int view) {
  PlayerView* v = View(view);
  // The node belongs to the director active now; ask again after the active director changes.
  return v ? &v->activeDirector->node : nullptr;
}

bool CameraManager::AutomaticDirectorShown(int view) const {
  const PlayerView* v = View(view);
  return v && v->activeDirector == v->autoDirector.get();
}

int CameraManager::CarViewMode(int view, const Car& car) const {
  const PlayerView* v = View(view);
  CameraDirector* director = v ? v->activeDirector : nullptr;
  const CameraParticipant* viewed = director ? director->participant : nullptr;
  // A thrown-out driver's car is just a car.
  const Car* own = viewed ? viewed->GetCar() : nullptr;
  const Camera* current = director ? director->GetCamera() : nullptr;
  // Passing this test proves that viewed is not null, because own would otherwise be null and
  // differ from the car's address; the next lines rely on it.
  if (&car != own || car.driver.InWorld() || !current) return 1;
  const bool ownDirector = director == v->playerDirector.get() || director == v->autoDirector.get();
  // Looking back gives 2 only for cameras without the speed effect. Car cameras 3 and 4 have it
  // switched off on loading, so they give 2 while the player looks back and their own level
  // otherwise.
  if (viewed->IsLookingBack() && ownDirector && !current->speedEffect) return 2;
  return current->GetLodLevel();
}

bool CameraManager::ViewSpeedEffect(int view) const {
  const PlayerView* v = View(view);
  const Camera* camera = v ? v->activeDirector->GetCamera() : nullptr;
  return camera && camera->speedEffect;
}

void CameraManager::ArmGoalCamera(Ragdoll* ball, const Vector3& goalPosition, int32_t soccerSpot) {
  // The basketball eye stands where the camera on the flying driver is now
  // (over the basket when no view follows him), so the view keeps its side
  // and sees the rim from a step away.
  Vector3 stand = goalPosition;
  // The first view whose secondary target is the ball's segment 2 decides. With a null ball none
  // matches, and the goal position itself is passed on as the stand.
  for (const auto& view : views) {
    const PlayerCameraDirector* director = view ? view->playerDirector.get() : nullptr;
    if (ball && director && director->secondaryTarget == &ball->Segment(2)) {
      stand = director->node.local.Translation();
      break;
    }
  }
  goalTracker->Arm(ball, goalPosition, soccerSpot, stand);
}

void CameraManager::SetStuntSide(int view, bool otherSide) {
  PlayerView* v = View(view);
  Camera* camera = v ? v->playerDirector->GetCamera() : nullptr;
  // The cast below is unchecked, so type 4 must be reported by StuntCameraTracker alone. The
  // player director's camera is used even while the automatic one is shown.
  if (camera && camera->tracker && camera->tracker->GetType() == 4)
    static_cast<StuntCameraTracker&>(*camera->tracker).otherSide = otherSide;
}

void ManagerCarCameras::ActivateFor(Car& car) {
  if (CameraManager* manager = CameraManager::Current()) manager->ActivateFor(&car.Body());
}

}  // namespace vv
