// The damage meter: the plate of another car's driver (face, name) with a
// health bar whose lost part first glows and drains, then is gone. It
// follows the car last hit or else the nearest car ahead, cross-fading
// when the scan changes car; a hit switches at once and holds the choice a
// while. In derbies the same bar shows the own damage, and coloured
// markers float over the other cars.

#include <algorithm>
#include <cmath>

#include "core/Matrix4.h"
#include "car/Car.h"
#include "game/GameCameras.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"
#include "hud/HudCrashParticles.h"
#include "hud/HudGaugeDrawing.h"
#include "hud/HudLayout.h"
#include "hud/HudText.h"
#include "hud/RaceHud.h"
#include "render/CameraNode.h"
#include "render/Font.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"

namespace vv {

namespace {

constexpr int kNameColour = 41;
constexpr int kMarkerColours[4] = {35, 36, 37, 38};
// In fractions of the whole bar: a loss of half the bar takes two seconds to drain.
constexpr float kDrainPerSecond = 0.25f;
constexpr int32_t kGlowFadeMs = 500;
// Virtual units of shake for a hit strength of 1, at the moment of the hit.
constexpr float kShakePerStrength = 15.0f;
// How far above the car's centre its marker floats (m).
constexpr float kMarkerHeight = 1.6f;
// The faces follow one another from kFace0. Player number 1 gets the first and number 8 the first
// again; adding kFaces before the modulo sends 0 to the last face instead of a negative index.
constexpr int kFaces = 7;

// Null without rules or without a record; the callers below then take the car as undamaged and
// still racing.
const PlayerRecord* RecordOf(const Player& p) { return currentRules ? currentRules->FindRecord(p.playerNumber) : nullptr; }

float Health(const Player& p) {
  const PlayerRecord* r = RecordOf(p);
  return r ? std::clamp(1.0f - r->damage, 0.0f, 1.0f) : 1.0f;
}

// Still racing: not finished, not out.
bool Racing(const Player& p) {
  if (p.outOfRace || p.finished) return false;
  const PlayerRecord* r = RecordOf(p);
  return !r || (!r->IsOut() && !r->IsFinished());
}

Vector3 PositionOf(const Car& car) { return car.Body().transform.Translation(); }

uint32_t Mix(uint32_t a, uint32_t b, float w) {
  w = std::clamp(w, 0.0f, 1.0f);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float ca = float(a >> shift & 0xFF), cb = float(b >> shift & 0xFF);
    out |= uint32_t(std::lround(ca + (cb - ca) * w)) << shift;
  }
  return out;
}

}  // namespace

// Runs through the four marker colours in three equal steps; each factor is the reciprocal of its
// step's width. A damage of 0.5 gives (0.5 - 0.3333) * 2.9994, about halfway between the second
// and third colours. Mix clamps damage beyond 1 to the last colour.
uint32_t RaceHud::DamageColour(float d) {
  if (d < 0.3333f) return Mix(HudColour(kMarkerColours[0]), HudColour(kMarkerColours[1]), d * 3.0003f);
  if (d < 0.6667f) return Mix(HudColour(kMarkerColours[1]), HudColour(kMarkerColours[2]), (d - 0.3333f) * 2.9994f);
  return Mix(HudColour(kMarkerColours[2]), HudColour(kMarkerColours[3]), (d - 0.6667f) * 3.0003f);
}

void RaceHud::ClearDamage() {
  for (DamageState& s : damage) s = DamageState{};
  // 0 stands for no hold, so the next scan may take a car at once.
  damageHoldTime = 0;
  damageCrossFade = false;
}

