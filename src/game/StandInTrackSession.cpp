/*
 * Loads a track, joins it to a physics world of its own and hands it to the race views, which do
 * the drawing. Each frame's game time is saved up and spent in fixed sub-steps: the world moves
 * first, then the track's objects and the particles. Body callbacks and effect sounds follow once
 * per frame.
 */
#include "game/StandInTrackSession.h"

#include "game/GameEffectSounds.h"
#include "game/GameRaceView.h"
#include "physics/PhysicsWorld.h"
#include "render/TextureCache.h"
#include "world/EffectSounds.h"
#include "world/ParticleSystem.h"
#include "world/RaceTrack.h"
#include "world/TrackGeometry.h"

namespace vv {

namespace {

constexpr int32_t kSubStepMs = 10;
constexpr float kSubStepSeconds = 0.01f;

}  // namespace

StandInTrackSession::StandInTrackSession(int level) : world_(std::make_unique<PhysicsWorld>()) {
  track_ = Track::Load(level, 1, 0, nullptr);
  StartPoints::Load(-1, *track_);
  // The track is given its world before its objects are added there.
  track_->physicsWorld = world_.get();
  world_->staticMesh = track_->collisionMesh.get();
  world_->surfaceTable = track_->surfacePhysics;
  track_->AddObjectsToWorld();
  track_->ResetObjects();
  effectSounds.Reset();
  if (ParticleSystem* particles = ParticleSystem::Instance()) particles->Reset();
  // The loading screen would load the track's textures meanwhile.
  if (TextureCache* cache = TextureCache::Instance())
    for (size_t n = cache->Count(kTrackTextureBucket); n > 0; --n) cache->LoadNext(kTrackTextureBucket);
  if (GameRaceView* view = GameRaceView::Instance()) view->SetTrack(track_.get());
}

StandInTrackSession::~StandInTrackSession() {
  // The view was given a bare pointer, so it must let go before the track is freed.
  if (GameRaceView* view = GameRaceView::Instance()) view->SetTrack(nullptr);
  track_->RemoveObjectsFromWorld();
  // The race teardown's order: the track, then its textures.
  track_.reset();
  if (TextureCache* cache = TextureCache::Instance()) cache->ReleaseBucket(kTrackTextureBucket);
}

void StandInTrackSession::Update(int32_t gameStepMs) {
  // A negative step counts as zero. With 4 ms left over, a 27 ms frame makes 31: three sub-steps
  // run and 1 ms waits.
  pendingMs_ += gameStepMs > 0 ? gameStepMs : 0;
  for (; pendingMs_ >= kSubStepMs; pendingMs_ -= kSubStepMs) {
    world_->Step(kSubStepSeconds);
    track_->UpdateObjects();
    if (ParticleSystem* particles = ParticleSystem::Instance()) particles->Update(kSubStepMs);
    ++subSteps_;
  }
  // Runs once per frame, even when the time did not reach a whole sub-step.
  world_->RunBodyCallbacks();
  if (GameEffectSounds* sounds = GameEffectSounds::Instance()) sounds->UpdateEffects(gameStepMs);
}

void StandInTrackSession::Draw(Renderer& renderer) {
  if (GameRaceView* view = GameRaceView::Instance()) view->Render(renderer);
}

}  // namespace vv
