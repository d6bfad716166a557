/*
 * Owns the particle records of every view and takes them from emission to the screen. The emit
 * methods copy a record into the lists of the flagged views, Update moves time on and steps the
 * billboards in fixed ticks, and Render culls, sorts and draws one view. Each view has two
 * billboard lists: emission and stepping use the front one, while Render gathers the survivors in
 * the back one, draws from it and swaps the two. Streaks and shards are not stepped; they are
 * stamped with the tick counter and worked out from their launch when drawn. Init has to run
 * first, as it allocates the pool that the lists point into.
 */
#include "world/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/CameraNode.h"
#include "render/Material.h"
#include "render/Renderer.h"
#include "world/EffectSettings.h"
#include "world/Track.h"

namespace vv {

namespace {

uint32_t PackChannel(float x) { return uint32_t(std::clamp(std::lround(x * 255.0f), 0L, 255L)); }

// Sorts the entries by their low 16 bits as signed keys, larger first. The
// keys are never negative here, so two byte passes of the inverted key
// suffice.
void SortFarthestFirst(uint32_t* entries, uint32_t* scratch, uint32_t count) {
  uint32_t histogram[2][256] = {};
  for (uint32_t i = 0; i < count; ++i) {
    // Inverting the key turns an ascending sort into a descending one: 0x7FFF becomes 0x8000 and
    // comes before 0, which becomes 0xFFFF.
    const uint32_t key = ~entries[i] & 0xFFFF;
    ++histogram[0][key & 255];
    ++histogram[1][key >> 8];
  }
  for (auto& h : histogram) {
    uint32_t sum = 0;
    for (uint32_t& slot : h) {
      const uint32_t n = slot;
      // Turns each count into the first output position for that byte value.
      slot = sum;
      sum += n;
    }
  }
  // Low byte first, then high byte. Both passes keep the order of equal bytes, which the second
  // needs to preserve the work of the first, and after two passes the result is back in `entries`.
  for (uint32_t i = 0; i < count; ++i) scratch[histogram[0][~entries[i] & 255]++] = entries[i];
  for (uint32_t i = 0; i < count; ++i) entries[histogram[1][(~scratch[i] >> 8) & 255]++] = scratch[i];
}

}  // namespace

ParticleSystem::ParticleSystem() = default;
ParticleSystem::~ParticleSystem() = default;

ParticleSystem* ParticleSystem::Create() {
  // The caller owns the returned system.
  auto* system = new ParticleSystem();
  system->Init();
  return system;
}

void ParticleSystem::Init() {
  viewCount_ = 0;
  SetAmbientColor(1, 1, 1, 1);
  // At start-up the viewport is the whole screen.
  if (Renderer* device = CurrentRenderer()) {
    int x = 0, y = 0, width = 0, height = 0;
    device->GetViewport(&x, &y, &width, &height);
    if (width > 0) screenWidth_ = float(width);
  }
  EffectSettings::global.ParticleFillLimit = kDefaultFillLimit;
  EffectSettings::BindGlobal();
  // The default stands before the binding and is put back after it if the limit is 0, since a
  // budget of 0 would draw no billboard that has a size.
  if (EffectSettings::global.ParticleFillLimit == 0) EffectSettings::global.ParticleFillLimit = kDefaultFillLimit;
  // The pool must exist before SetViewportCount, which leaves the views without lists when there
  // is none.
  if (!pool_) pool_ = std::make_unique<ParticleRecord[]>(kPoolRecords);
  SetViewportCount(1);
  renderer_.InitBatches();
  EffectSettings::BindAll();
  Reset();
}

int ParticleSystem::FillLimit() const { return EffectSettings::global.ParticleFillLimit; }

float ParticleSystem::ViewShare() const {
  // Two views are half-height strips; three and four are quarters (the
  // fourth of three left empty).
  return viewCount_ <= 1 ? 1.0f : viewCount_ == 2 ? 0.5f : 0.25f;
}

uint32_t ParticleSystem::SetViewportCount(uint32_t n) {
  n = std::clamp<uint32_t>(n, 1, kMaxViews);
  viewCount_ = n;
  // The pool is divided evenly, so more views mean shorter lists for each. Calling this empties
  // every list, as the areas move.
  const uint32_t billboards = kBillboardBuffer / n, others = kStreakRecords / n;
  for (uint32_t i = 0; i < kMaxViews; ++i) {
    ParticleView& v = views_[i];
    if (i >= n || !pool_) {
      v = ParticleView();
      continue;
    }
    ParticleRecord* streakArea = pool_.get() + 2 * kBillboardBuffer;
    ParticleRecord* shardArea = streakArea + kStreakRecords;
    // A view's two billboard lists lie side by side: with two views the second starts at 2 x its
    // capacity, just past the first view's front and back.
    v.front = pool_.get() + i * 2 * billboards;
    v.back = v.front + billboards;
    v.billboardCapacity = billboards;
    v.streaks = streakArea + i * others;
    v.shards = shardArea + i * others;
    v.streakCapacity = v.shardCapacity = others;
    v.billboardCount = v.streakCount = v.shardCount = 0;
  }
  return others;
}

void ParticleSystem::Reset() {
  for (ParticleView& v : views_) v.billboardCount = 0;
  for (TimedEffect& e : timedEffects_) e = TimedEffect();
  accumulator_ = 0;
  tickCounter_ = 0;
  timeToTick_ = kTickLength;
  tickFraction_ = 1;
}

void ParticleSystem::StepParticles(ParticleRecord* records, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    ParticleRecord& r = records[i];
    // Ages only; an expired billboard stays in the list until CullAndSort leaves it out.
    r.age += r.ageRate * kTickLength;
    const float k = float(r.retention) / 255.0f;
    // The velocity changes before the position moves, so the new velocity is exactly the step just
    // made. The renderer relies on this when it moves a billboard back by a fraction of it.
    r.velocity = r.velocity * k + r.acceleration;
    r.position += r.velocity;
    r.angle = uint16_t(r.angle + r.angleSpeed);
    r.size += float(r.grow) / 4096.0f;
  }
}

