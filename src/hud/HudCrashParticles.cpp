/*
 * Simulates and draws short-lived 2-D sprites held in one fixed array, of which the first live_
 * entries are in use. The spawn functions take entries from NextSlot, Update moves, fades and
 * removes them by the clock it is given, and Render turns the rest into quads scaled from virtual
 * units to the back buffer. Update also re-sorts by spawn time, which is what lets a full array
 * give up its oldest entries first. The kind number picks the sprite, the lifetime rules and the
 * drawing pass.
 */
#include "hud/HudCrashParticles.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/PresentationRandom.h"
#include "core/PropertyDb.h"
#include "game/race/TableBinding.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"

namespace vv {

namespace {

constexpr const char* kTablePath = "Settings.HUDParticles";
constexpr float kTwoPi = 6.28318530718f;
constexpr float kPi = 3.14159265359f;
// The race HUD's texture bucket: the atlas lives as long as the HUD's.
constexpr int kHudBucket = 1;

HudParticleSettings g_settings;
const PropertyDb* g_boundWithoutTable = nullptr;

// The member's name serves as both the table key and the offset, so renaming a field of
// HudParticleSettings also changes the key.
#define VV_FIELD(name, type, size) \
  {#name, MakePropertyTypeWord(type, size, 0), offsetof(HudParticleSettings, name)}
const PropertyMapping kMappings[] = {
    VV_FIELD(CrashPiecesPerPixel, PROPTYPE_FLOAT, 4),  VV_FIELD(CrashPiecesMinPixels, PROPTYPE_INT, 4),
    VV_FIELD(CrashMaxPieces, PROPTYPE_INT, 4),         VV_FIELD(CrashPieceSpeed, PROPTYPE_VECTOR2, 8),
    VV_FIELD(CrashPieceScaleMinMax, PROPTYPE_VECTOR2, 8), VV_FIELD(CrashPieceRotationMax, PROPTYPE_FLOAT, 4),
    VV_FIELD(CrashPieceGravity, PROPTYPE_FLOAT, 4),    VV_FIELD(CrashPieceLifeTime, PROPTYPE_INT, 4),
    VV_FIELD(CrashPieceFadeStart, PROPTYPE_INT, 4),    VV_FIELD(CrashSparksPerPixel, PROPTYPE_FLOAT, 4),
    VV_FIELD(CrashSparksMinPixels, PROPTYPE_INT, 4),   VV_FIELD(CrashMaxSparks, PROPTYPE_INT, 4),
    VV_FIELD(CrashSparkSpeed, PROPTYPE_VECTOR2, 8),    VV_FIELD(CrashSparkScaleMinMax, PROPTYPE_VECTOR2, 8),
    VV_FIELD(CrashSparkRotationMax, PROPTYPE_FLOAT, 4), VV_FIELD(CrashSparkGravity, PROPTYPE_FLOAT, 4),
    VV_FIELD(CrashSparkLifeTime, PROPTYPE_INT, 4),     VV_FIELD(CrashSparkFadeStart, PROPTYPE_INT, 4),
    {nullptr, 0, 0},
};
#undef VV_FIELD

// A fresh draw in [0, 1).
float R() { return std::min(float(double(PresentationRandom::Next()) / 4294967296.0), 0.99999994f); }
bool Bit() { return (PresentationRandom::Next() & 1u) != 0; }

// A size factor x 64 as the byte holds it.
uint8_t Scale64(HudPoint minMax) {
  // x is the smallest factor and y the largest. A factor of 0.5 is stored as 32, and the byte tops
  // out just under 4.
  const float factor = minMax.x + R() * (minMax.y - minMax.x);
  const float v = std::round(factor * 64.0f);
  return uint8_t(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 255.0f));
}

// A burst's count: the area's share, none under the minimum area, at most
// the cap, and never more than the array holds (the rest would only land
// in its last slot again).
int BurstCount(float area, float perPixel, int32_t minPixels, int32_t cap) {
  // An area of 400 at 0.05 per pixel asks for 20, before the caps.
  if (area < float(minPixels)) return 0;
  const double n = std::round(double(area) * double(perPixel));
  // The negated test also turns a NaN product into 0.
  if (!(n > 0)) return 0;
  return int(std::min<double>({n, double(std::max(cap, 0)), double(HudCrashParticles::kSlots)}));
}

struct KindTimes {
  int32_t life, fadeStart;
  float gravity;
};

// Flares take no table values: with a fade start of 0 they fade over their whole life, so at an
// age of 50 ms of 200 the alpha is 191.
KindTimes TimesOf(int kind) {
  const HudParticleSettings& s = g_settings;
  if (kind <= 2) return {s.CrashPieceLifeTime, s.CrashPieceFadeStart, s.CrashPieceGravity};
  if (kind <= 4) return {HudCrashParticles::kFlareLifeMs, 0, 0.0f};
  return {s.CrashSparkLifeTime, s.CrashSparkFadeStart, s.CrashSparkGravity};
}

}  // namespace

bool HudParticleSettings::Load() {
  return BindRecordOnce(kTablePath, kMappings, &g_settings, sizeof g_settings, g_boundWithoutTable);
}

const HudParticleSettings& HudParticleSettings::Get() { return g_settings; }

HudCrashParticles::HudCrashParticles() : particles_(new HudParticle[kSlots]()) { HudParticleSettings::Load(); }

void HudCrashParticles::LoadSprites() {
  // The pointers are cleared along with the atlas that filled them. Leaving early keeps them null,
  // and both the drawing and Height check for that.
  atlas_.Free();
  for (AtlasSprite*& s : sprites_) s = nullptr;
  if (!TextureCache::Instance()) return;
  const SpriteRequest pieces[] = {{"impact_piece1", &sprites_[0]},
                                  {"impact_piece2", &sprites_[1]},
                                  {"impact_piece3", &sprites_[2]},
                                  {nullptr, nullptr}};
  // The two groups load separately because they blend differently, 1 here and 3 below. Render
  // binds one material per group, so the sprites of a group have to share theirs.
  atlas_.Load("data/global/particles", "HUD_particles_2d", pieces, 1, kHudBucket);
  const SpriteRequest additive[] = {{"nitro_flare_1", &sprites_[3]},
                                    {"nitro_flare_2", &sprites_[4]},
                                    {"impact_spark1", &sprites_[5]},
                                    {"impact_spark2", &sprites_[6]},
                                    {nullptr, nullptr}};
  atlas_.Load("data/global/particles", "HUD_particles_2d", additive, 3, kHudBucket);
}

// The particle is stamped with the time of the last Update, so the next Update finds its age to be
// 0 and shows it at the start of its fade curve. Full alpha covers a draw that comes before that.
HudParticle& HudCrashParticles::NextSlot(int32_t participant) {
  int slot;
  if (live_ < kSlots) {
    slot = live_++;
  } else {
    // Full: the array is sorted oldest first, so the oldest go first; past
    // the end of one frame's overwrites every further one takes the last.
    slot = std::min(cursor_, kSlots - 1);
    // Update puts the cursor back to 0 after sorting; until then three spawns into a full array
    // replace slots 0, 1 and 2.
    if (cursor_ < kSlots) ++cursor_;
  }
  HudParticle& p = particles_[slot];
  p = HudParticle{};
  p.spawnTime = lastUpdate_;
  p.alpha = 255;
  p.player = uint8_t(participant);
  return p;
}

void HudCrashParticles::SpawnFlares(float dx, float dy, int32_t count, float x, float y, int32_t participant, float w,
                                    float h) {
  count = std::min(count, kSlots);
  for (int i = 0; i < count; ++i) {
    HudParticle& p = NextSlot(participant);
    p.x = x + R() * w;
    p.y = y + R() * h;
    const float rb = R(), ra = R();
    // (dx, dy) is the direction of the jet: 100 units a second along it, scattered by up to 150
    // along and 100 across. For (1, 0) vx lies between -50 and 250 and vy between -100 and 100.
    p.vx = (ra - 0.5f) * (-200.0f * dy) + (rb - 0.5f) * (300.0f * dx) + 100.0f * dx;
    const float rd = R(), rc = R();
    p.vy = (rc - 0.5f) * (200.0f * dx) + (rd - 0.5f) * (300.0f * dy) + 100.0f * dy;
    // Half to full sprite size.
    p.scale = uint8_t(std::lround(32.0f + R() * 32.0f));
    p.kind = Bit() ? 4 : 3;
  }
}

void HudCrashParticles::SpawnCrash(int32_t participant, float w, float h, float x, float y) {
  const HudParticleSettings& s = g_settings;
  const float area = w * h;
  const int pieces = BurstCount(area, s.CrashPiecesPerPixel, s.CrashPiecesMinPixels, s.CrashMaxPieces);
  const int sparks = BurstCount(area, s.CrashSparksPerPixel, s.CrashSparksMinPixels, s.CrashMaxSparks);
  if (pieces + sparks < 1) return;
  for (int i = 0; i < pieces + sparks; ++i) {
    HudParticle& p = NextSlot(participant);
    // The same two draws set the place and the velocity, so the rectangle flies apart from its
    // centre: r1 = 0 starts at the left edge at full speed to the left, while r1 = 0.5 starts in
    // the middle with no sideways speed.
    const float r1 = R(), r2 = R();
    p.x = x + r1 * w;
    p.y = y + r2 * h;
    if (i < sparks) {
      p.vx = (2 * r1 - 1) * s.CrashSparkSpeed.x;
      p.vy = (2 * r2 - 1) * s.CrashSparkSpeed.y;
      p.kind = uint8_t(5 + (Bit() ? 1 : 0));
      p.rotation = R() * kTwoPi;
      p.spin = (2 * R() - 1) * s.CrashSparkRotationMax;
      p.scale = Scale64(s.CrashSparkScaleMinMax);
    } else {
      p.vx = (2 * r1 - 1) * s.CrashPieceSpeed.x;
      p.vy = (2 * r2 - 1) * s.CrashPieceSpeed.y;
      p.kind = uint8_t(PresentationRandom::Next() % 3u);
      p.vx *= 0.9f;
      p.vy *= 0.9f;
      // Pieces start upright or upside down, whereas sparks start at any angle.
      p.rotation = Bit() ? kPi : 0.0f;
      p.spin = (2 * R() - 1) * s.CrashPieceRotationMax;
      p.scale = Scale64(s.CrashPieceScaleMinMax);
    }
  }
}

float HudCrashParticles::Height(int kind) const {
  return sprites_[kind] ? sprites_[kind]->Size()[1] : 0.0f;
}

void HudCrashParticles::Update(int32_t now) {
  if (live_ > 0) {
    const int32_t last = lastUpdate_;
    // Widened to 64 bits so that the difference of two clock values cannot overflow; dt is in
    // seconds.
    const float dt = float(int64_t(now) - int64_t(last)) * 0.001f;
    for (int i = 0; i < live_;) {
      HudParticle& p = particles_[i];
      const KindTimes k = TimesOf(p.kind);
      p.vy += k.gravity * dt;
      p.x += p.vx * dt;
      p.y += p.vy * dt;
      p.rotation += p.spin;
      // The age runs up to the previous update, not to now. It goes negative once the clock has
      // been set back, and the removal test below then drops the particles of the earlier run.
      const int64_t age = int64_t(last) - p.spawnTime;
      // A life at or below its fade start does not fade: opaque, then gone.
      float a = age < k.life ? 1.0f : 0.0f;
      // With a life of 1000 and a fade start of 600, an age of 800 gives 1 - 200 / 400 = 0.5, an
      // alpha of 128. The clamp keeps it at 1 before the fade starts.
      if (k.life > k.fadeStart)
        a = std::clamp(1.0f - float(age - k.fadeStart) / float(int64_t(k.life) - k.fadeStart), 0.0f, 1.0f);
      p.alpha = uint8_t(std::lround(255.0f * a));
      const bool gone = int64_t(now) - p.spawnTime > k.life || p.y > 640.0f + Height(p.kind) / 2 || age < 0;
      if (gone) {
        // The last live particle fills the gap and i stays put, because that one still needs its
        // step. This breaks the age order, which the sort below restores.
        p = particles_[--live_];
        continue;
      }
      ++i;
    }
    std::sort(particles_.get(), particles_.get() + live_,
              [](const HudParticle& a, const HudParticle& b) { return a.spawnTime < b.spawnTime; });
  }
  // Done with nothing alive too, so that the next spawn gets a current time stamp.
  cursor_ = 0;
  lastUpdate_ = now;
}

void HudCrashParticles::DrawRotated(int firstKind, int lastKind, float sx, float sy) {
  Renderer* r = CurrentRenderer();
  for (int i = 0; i < live_; ++i) {
    const HudParticle& p = particles_[i];
    if (p.kind < firstKind || p.kind > lastKind || !sprites_[p.kind]) continue;
    const auto size = sprites_[p.kind]->Size();
    const auto uv = sprites_[p.kind]->TextureRect();
    const float hw = float(p.scale) / 64.0f * size[0] / 2, hh = float(p.scale) / 64.0f * size[1] / 2;
    // The corners turn about the centre in virtual units and are scaled to pixels afterwards, so a
    // wide screen stretches a particle like the rest of the virtual screen.
    const float c = std::cos(p.rotation), s = std::sin(p.rotation);
    const float dx[4] = {-hw, hw, hw, -hw}, dy[4] = {-hh, -hh, hh, hh};
    const float tu[4] = {uv[0], uv[2], uv[2], uv[0]}, tv[4] = {uv[1], uv[1], uv[3], uv[3]};
    const uint32_t colour = uint32_t(p.alpha) << 24 | 0xFFFFFFu;
    Vertex2D v[4];
    for (int k = 0; k < 4; ++k)
      v[k] = {(p.x + dx[k] * c - dy[k] * s) * sx, (p.y + dx[k] * s + dy[k] * c) * sy, 1.0f, colour, tu[k], tv[k]};
    r->AddQuad(v);
  }
}

void HudCrashParticles::Render() {
  Renderer* r = CurrentRenderer();
  if (live_ == 0 || !r) return;
  int w = 0, h = 0;
  BackBufferSize(&w, &h);
  if (w <= 0 || h <= 0) w = 640, h = 480;
  const float sx = float(w) / 640.0f, sy = float(h) / 480.0f;
  r->Begin2D();
  // The first flare's material serves flares and sparks alike, so without that sprite the whole
  // additive group is left out. The first piece does the same for the pieces below.
  if (sprites_[3]) {
    r->Set2DMaterial(sprites_[3]->material);
    for (int i = 0; i < live_; ++i) {
      const HudParticle& p = particles_[i];
      if ((p.kind != 3 && p.kind != 4) || !sprites_[p.kind]) continue;
      const auto size = sprites_[p.kind]->Size();
      const auto uv = sprites_[p.kind]->TextureRect();
      const float hw = float(p.scale) / 64.0f * size[0] / 2, hh = float(p.scale) / 64.0f * size[1] / 2;
      const Rect2D rect{(p.x - hw) * sx, (p.y - hh) * sy, (p.x + hw) * sx, (p.y + hh) * sy,
                        uv[0], uv[1], uv[2], uv[3], uint32_t(p.alpha) << 24 | 0xFFFFFFu};
      // Flares that lie wholly outside the back buffer are dropped.
      if (rect.x0 <= float(w) && rect.y0 <= float(h) && rect.x1 >= 0 && rect.y1 >= 0) r->AddRect(rect);
    }
    DrawRotated(5, 6, sx, sy);
  }
  if (sprites_[0]) {
    r->Set2DMaterial(sprites_[0]->material);
    DrawRotated(0, 2, sx, sy);
  }
  r->End2D();
}

}  // namespace vv