void RaceHud::SetTarget(int32_t playerNumber, float strength) {
  Player* other = nullptr;
  if (currentRaceSession)
    for (Player* p : currentRaceSession->AllParticipants())
      if (p && p->playerNumber == playerNumber) other = p;
  if (!other) return;
  const int32_t t = Now();
  DamageState& a = damage[kShown];
  // Each hit re-arms the shake and the burst, also on the car already shown. The burst itself
  // waits until DrawDamageBar sees the health drop.
  a.hitStrength = strength;
  a.hitTime = t;
  a.burstPending = true;
  // The same car keeps its pending loss, so a running drain goes on undisturbed.
  if (a.target == other) return;
  a.target = other;
  // Starting from the present health means that older damage does not drain on the newly shown
  // plate; only later drops do.
  a.shownHealth = Health(*other);
  a.lastHitTime = 0;
  a.pending = 0;
  damage[kFadingIn] = DamageState{};
  damageHoldTime = t;
  // The car that was fading in has just been dropped, so the fade has to end with it.
  damageCrossFade = false;
}

// Returns the nearest car still racing within maxDist that lies inside a cone of maxAngle radians
// about the car's forward axis, or closer than closeDist in any direction. Null when there is
// none, or when the own car is missing.
Player* RaceHud::FindDamageTarget(float maxDist, float maxAngle, float closeDist) const {
  const Player& self = Participant();
  if (!currentRaceSession || !self.car) return nullptr;
  const Vector3 from = PositionOf(*self.car);
  Vector3 forward = self.car->Body().transform.Row(2);
  forward.Normalize();
  const float limit = maxDist * maxDist;
  float best = limit + 1;
  Player* found = nullptr;
  for (Player* p : currentRaceSession->AllParticipants()) {
    if (!p || p == &self || !p->car || !Racing(*p)) continue;
    Vector3 to = PositionOf(*p->car) - from;
    const float d2 = to.Dot(to);
    // Distances are compared squared, and the negated tests also reject a NaN.
    if (!(d2 < limit) || !(d2 < best)) continue;
    bool seen = d2 < closeDist * closeDist;
    // A car at the very same spot has no direction to normalise, so closeDist alone decides for
    // it.
    if (!seen && d2 > 0) {
      to = to * (1.0f / std::sqrt(d2));
      // Rounding can take the dot product slightly past 1, where acos gives NaN.
      seen = std::acos(std::clamp(forward.Dot(to), -1.0f, 1.0f)) < maxAngle;
    }
    if (!seen) continue;
    best = d2;
    found = p;
  }
  return found;
}

void RaceHud::UpdateAndDrawDamage(float x, float y) {
  const HudLayout& l = Layout();
  const int32_t t = Now();
  Player* g = FindDamageTarget(l.DamageScanDist, l.DamageScanAngle, l.DamageScanCloseDist);
  DamageState& a = damage[kShown];
  DamageState& b = damage[kFadingIn];
  // g may be null, in which case the plate fades out to nothing. The shown target changes only
  // after the fade, so this test stays true during it: DamageMinTime has to exceed DamageFadeTime
  // by more than a frame, or the fade starts over before the swap below is reached.
  if (g != a.target && (damageHoldTime == 0 || t - damageHoldTime > l.DamageMinTime)) {
    b = DamageState{};
    b.target = g;
    b.shownHealth = g ? Health(*g) : 0.0f;
    damageHoldTime = t;
    damageCrossFade = true;
  }
  if (damageCrossFade) {
    const int32_t k = t - damageHoldTime;
    // A fade time of 0 switches at once.
    if (l.DamageFadeTime > 0 && k <= l.DamageFadeTime) {
      // With a fade time of 400, 100 ms in, the old plate is drawn at 0.75 and the new one at
      // 0.25.
      const float f = std::clamp(float(k) / float(l.DamageFadeTime), 0.0f, 1.0f);
      DrawDamageMeter(a, x, y, 1 - f, 1.0f);
      DrawDamageMeter(b, x, y, f, 1.0f);
      return;
    }
    // The whole state moves over, so a drain begun during the fade carries on.
    a = b;
    b = DamageState{};
    damageCrossFade = false;
  }
  DrawDamageMeter(a, x, y, 1.0f, 1.0f);
}