void ParticleSystem::Update(int ms) {
  accumulator_ += ms;
  if (accumulator_ >= kTickMs) {
    ++tickCounter_;
    accumulator_ -= kTickMs;
    for (TimedEffect& e : timedEffects_) {
      if (!e.inUse) continue;
      // An effect lives as long as its callback returns true; otherwise its slot is cleared for
      // reuse. The callback sees the elapsed time before this tick is added. Billboards it emits
      // are in the front lists in time for the step below.
      if (e.callback && e.callback(&e)) e.elapsedMs += kTickMs;
      else e = TimedEffect();
    }
    for (uint32_t v = 0; v < viewCount_; ++v) StepParticles(views_[v].front, views_[v].billboardCount);
  }
  // With 30 ms gathered and 16 more, a tick passes and 6 remain: 0.034 seconds to the next one, a
  // fraction of 0.85.
  timeToTick_ = float(kTickMs - accumulator_) * 0.001f;
  tickFraction_ = timeToTick_ * 25.0f;
}

void ParticleSystem::EmitInto(const ParticleRecord& record, const uint8_t* flags,
                              ParticleRecord* ParticleView::*list, uint32_t ParticleView::*count,
                              uint32_t ParticleView::*capacity, bool stamp) {
  for (uint32_t i = 0; i < viewCount_; ++i) {
    ParticleView& v = views_[i];
    // A full list drops the particle for that view only; the other flagged views still get theirs.
    if (!flags[i] || v.*count >= v.*capacity) continue;
    ParticleRecord& stored = (v.*list)[(v.*count)++];
    stored = record;
    // Streaks and shards do not grow, so the field holds the launch tick that PathTime subtracts
    // from the current one.
    if (stamp) stored.grow = uint16_t(tickCounter_);
  }
}

void ParticleSystem::Emit(const ParticleRecord& record, const uint8_t* flags) {
  EmitInto(record, flags, &ParticleView::front, &ParticleView::billboardCount, &ParticleView::billboardCapacity,
           false);
}

void ParticleSystem::EmitStreak(const ParticleRecord& record, const uint8_t* flags) {
  EmitInto(record, flags, &ParticleView::streaks, &ParticleView::streakCount, &ParticleView::streakCapacity, true);
}

void ParticleSystem::EmitShard(const ParticleRecord& record, const uint8_t* flags) {
  EmitInto(record, flags, &ParticleView::shards, &ParticleView::shardCount, &ParticleView::shardCapacity, true);
}

TimedEffect* ParticleSystem::AddTimedEffect(TimedEffect::Callback callback, void* user) {
  for (TimedEffect& e : timedEffects_) {
    if (e.inUse) continue;
    e = TimedEffect();
    e.callback = callback;
    e.user = user;
    e.inUse = 1;
    // Starts at the time left to the next tick, so the first callback sees how long the effect has
    // really existed: 30 if 10 ms of the tick had passed. When every slot is taken the caller gets
    // null.
    e.elapsedMs = kTickMs - accumulator_;
    return &e;
  }
  return nullptr;
}

void ParticleSystem::SetAmbientColor(float r, float g, float b, float a) {
  tintColor_[0] = r, tintColor_[1] = g, tintColor_[2] = b, tintColor_[3] = a;
  tint_ = PackChannel(a) << 24 | PackChannel(r) << 16 | PackChannel(g) << 8 | PackChannel(b);
}

