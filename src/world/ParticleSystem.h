#pragma once

// Every 3-D particle of a race scene: smoke, dust, fire, splashes (camera-
// facing billboards), sparks (streaks along a ballistic path) and shards
// (small tumbling lit pieces). One program-wide object (RefCounted), made at
// the application's start (reading the effect settings and allocating the
// one pool) and reused by every race.
//
// Each split-screen view has its own lists; emitters copy a particle into
// every view that can see it (see ParticleEmitterFrame.h). Billboards move
// in fixed 40 ms ticks, at most one per Update; up to 64 timed effects run
// on the same tick. Drawing a view culls, sorts and expires its particles.
//
// What the race calls, in its order:
// - the race screen, when it is made: SetViewportCount (1 to 4 views);
// - the level load, after the cars: SetAmbientColor with the track's
//   particle colour, and SetMaterial with the track's particle material
//   prepared by PrepareParticleMaterial;
// - the race session at the start and every restart: Reset;
// - each physics sub-step, after the world and the dynamic objects: Update
//   with the sub-step's milliseconds (at most 10);
// - the race view renderer, per view and frame: Render.
// Main thread only.

#include <cstdint>
#include <memory>

#include "core/RefCounted.h"
#include "core/Vector3.h"
#include "world/ParticleRecord.h"
#include "world/ParticleRenderer.h"

namespace vv {

class CameraNode;
class DeviceTexture;
class Renderer;
struct Material;

// A slot of an effect that runs on the particle tick (an explosion's follow-
// up, say): 64 bytes, the last 40 for its owner.
struct TimedEffect {
  // Non-zero keeps it running.
  using Callback = uint8_t (*)(TimedEffect* slot);
  Callback callback = nullptr;
  void* user = nullptr;
  int32_t inUse = 0;
  // Milliseconds since it was added, counted to the tick it runs on.
  int32_t elapsedMs = 0;
  uint32_t owner[10] = {};
};
static_assert(sizeof(TimedEffect) == 64);

// The lists of one view, and what its last render saw (emitters read it to
// decide visibility).
struct ParticleView {
  ParticleRecord* front = nullptr;   // billboards, emitted into and stepped
  ParticleRecord* back = nullptr;    // the cull pass compacts into it
  uint32_t billboardCount = 0, billboardCapacity = 0;
  ParticleRecord* shards = nullptr;
  uint32_t shardCount = 0, shardCapacity = 0;
  ParticleRecord* streaks = nullptr;
  uint32_t streakCount = 0, streakCapacity = 0;
  Vector3 cameraPosition;
  float farSquared = 0;
  float screenSizeFactor = 0;
};

class ParticleSystem : public RefCounted<ParticleSystem> {
 public:
  static constexpr int kMaxViews = 4;
  static constexpr uint32_t kBillboardBuffer = 8192;   // per buffer of the pair
  static constexpr uint32_t kStreakRecords = 512;
  static constexpr uint32_t kShardRecords = 512;
  static constexpr uint32_t kPoolRecords = 2 * kBillboardBuffer + kStreakRecords + kShardRecords;
  static constexpr int kTickMs = 40;
  static constexpr float kTickLength = 0.04f;
  static constexpr int kTimedEffectCount = 64;
  static constexpr int kDefaultFillLimit = 500;
  // Billboards of a list examined per render (the sort keeps a record's
  // index in 16 bits); later ones are dropped.
  static constexpr uint32_t kMaxCulled = 8191;

  // Empty: no pool, no views. Init makes it ready.
  ParticleSystem();
  ~ParticleSystem();
  ParticleSystem(const ParticleSystem&) = delete;
  ParticleSystem& operator=(const ParticleSystem&) = delete;

  // Start-up: white tint, "Data.Effect.GlobalSettings" and every effect
  // table mapped (a missing table is fatal), the pool, one view, the draw
  // batches, and Reset.
  void Init();

  // Splits the pool evenly over n views (1 to 4; others are taken as the
  // nearest) and empties every list. Returns the streak and shard capacity
  // of a view.
  uint32_t SetViewportCount(uint32_t n);
  // Race start and restart: no billboards, no timed effects, the tick at 0.
  // Streaks and shards stay until they expire.
  void Reset();
  // Advances the tick clock by ms; on reaching a tick runs the timed
  // effects and steps every view's billboards once.
  void Update(int ms);