void RaceHud::DrawDamageMeter(DamageState& state, float x, float y, float opacity, float scale) {
  const Player* target = state.target;
  if (!target || !SpriteOf(kDamageBar) || target->IsDisconnected()) return;
  const HudLayout& l = Layout();
  const int32_t t = Now();
  // While the clock stands still, the plate does not shake.
  if (state.hitTime != 0 && t - lastDrawTime > 0) {
    // The shake dies out linearly over (strength + 1) / 2 seconds. A strength of 1 lasts one
    // second, and after 500 ms k is 0.5 and the amount 7.5.
    const float k = std::clamp(
        1.0f - float(t - state.hitTime) / ((state.hitStrength + 1) * 0.5f * 1000.0f), 0.0f, 1.0f);
    const float amount = k * state.hitStrength * kShakePerStrength;
    if (amount > 1) {
      x += HudShake(amount);
      y += HudShake(amount);
    }
  }
  DrawHudSprite(SpriteOf(kDamageNameBg), x + l.DamageBaseOffset[0].x, y + l.DamageBaseOffset[0].y, opacity, scale,
                false, nullptr);
  DrawHudSprite(SpriteOf(kDamageFaceBg), x + l.DamageBaseOffset[2].x, y + l.DamageBaseOffset[2].y, opacity, scale,
                false, nullptr);
  DrawDamageBar(state, x + l.DamageBarOffset.x, y + l.DamageBarOffset.y, false, opacity, scale);
  // Computer drivers show one of seven faces, everybody else the player's.
  const Sprite face = target->kind == Player::kAi ? Sprite(kFace0 + (target->playerNumber - 1 + kFaces) % kFaces) : kFacePlayer;
  DrawHudSprite(SpriteOf(face), x + l.DamageFaceOffset.x, y + l.DamageFaceOffset.y, opacity, scale, false, nullptr);
  // The offset is the name's baseline: the text starts a line above it.
  const float fx = ScaleX() * scale, fy = ScaleY() * scale;
  float lineHeight = 0;
  if (Font* font = FindHudFont("FontMedium")) {
    // The font's own scale is replaced just for measuring and put back afterwards. Without the
    // font lineHeight stays 0.
    const float keepX = font->scaleX, keepY = font->scaleY;
    font->scaleX = fx, font->scaleY = fy;
    float w = 0;
    font->MeasureText(u"A", &w, &lineHeight, true, true);
    font->scaleX = keepX, font->scaleY = keepY;
  }
  DrawHudText("FontMedium", target->GetName(), (x + l.DamageNameOffset.x) * ScaleX(),
              (y + l.DamageNameOffset.y) * ScaleY() - lineHeight, HudAlign::kLeft, fx, fy,
              HudColour(kNameColour, opacity));
}

