#include "game/flow/RaceScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/InputController.h"
#include "app/InputManager.h"
#include "app/SettingsStore.h"
#include "car/Car.h"
#include "core/MersenneTwister.h"
#include "core/MessageQueue.h"
#include "game/GameCameras.h"
#include "game/GameInGameFlow.h"
#include "game/GameLoadingScreen.h"
#include "game/GameMessages.h"
#include "game/GameRaceView.h"
#include "game/GameReplay.h"
#include "game/GameSound.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"
#include "game/flow/StuntTutorial.h"
#include "game/race/Player.h"
#include "game/race/RaceLoadingScreen.h"
#include "game/race/RaceSession.h"
#include "game/rules/GameRules.h"
#include "render/CameraNode.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"
#include "world/LevelTable.h"
#include "world/ParticleSystem.h"
#include "world/RaceTrack.h"

namespace vv {

namespace {

constexpr int kPendingBuckets = 4;
// The order the buckets are given back in at unload.
constexpr int kReleaseOrder[kPendingBuckets] = {1, 3, 2, 0};
// Render options set around the views and the 2-D drawing.
constexpr int kOptionFocus = 1, kOptionA = 2, kOptionB = 3;
// The camera button of a local player (raw control position).
constexpr int kCameraButton = 9;
// The action that switches the view's director while another player has
// his turn.
constexpr int kSwitchDirectorAction = 2;

// Turn-based stunt events over the network: the views follow whoever's turn
// it is, wherever he plays.
bool OnlineStunt() { return Player::race.gameMode == GM_ONLINE_MULTIPLAYER && Player::race.rulesKind == GR_STUNT; }

// Every controller's edges and queued keys forgotten, in the given mode.
void ResetInput(int mode) {
  InputManager* input = InputManager::Instance();
  if (!input) return;
  input->SetInputMode(mode);
  input->Reset();
  input->Poll();
  input->Reset();
}

}  // namespace

RaceScreen::RaceScreen() = default;

RaceScreen::~RaceScreen() {
  if (Loaded()) Unload();
}

void RaceScreen::Load(RaceSession& session, const RaceScreenSetup& setup) {
  // Every race starts from the same random state.
  loadWord_ = 0;
  MersenneTwister::Program().Seed(0);
  std::srand(0);
  // The views are set up afresh at the first start of this race.
  viewsMade_ = false;
  for (const Player*& p : following_) p = nullptr;
  // One capture texture and particle viewport per view.
  session_ = &session;
  currentRaceScreen = this;
  const int views = std::max(1, session.viewLayout.count);
  Renderer* renderer = CurrentRenderer();
  if (renderer) renderer->CreateCaptureTextures(views);
  if (ParticleSystem* particles = ParticleSystem::Instance()) particles->SetViewportCount(uint32_t(views));
  // The in-game screens, then the level behind the loading screen.
  if (GameInGameFlow* flow = GameInGameFlow::Acquire()) {
    flow->Load();
    // The HUD's crash particles, their sprites loaded with the race's.
    flow->AcquireCrashParticles();
  }
  GameLoadingScreen* loading = GameLoadingScreen::Instance();
  // A stage for the track, one per car and one for the textures and sounds.
  const auto kind = GameLoadingScreen::LoadKind(setup.loadKind);
  RaceLoadingScreen* progress = loading ? loading->AcquireProgress(setup.participants + 2, kind, setup.level) : nullptr;
  session.trackLoadArgs[0] = setup.level;
  session.trackLoadArgs[1] = 1;
  session.trackLoadArgs[2] = setup.weather;
  session.LoadLevel(progress);
  // A draw the random sequence of every race has always had here.
  MersenneTwister::Program().Next();
  if (GameCameras* cameras = GameCameras::Instance())
    if (LevelTable* levels = LevelTable::Instance())
      if (std::optional<std::string> stage = levels->GetLevelStagePath(setup.level)) cameras->LoadTrackCameras(*stage);
  // The session's world reports its contacts from 3.0 up to the
  // collision sounds (RaceSession::ReportImpact).
  // Every texture the race needs is loaded behind the loading screen.
  if (TextureCache* cache = TextureCache::Instance()) {
    flareTexture_ = cache->GetTexture(kFlareTexture, kRaceTextureBucket, 0);
    messageBoxTexture_ = cache->GetTexture(kMessageBoxTexture, kRaceTextureBucket, 0);
    size_t pending = 0;
    for (int b = 0; b < kPendingBuckets; ++b) pending += cache->Count(b);
    const float share = pending > 0 ? 1.0f / float(pending) : 0.0f;
    for (int b = 0; b < kPendingBuckets; ++b)
      for (size_t n = cache->Count(b); n > 0; --n) {
        cache->LoadNext(b);
        if (progress) progress->Advance(share);
      }
  }
  // The sounds are the last long load before the loading screen goes.
  if (gameSound) gameSound->LoadSampleBanks();
  if (loading && progress) loading->ReleaseProgress();
  // The replay's recorders, one set per participant.
  if (GameReplay* replay = GameReplay::Instance())
    replay->CreateRecorderPools(kLargeRecorders, kSmallRecorders, setup.participants);
  // The race view draws the loaded track in every view.
  if (GameRaceView* view = GameRaceView::Instance()) {
    view->SetViewCount(views);
    view->SetTrack(session.Track());
  }
  if (gameSound) gameSound->SetTrackReverbType(session.Track() ? session.Track()->defaultEax : 0);
}

void RaceScreen::Unload() {
  if (!session_) return;
  if (GameRaceView* view = GameRaceView::Instance()) view->SetTrack(nullptr);
  // The load's acquisition counts even when no in-game flow is installed.
  if (GameInGameFlow* flow = GameInGameFlow::Instance()) flow->Unload();
  GameInGameFlow::Release();
  if (Renderer* renderer = CurrentRenderer()) {
    const float levels[4] = {0, 0, 0, 0};
    renderer->SetColorLevels(4, levels);
    renderer->ReleaseCaptureTextures();
  }
  if (GameReplay* replay = GameReplay::Instance()) replay->FreeRecorderPools();
  if (gameSound) {
    gameSound->FreeSampleBanks();
    gameSound->ClearPendingEvents();
  }
  ResetInput(0);
  session_->UnloadLevel();
  if (TextureCache* cache = TextureCache::Instance())
    for (const int b : kReleaseOrder) cache->ReleaseBucket(b);
  flareTexture_ = messageBoxTexture_ = nullptr;
  session_ = nullptr;
  if (currentRaceScreen == this) currentRaceScreen = nullptr;
}

void RaceScreen::OnMessage(const Message& message, void* user) {
  static_cast<RaceScreen*>(user)->HandleMessage(message);
}

void RaceScreen::HandleMessage(const Message& message) {
  switch (message.id) {
    case msg::kRaceStart:
    case msg::kWaitingForStart:
    case msg::kTurnRestart:
    case msg::kRoundStop:
      OnRaceStart(0);
      break;
    case msg::kReplayStart:
      OnRaceStart(1);
      break;
    default:
      break;
  }
}

void RaceScreen::OnRaceStart(int32_t replay) {
  if (!session_) return;
  RaceSession& session = *session_;
  // A replay takes no input from the players.
  replayMode_ = replay;
  ResetInput(replay ? 0 : 1);
  // The computer drivers start afresh.
  for (int i = 0, n = session.GetParticipantCount(); i < n; ++i)
    if (Player* p = session.GetParticipant(i)) p->ResetAiState(0);
  // The first view's player has the focus.
  Player* first = session.GetViewParticipant(0);
  focusedPlayerIndex_ = first ? first->playerNumber - 1 : 0;
  Renderer* renderer = CurrentRenderer();
  if (renderer) renderer->SetRenderOption(kOptionFocus, 3);
  // Each view follows its participant; its director changes only when the
  // mode or the participant does, so a restart keeps the cameras.
  GameCameras* cameras = GameCameras::Instance();
  const int views = std::min(session.viewLayout.count, 4);
  const bool split = views > 1;
  for (int v = 0; v < views; ++v) {
    Player* participant = session.GetViewParticipant(v);
    if (!participant && v == 0) participant = session.GetParticipant(0);
    session.viewLayout.viewports[v].owner = participant;
    if (!cameras || v >= cameras->ViewCount()) continue;
    const bool automatic = OnlineStunt() ? participant && participant->kind == Player::kRemote : replay != 0;
    if (automatic != automatic_[v] || !viewsMade_) cameras->SetAutomaticDirector(v, automatic);
    if (participant != following_[v] || !viewsMade_) cameras->SetViewParticipant(v, participant);
    automatic_[v] = automatic;
    following_[v] = participant;
    cameras->SelectCamera(v, split ? 0 : preferredCamera);
  }
  viewsMade_ = true;
  // The views take their cameras, and the cars start to be heard.
  if (cameras) cameras->ApplyPlayerViews();
  if (renderer) {
    renderer->SetRenderOption(kOptionA, 1);
    renderer->SetRenderOption(kOptionB, 4);
  }
  loadWord_ = 0;
  replayPublished = replay != 0;
  session.StartCarSounds();
  if (gameSound) {
    gameSound->MuteEffects(false);
    gameSound->ResumeMusic();
  }
}

void RaceScreen::Update(int32_t ms) {
  if (!session_) return;
  RaceSession& session = *session_;
  session.screenTime += ms;
  // The pads rumble with their view's player, and each view's colour level
  // follows the rumble.
  const int views = std::min(session.viewLayout.count, 4);
  float levels[4] = {0, 0, 0, 0};
  for (int v = 0; v < views; ++v)
    if (Player* p = session.viewLayout.viewports[v].owner) {
      p->UpdateRumble();
      levels[v] = std::round(p->vibration * 128.0f);
    }
  if (Renderer* renderer = CurrentRenderer()) renderer->SetColorLevels(views, levels);
  // The in-game screens and the camera keys act before the race steps.
  if (GameInGameFlow* flow = GameInGameFlow::Instance()) flow->Update(ms);
  UpdateCameraInput();
  session.Update(ms);
  // The scene takes the frame's moves before the cameras' planes are set.
  RaceTrack* track = session.Track();
  if (track) track->scene.UpdateDirty();
  // The far plane follows the visibility option.
  const SettingsStore* settings = SettingsStore::Instance();
  const int32_t visibility = settings ? settings->visibility : 100;
  // Split-screen views see as far as the stage allows them.
  const float distance = !track ? 0.0f : views > 1 ? track->maxVisibilitySplit : track->maxVisibility;
  if (GameCameras* cameras = GameCameras::Instance())
    for (int v = 0; v < cameras->ViewCount(); ++v)
      if (CameraNode* camera = cameras->ViewCamera(v)) {
        if (track) camera->farZ = LimitFarPlane(camera->farZ, visibility, distance);
        camera->nearZ = std::max(camera->nearZ, kMinNearPlane);
      }
  // The steering feedback ran in the session's frame. The rules run while
  // the race runs, and through a tutorial's pauses.
  if ((!session.paused || Player::race.tutorial) && currentRules) currentRules->Update(session.raceTime);
  if (Player::race.tutorial && tutorial) HandleTutorialInput(ms);
  // The sounds follow the frame, not the drawing: a race run without a
  // render device (or a frame not drawn) is heard all the same. The
  // session's step above has placed the cameras the listeners stand at.
  CameraNode* viewCameras[4] = {};
  if (GameCameras* cameras = GameCameras::Instance())
    for (int v = 0; v < views; ++v) viewCameras[v] = cameras->ViewCamera(v);
  session.UpdateSounds(views, viewCameras, ms);
}

void RaceScreen::HandleTutorialInput(int32_t ms) {
  if (!tutorial) return;
  InputManager* input = InputManager::Instance();
  MessageQueue* queue = MessageQueue::Instance();
  const auto post = [queue](int32_t id) {
    if (queue) queue->PostId(id);
  };
  if (input && tutorial->PageWaiting && input->WasActionPressed(kConfirmAction)) {
    tutorial->HidePages();
    post(msg::kResume);
  }
  if (input && input->WasActionPressed(kBackAction)) {
    tutorial->End(true);
    return;
  }
  if (tutorial->Update(ms)) post(msg::kPause);
}

void RaceScreen::UpdateCameraInput() {
  if (!session_) return;
  GameCameras* cameras = GameCameras::Instance();
  if (!cameras) return;
  const std::vector<Player*>& all = session_->AllParticipants();
  InputController* first = all.empty() ? nullptr : all.front()->input;
  for (int v = 0, n = std::min(session_->viewLayout.count, cameras->ViewCount()); v < n; ++v) {
    Player* p = session_->viewLayout.viewports[v].owner;
    if (!p) continue;
    // Another player's turn: the player here may switch between the car's
    // camera and the other director's.
    if (OnlineStunt() && !p->LocallySimulated()) {
      if (first && first->ActionPressed(kSwitchDirectorAction)) {
        automatic_[v] = !automatic_[v];
        cameras->SetAutomaticDirector(v, automatic_[v]);
      }
      continue;
    }
    if (replayMode_) continue;
    if (p->kind != Player::kLocal || !p->input || p->driverOut || Player::race.tutorial) continue;
    if (p->overrideBits & Player::kOverrideHold) continue;
    if (p->input->RawButtonPressed(kCameraButton)) preferredCamera = cameras->NextCamera(v);
  }
}

void RaceScreen::Draw(int32_t /*ms*/) {
  if (!session_) return;
  RaceSession& session = *session_;
  Renderer* renderer = CurrentRenderer();
  GameCameras* cameras = GameCameras::Instance();
  // Every view is drawn from its camera with its player's zoom factor.
  const int views = std::min(session.viewLayout.count, 4);
  GameRaceView::View list[4];
  for (int v = 0; v < views; ++v) {
    const ViewLayout::Viewport& port = session.viewLayout.viewports[v];
    list[v].left = port.left;
    list[v].top = port.top;
    list[v].width = port.width;
    list[v].height = port.height;
    list[v].camera = cameras ? cameras->ViewCamera(v) : nullptr;
    list[v].factor = port.owner ? CameraFactor(*port.owner, replayMode_ != 0) : 1.0f;
  }
  // Three views leave the fourth quarter to nobody: it is cleared, or it
  // kept whatever an earlier frame (the menus, the start prompt) left there.
  if (renderer && views == 3) {
    int x = 0, y = 0, width = 0, height = 0;
    renderer->GetViewport(&x, &y, &width, &height);
    const ViewLayout::Viewport& spare = session.viewLayout.viewports[3];
    renderer->SetViewport(spare.left, spare.top, spare.width, spare.height, 0);
    renderer->Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
    renderer->SetViewport(x, y, width, height, 0);
  }
  if (renderer)
    if (GameRaceView* view = GameRaceView::Instance()) view->RenderViews(*renderer, list, views);
  // Then the HUDs over the views.
  if (renderer) {
    renderer->SetRenderOption(kOptionA, 0);
    renderer->SetRenderOption(kOptionB, 8);
  }
  if (!replayMode_) {
    if (OnlineStunt()) {
      // Only the focused participant's HUD (whoever's turn it is).
      Player* p = session.viewLayout.viewports[0].owner;
      if (!p && !session.AllParticipants().empty()) p = session.AllParticipants().front();
      if (p) p->DrawHud();
    } else {
      for (int v = 0; v < views; ++v)
        if (Player* p = session.viewLayout.viewports[v].owner; p && p->kind == Player::kLocal) p->DrawHud();
    }
  }
  GameInGameFlow* flow = GameInGameFlow::Instance();
  if (views > 1 && flow) flow->DrawSplitScreenCenter();
  if (Player::race.tutorial && tutorial && renderer) {
    int x = 0, y = 0, width = 0, height = 0;
    renderer->GetViewport(&x, &y, &width, &height);
    const GameFlow* game = GameFlow::Instance();
    tutorial->Draw(*renderer, float(width), float(height), game ? game->Palette() : nullptr);
  }
  session.DrawViewExtras();
}

bool RaceScreen::GetPlayerViewRecord(const Player& participant, int32_t out[6]) const {
  if (!session_) return false;
  for (int v = 0, n = std::min(session_->viewLayout.count, 4); v < n; ++v) {
    const ViewLayout::Viewport& port = session_->viewLayout.viewports[v];
    if (port.owner != &participant) continue;
    out[0] = port.left;
    out[1] = port.top;
    out[2] = port.width;
    out[3] = port.height;
    out[4] = port.owner->playerNumber;
    out[5] = port.number;
    return true;
  }
  return false;
}

bool RaceScreen::GetPlayerViewport(ViewRect& out, const Player& participant) const {
  int32_t record[6];
  if (!GetPlayerViewRecord(participant, record)) return false;
  out.x = std::max(record[0], 0);
  out.y = std::max(record[1], 0);
  out.width = record[2];
  out.height = record[3];
  // Cut to the render target (the whole device outside the views' drawing).
  int x = 0, y = 0, width = 0, height = 0;
  if (Renderer* renderer = CurrentRenderer()) {
    renderer->GetViewport(&x, &y, &width, &height);
    out.width = std::max(std::min(out.width, width - out.x), 0);
    out.height = std::max(std::min(out.height, height - out.y), 0);
  }
  return true;
}

bool RaceScreen::GetPlayerViewportRect(const Player& participant, ViewRect& out) const {
  ViewRect port;
  if (!GetPlayerViewport(port, participant)) return false;
  const int32_t m = hudSafeMargin;
  out.x = port.x + m;
  out.y = port.y + m;
  out.width = std::max(port.width - 2 * m, 0);
  out.height = std::max(port.height - 2 * m, 0);
  return true;
}

float RaceScreen::CameraFactor(const Player& p, bool replay) {
  const bool special = p.driverOut || p.resetting;
  if (!special && !replay && p.vibration > 0.25f) return 1.0f + (p.vibration - 0.25f) * 4.0f * 0.3f;
  if (!p.wrecked) return 1.0f;
  return p.timeOutOfRaceMs >= 5000 ? 1.3f : 1.0f + 0.00006f * float(p.timeOutOfRaceMs);
}

float RaceScreen::LimitFarPlane(float far, int32_t visibility, float viewDistance) {
  // A track without a view distance keeps the camera's own.
  if (!(viewDistance > 0.0f)) return far;
  return std::min(far, (float(std::clamp(visibility, 0, 100)) * 0.01f + 0.5f) * viewDistance);
}

}  // namespace vv