  // Copies the record into each flagged view (flags: one byte per view)
  // whose list has room; a full list drops it for that view only. Streaks
  // and shards are stamped with the tick counter's low 16 bits.
  void Emit(const ParticleRecord& record, const uint8_t* flags);
  void EmitStreak(const ParticleRecord& record, const uint8_t* flags);
  void EmitShard(const ParticleRecord& record, const uint8_t* flags);

  // The lowest free slot, set to run from the coming tick on; null when
  // all 64 are taken (the caller skips its effect).
  TimedEffect* AddTimedEffect(TimedEffect::Callback callback, void* user);

  // Culls, sorts and draws the view's particles through the current
  // renderer and the particle material, and remembers the camera for the
  // emitters. Particles are expired even when nothing can be drawn.
  void Render(int view, const CameraNode& camera, float nearDistance);

  // The track's particle colour, r g b a in 0..1.
  void SetAmbientColor(float r, float g, float b, float a);
  // The material all particles are drawn with (not owned; null: the current
  // track's particle material).
  void SetMaterial(Material* material) { material_ = material; }
  // The screen's width in pixels, for the size of a particle on screen:
  // Init takes the current renderer's viewport (640 without one); the race
  // views set it when the screen changes.
  void SetScreenWidth(float pixels) { screenWidth_ = pixels; }

  // The cull pass of one view, for Render (and its measurements): moves the
  // living billboards of the front list into the back list.
  struct CullResult {
    uint32_t drawn = 0;     // billboards to draw, after `skipped`
    uint32_t skipped = 0;   // alive but not drawn, ahead of the sorted ones
  };
  CullResult CullAndSort(int view);
  // One tick of a billboard list.
  static void StepParticles(ParticleRecord* records, uint32_t count);

  // What emitters read.
  uint32_t ViewCount() const { return viewCount_; }
  const ParticleView& View(int i) const { return views_[i]; }
  ParticleView& MutableView(int i) { return views_[i]; }
  float TimeToTick() const { return timeToTick_; }
  float TickFraction() const { return tickFraction_; }
  uint32_t TickCounter() const { return tickCounter_; }
  int Accumulator() const { return accumulator_; }
  uint32_t Tint() const { return tint_; }
  const float* TintColor() const { return tintColor_; }
  const TimedEffect& TimedEffectSlot(int i) const { return timedEffects_[i]; }
  int FillLimit() const;
  // The part of the screen each view is (1, a half or a quarter): its part
  // of the fill budget.
  float ViewShare() const;
  bool HasPool() const { return pool_ != nullptr; }
  ParticleRenderer& Drawing() { return renderer_; }

 private:
  friend class RefCounted<ParticleSystem>;
  static ParticleSystem* Create();

  void EmitInto(const ParticleRecord& record, const uint8_t* flags, ParticleRecord* ParticleView::*list,
                uint32_t ParticleView::*count, uint32_t ParticleView::*capacity, bool stamp);

  std::unique_ptr<ParticleRecord[]> pool_;
  ParticleView views_[kMaxViews];
  uint32_t viewCount_ = 0;
  uint32_t tint_ = 0xFFFFFFFFu;
  float tintColor_[4] = {1, 1, 1, 1};
  int32_t accumulator_ = 0;
  float timeToTick_ = kTickLength;
  float tickFraction_ = 1;
  uint32_t tickCounter_ = 0;
  float screenWidth_ = 640;
  Material* material_ = nullptr;
  TimedEffect timedEffects_[kTimedEffectCount];
  ParticleRenderer renderer_;
  // The cull pass's sort entries and the sort's second buffer.
  uint32_t sortEntries_[kMaxCulled];
  uint32_t sortScratch_[kMaxCulled];
};

// Readies a track's particle material: shader 22 of the shader library, the
// particle atlas, plain blending words (each kind sets its own when drawn),
// no depth writes, no second colour.
void PrepareParticleMaterial(Material& material, Renderer& renderer, DeviceTexture* atlas);

}  // namespace vv