// Positions along the bar are fractions from 0 to 1 measured from its left edge. Mirrored, the
// health is anchored at the right edge, so a fraction f turns into 1 - f.
void RaceHud::DrawDamageBar(DamageState& state, float x, float y, bool mirrored, float opacity, float scale) {
  const Player* target = state.target;
  const AtlasSprite* bar = SpriteOf(kDamageBar);
  if (!target || !bar || target->IsDisconnected()) return;
  const HudLayout& l = Layout();
  const int32_t t = Now();
  const float h = Health(*target);
  const float seconds = float(t - lastDrawTime) * 0.001f;
  const float barW = bar->Size()[0] * scale, barH = bar->Size()[1] * scale;
  if (h < state.shownHealth) {
    const float lost = state.shownHealth - h;
    if (state.burstPending) {
      // The burst covers exactly the strip just lost. On a bar 100 wide, a drop from 0.8 to 0.6
      // bursts from 60 to 80, or mirrored from 20 to 40.
      const float from = mirrored ? x + barW * (1 - state.shownHealth) : x + barW * h;
      if (HudCrashParticles* particles = HudCrashParticles::Instance())
        particles->SpawnCrash(Participant().playerNumber, lost * barW, barH, from, y);
      state.burstPending = false;
    }
    state.pending += lost;
    // The stamp moves only when the delay since the last one has run out, so further hits within
    // it share one wait and do not prolong it.
    if (t - state.lastHitTime > l.DamageDestroyDelay) state.lastHitTime = t;
    // Losing health renews the hold, which keeps the scan from switching away from a car under
    // fire.
    damageHoldTime = t;
  }
  // Hits close together drain as one block once the last burst is over.
  if (t - state.lastHitTime > l.DamageDestroyDelay && state.pending > 0) {
    state.pending -= kDrainPerSecond * seconds;
    if (state.pending <= 0) {
      state.pending = 0;
      // Starts the fading of the glow further down.
      state.drainEndTime = t;
    }
  }
  // The known health follows at once, up as well as down; the visible lag lives in pending alone.
  state.shownHealth = h;

  DrawHudSprite(SpriteOf(kDamageBarBg), x, y, opacity, scale, mirrored, nullptr);
  // Health 0.6 with 0.2 still pending fills the bar to 0.8. The cap matters when the health rises
  // while a drain is under way.
  const float full = std::min(h + state.pending, 1.0f);
  const float u0 = mirrored ? 1 - full : 0, u1 = mirrored ? 1 : full;
  DrawHudSpritePart(bar, u0, u1, x + u0 * barW, y, opacity, scale, mirrored);

  const AtlasSprite* glow = SpriteOf(kDamageBarAdditive);
  if (!glow) return;
  const float glowW = glow->Size()[0] * scale, glowH = glow->Size()[1] * scale;
  // Centres the glow vertically on the bar when their heights differ.
  const float dy = (glowH - barH) / 2;
  float g = 0;
  // The glow lies over the part that is draining, from the health to the filled end.
  if (state.pending > 0) {
    const float g0 = mirrored ? 1 - full : h, g1 = mirrored ? 1 - h : full;
    DrawHudSpritePart(glow, g0, g1, x + g0 * glowW, y - dy, opacity, scale, mirrored);
    g = 1;
  }
  // 0.002 is 1 / kGlowFadeMs, so the two have to change together; 250 ms after the drain g is 0.5.
  if (state.drainEndTime != 0 && t - state.drainEndTime < kGlowFadeMs) g = 1 - float(t - state.drainEndTime) * 0.002f;
  if (!(g > 0) || !UseHudSprite(glow)) return;
  // A soft edge at the bar's end: bright at the health end, clear inward.
  const float ua = mirrored ? 1 - h : std::max(h - l.DamageFadeSize, 0.0f);
  const float ub = mirrored ? std::min(1 - h + l.DamageFadeSize, 1.0f) : h;
  const auto uv = glow->TextureRect();
  const float du = uv[2] - uv[0];
  // A mirrored bar reads its texture backwards, so the fraction 0.25 takes the texel column at
  // 0.75.
  auto texU = [&](float u) { return mirrored ? uv[0] + (1 - u) * du : uv[0] + u * du; };
  const uint32_t bright = uint32_t(std::lround(std::clamp(opacity * g, 0.0f, 1.0f) * 255.0f)) << 24 | 0xFFFFFFu;
  const uint32_t clear = 0x00FFFFFFu;
  // The health ends at the left of this strip when mirrored and at the right otherwise, and the
  // bright side follows it.
  const uint32_t left = mirrored ? bright : clear, right = mirrored ? clear : bright;
  const float sx = ScaleX(), sy = ScaleY();
  const float x0 = (x + ua * glowW) * sx, x1 = (x + ub * glowW) * sx;
  const float y0 = (y - dy) * sy, y1 = (y - dy + glowH) * sy;
  const Vertex2D v[4] = {{x0, y0, 1, left, texU(ua), uv[1]},
                         {x1, y0, 1, right, texU(ub), uv[1]},
                         {x1, y1, 1, right, texU(ub), uv[3]},
                         {x0, y1, 1, left, texU(ua), uv[3]}};
  CurrentRenderer()->AddQuad(v);
}