ParticleSystem::CullResult ParticleSystem::CullAndSort(int view) {
  ParticleView& v = views_[view];
  const ParticleCamera& c = renderer_.Camera();
  const float f = tickFraction_, ttt = timeToTick_;
  const float depthRange = c.farDistance - c.nearDistance;
  // Spreads the depth range over 0..32767, so a key fits the low 16 bits with its sign bit clear.
  // An empty range gives 0 instead of a division by zero.
  const float keyScale = depthRange > 0 ? 32767.0f / depthRange : 0;
  const uint32_t examined = std::min(v.billboardCount, kMaxCulled);

  // Sort entries: the key in the low 16 bits, the record's index above.
  uint32_t* entries = sortEntries_;
  uint32_t sorted = 0;
  uint32_t skipped = 0;
  for (uint32_t i = 0; i < examined; ++i) {
    const ParticleRecord& r = v.front[i];
    // A record skipped by this test or the next two is not copied to the back list, so it is gone
    // for good: expired, beyond the far distance or too small to see. The negated comparisons
    // remove a NaN too.
    if (!(r.age - ttt * r.ageRate < 1)) continue;
    const Vector3 p = r.position - r.velocity * f;
    if (!((p - c.position).LengthSquared() < c.farSquared)) continue;
    const float depth = c.forward.Dot(p) + c.nearPlane;
    if (!(std::fabs(depth) < std::min(c.screenSizeFactor * r.size, depthRange))) continue;
    const long key = std::lround(depth * keyScale);
    bool outside = key < 0;
    // A square's corner lies 1.4142 half sides from its centre, so at any rotation a billboard is
    // outside only when its centre is farther than that beyond a side plane.
    const float margin = -1.4142f * (r.size - f * float(r.grow) / 4096.0f);
    for (int s = 0; s < 4 && !outside; ++s) outside = !(c.sides[s].normal.Dot(p) + c.sides[s].d > margin);
    if (outside) {
      // Out of view but still alive: kept at the start of the back list, ahead of the sorted ones,
      // and not drawn.
      v.back[skipped++] = r;
      continue;
    }
    entries[sorted++] = uint32_t(key & 0xFFFF) | i << 16;
  }
  v.billboardCount = skipped + sorted;

  SortFarthestFirst(entries, sortScratch_, sorted);

  // The coverage budget: from the farthest on, each billboard adds its
  // share of the view; the nearer ones past the budget wait. The budget is
  // the frame's: a split screen's view gets its part of it, as it is that
  // part of the screen, so that a smoking car close in front of three
  // cameras costs the frame no more fill than in front of one.
  const float budget = float(FillLimit()) * 0.01f * ViewShare();
  float sum = 0;
  uint32_t drawn = sorted;
  for (uint32_t k = 0; k < sorted; ++k) {
    const ParticleRecord& r = v.front[entries[k] >> 16];
    const float distance = float(entries[k] & 0xFFFF) * depthRange / 32767.0f + c.nearDistance;
    // Half side over distance, squared below: size 1 at distance 2 adds 0.25. One billboard counts
    // for 0.5 at most, however close it is.
    const float share = distance > 0 ? r.size / distance : 1;
    sum += std::min(share * share, 0.5f);
    if (sum > budget) {
      drawn = k;
      break;
    }
  }
  // All sorted records are kept, including those past the budget, which may be drawn in a later
  // frame.
  for (uint32_t k = 0; k < sorted; ++k) v.back[skipped + k] = v.front[entries[k] >> 16];
  return {drawn, skipped};
}

void ParticleSystem::Render(int view, const CameraNode& camera, float nearDistance) {
  if (view < 0 || uint32_t(view) >= viewCount_ || !pool_) return;
  ParticleView& v = views_[view];
  Renderer* device = CurrentRenderer();
  Material* material = material_ ? material_ : (currentTrack ? &currentTrack->particleMaterial : nullptr);
  // Must precede CullAndSort, which reads the camera set up here.
  renderer_.SetupView(device, camera, nearDistance, screenWidth_);
  const ParticleTiming timing{tickFraction_, timeToTick_, uint16_t(tickCounter_)};

  const CullResult cull = CullAndSort(view);
  renderer_.DrawBillboards(device, material, v.back + cull.skipped, cull.drawn, timing);
  v.streakCount = renderer_.DrawStreaks(device, material, v.streaks, v.streakCount, timing);
  // The shards are lit from the sun: the third row of its frame points
  // away from it.
  const Vector3 light = currentTrack ? -currentTrack->sunFrame.Row(2) : Vector3{0, 1, 0};
  v.shardCount = renderer_.DrawShards(device, material, v.shards, v.shardCount, timing, light);

  // The back list now holds just the survivors and becomes the list that is emitted into and
  // stepped; billboardCount already matches it.
  std::swap(v.front, v.back);
  const ParticleCamera& c = renderer_.Camera();
  // Kept with the view, so its last camera is still known after the renderer has been set up for
  // another one.
  v.cameraPosition = c.position;
  v.farSquared = c.farSquared;
  v.screenSizeFactor = c.screenSizeFactor;
}

void PrepareParticleMaterial(Material& material, Renderer& renderer, DeviceTexture* atlas) {
  material.Init();
  material.textures[0] = atlas;
  // Only starting values: each draw sets the blend mode, the reference and the flags for its own
  // kind.
  material.blendMode = 1;
  material.alphaRef = 0;
  material.flags = kMaterialNoDepthWrite;
  for (float& c : material.color2) c = 0;
  SetMaterialShader(material, renderer, 22);
}

}  // namespace vv