void RaceHud::DrawDamageIndicators() {
  const HudLayout& l = Layout();
  const AtlasSprite* marker = SpriteOf(kDerbyTriangle);
  GameCameras* cameras = GameCameras::Instance();
  CameraNode* camera = cameras && cameras->ViewCount() > 0 ? cameras->ViewCamera(0) : nullptr;
  // No distance gives no markers (and nothing to divide by).
  if (!marker || !camera || !currentRaceSession || !(l.DamageIndicatorMaxDist > 0)) return;
  const Vector3 eye = camera->world.Translation();
  Vector3 forward = camera->world.Row(2);
  forward.Normalize();
  Matrix4 view, projection;
  Matrix4::GetInverseAffine(camera->world, view);
  MakeProjectionMatrix(camera->bounds, projection);
  // Points are row vectors with the translation in row 3, so the view comes first in the product.
  const Matrix4 viewProjection = view * projection;
  // The angle to the frustum's corner.
  const FrustumBounds& b = camera->bounds;
  // The larger of each opposite pair also covers an off-centre frustum: left -1 and right 2 count
  // as 2. The cone encloses the whole frustum, so a car slightly beyond a side of the picture can
  // still pass. Without a near distance, half the field of view is used.
  const float maxAngle = b.nearZ > 0 ? std::atan(std::hypot(std::max(std::fabs(b.left), std::fabs(b.right)),
                                                            std::max(std::fabs(b.top), std::fabs(b.bottom))) /
                                                 b.nearZ)
                                     : camera->fov * 0.5f;
  const float maxDist = l.DamageIndicatorMaxDist;
  const auto size = marker->Size();
  for (Player* q : currentRaceSession->AllParticipants()) {
    if (!q || q == &Participant() || !q->car || !Racing(*q) || q->IsDisconnected()) continue;
    const Vector3 pos = PositionOf(*q->car);
    Vector3 to = pos - eye;
    const float d2 = to.Dot(to);
    // A car exactly at the eye is skipped, as it has no direction to normalise.
    if (!(d2 < maxDist * maxDist) || !(d2 > 0)) continue;
    const float dist = std::sqrt(d2);
    to = to * (1.0f / dist);
    if (!(std::acos(std::clamp(forward.Dot(to), -1.0f, 1.0f)) < maxAngle)) continue;
    const Vector3 top = pos + Vector3{0, kMarkerHeight, 0};
    const auto& m = viewProjection.m;
    const float cx = top.x * m[0][0] + top.y * m[1][0] + top.z * m[2][0] + m[3][0];
    const float cy = top.x * m[0][1] + top.y * m[1][1] + top.z * m[2][1] + m[3][1];
    const float cw = top.x * m[0][3] + top.y * m[1][3] + top.z * m[2][3] + m[3][3];
    // At or behind the camera plane the division would fail or mirror the point back into the
    // picture.
    if (!(cw > 0)) continue;
    // From -1..1 to the 640 x 480 screen, with y turned to point down: the centre (0, 0) lands on
    // (320, 240).
    const float sx = (cx / cw + 1) * 320.0f, sy = (1 - cy / cw) * 240.0f;
    const PlayerRecord* record = RecordOf(*q);
    const uint32_t colour = DamageColour(record ? record->damage : 0.0f);
    // The size falls linearly with distance: half of DamageIndicatorScale at half the range, and
    // close to nothing at its end.
    const float k = l.DamageIndicatorScale * (maxDist - dist) / maxDist;
    // Centred on the point, with the sprite's lower edge DamageIndicatorYOffset above it; the
    // offset shrinks with k as the marker does.
    DrawHudSprite(marker, sx - k * size[0] / 2, sy - k * (l.DamageIndicatorYOffset + size[1]), l.DamageIndicatorAlpha,
                  k, false, &colour);
  }
}

}  // namespace vv
