// The own car's gauges on the race HUD: the round speedometer with its rev
// needle, gear letter and speed digits inside a nitro ring with flames and
// sparks (single-screen races); the straight nitro bar with the speed
// digits (split screen); and the derby meter, which puts the own damage
// bar, the straight nitro bar and the speed together. While the driver is
// thrown in a stunt the speed, needle and gear keep their values.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/SettingsStore.h"
#include "car/Car.h"
#include "core/PresentationRandom.h"
#include "game/race/Player.h"
#include "hud/HudCrashParticles.h"
#include "hud/HudGaugeDrawing.h"
#include "hud/HudLayout.h"
#include "hud/HudText.h"
#include "hud/RaceHud.h"
#include "render/Renderer.h"

namespace vv {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kGearColour = 39, kSpeedColour = 42;
constexpr int kMaxFlames = 50;
// A frame of 16 ms earns 0.016 * 320 = 5.12 sparks; 5 fly and the 0.12 stays in the accumulator,
// so the rate doesn't depend on the frame length.
constexpr float kFlaresPerSecond = 320.0f;
// A refill of 0.5 fades in 0.5 / 0.75 = 0.67 s: the text is opaque until the glow falls to 0.25,
// then thins out over the last third of a second.
constexpr float kGainFallPerSecond = 0.75f;
constexpr float kImperial = 0.6213f;

bool Imperial() {
  const SettingsStore* settings = SettingsStore::Instance();
  return settings && settings->imperialUnits != 0;
}

}  // namespace

// A draw of 0 gives -amount and 2^31 gives 0. The division is in double because a float can't hold
// all 32-bit values; the cast back may round up, so +amount itself can come out.
float HudShake(float amount) {
  return amount * (float(double(PresentationRandom::Next()) / 2147483648.0) - 1.0f);
}

// A true result means the material is current for the quad or arc that follows, so callers draw
// straight after it, before another sprite sets its own.
bool UseHudSprite(const AtlasSprite* sprite) {
  Renderer* renderer = CurrentRenderer();
  if (!renderer || !sprite) return false;
  renderer->Set2DMaterial(sprite->material);
  return true;
}

void DrawHudSprite(const AtlasSprite* sprite, float x, float y, float opacity, float scale, bool mirrored,
                   const uint32_t* colour) {
  if (!UseHudSprite(sprite)) return;
  const auto size = sprite->Size();
  const auto uv = sprite->TextureRect();
  // Only the texture coordinates swap; the quad keeps its place and size, so a mirrored sprite
  // covers the same rectangle.
  const float u0 = mirrored ? uv[2] : uv[0], u1 = mirrored ? uv[0] : uv[2];
  Draw2DQuad(x, y, opacity, {size[0] * scale, size[1] * scale}, {u0, uv[1]}, {u1, uv[3]}, colour);
}

void DrawHudSpritePart(const AtlasSprite* sprite, float u0, float u1, float x, float y, float opacity, float scale,
                       bool mirrored) {
  // Written as a negated comparison so that a NaN bound is turned away along with an empty or
  // reversed part.
  if (!UseHudSprite(sprite) || !(u1 > u0)) return;
  const auto size = sprite->Size();
  const auto uv = sprite->TextureRect();
  const float du = uv[2] - uv[0];
  // A mirrored sprite's part u of its width shows the texture at 1 - u.
  const float t0 = mirrored ? uv[0] + (1 - u0) * du : uv[0] + u0 * du;
  // A mirrored part 0 .. 0.25 runs through the texture from 1 back to 0.75, so t0 lies beyond t1
  // and the picture is flipped within the part as well.
  const float t1 = mirrored ? uv[0] + (1 - u1) * du : uv[0] + u1 * du;
  Draw2DQuad(x, y, opacity, {(u1 - u0) * size[0] * scale, size[1] * scale}, {t0, uv[1]}, {t1, uv[3]}, nullptr);
}

void RaceHud::DrawSpeedometer(float x, float y) {
  const HudLayout& l = Layout();
  DrawHudSprite(SpriteOf(kSpeedoMeter), x, y, 1.0f, 1.0f, false, nullptr);
  Car* car = Participant().car;
  if (!frozen && car) {
    const float rpm = Player::race.tutorial ? car->tutorialEngineSpeed : car->GetDrivetrain().engine.rpm;
    // Full scale is 10000 rpm: 6500 rpm puts the needle at 0.65 of its sweep, and higher revs hold
    // it at the end.
    needleFraction = std::clamp(rpm * 0.0001f, 0.0f, 1.0f);
  }
  const float px = x + l.MeterCenterOffset.x, py = y + l.MeterCenterOffset.y;
  const float angle = (l.NeedleAngleMinMax.y - l.NeedleAngleMinMax.x) * needleFraction + l.NeedleAngleMinMax.x - kPi / 2;
  if (UseHudSprite(SpriteOf(kSpeedoNeedle)))
    Draw2DRotatedQuad(nullptr, SpriteOf(kSpeedoNeedle), {l.NeedlePivot.x, l.NeedlePivot.y}, px, py, angle, 1.0f, 1.0f);
  // The ring and the speed are placed from the needle's centre, while the gear letter below is
  // placed from the meter's corner.
  DrawNitroGauge(px, py, false);
  UpdateAndDrawSpeed(px + l.SpeedOffset.x, py + l.SpeedOffset.y, false);
  // The gear is kept as an index into kGears: -1 becomes 0 (R), 0 becomes 1 (N) and 6 becomes 7.
  if (!frozen && car) gearIndex = std::clamp(car->GetDrivetrain().gearbox.GetEngagedGear() + 1, 0, 7);
  static const char16_t* const kGears[] = {u"R", u"N", u"1", u"2", u"3", u"4", u"5", u"6"};
  DrawHudText("Title", kGears[std::clamp(gearIndex, 0, 7)], (x + l.GearOffset.x) * ScaleX(), (y + l.GearOffset.y) * ScaleY(),
              HudAlign::kCentre, ScaleX(), ScaleY(), HudColour(kGearColour));
}

void RaceHud::UpdateAndDrawSpeed(float x, float y, bool bottomUnit) {
  if (!frozen && Participant().car) {
    const float kmh = Participant().car->Body().linearVelocity.Length() * 3.6f * (Imperial() ? kImperial : 1.0f);
    // A velocity that isn't finite shows 0, since converting NaN to an integer is undefined. At
    // 27.8 m/s the digits read 100 km/h, or 62 in imperial units.
    shownSpeed = std::isfinite(kmh) ? int32_t(std::clamp(std::floor(kmh), 0.0f, 99999.0f)) : 0;
  }
  DrawSpeedDigits(shownSpeed, x, y, bottomUnit);
}

void RaceHud::DrawSpeedDigits(int32_t value, float x, float y, bool bottomUnit) {
  const HudLayout& l = Layout();
  const HudPoint offset = bottomUnit ? l.UnitBottomOffset : l.UnitTopOffset;
  // Sprites take virtual units as they are; the text below needs its position multiplied by the
  // screen scale.
  DrawHudSprite(SpriteOf(Imperial() ? kSpeedoMph : kSpeedoKph), x + offset.x, y + offset.y, 1.0f, 1.0f, false, nullptr);
  char16_t text[16];
  char narrow[16];
  const int n = std::snprintf(narrow, sizeof narrow, "%d", int(value));
  // The loop runs to n inclusive to copy the terminating zero. The longest 32-bit value has 11
  // characters, so 16 are enough.
  for (int i = 0; i <= n; ++i) text[i] = char16_t(narrow[i]);
  DrawHudText("HUDNumbers", text, x * ScaleX(), y * ScaleY(), HudAlign::kRight, ScaleX(), ScaleY(),
              HudColour(kSpeedColour));
}

void RaceHud::DrawNitroGauge(float x, float y, bool straight) {
  const HudLayout& l = Layout();
  Player& p = Participant();
  const int32_t t = Now();
  // The filled length follows the smoothed fraction; the sparks' condition and the gain glow read
  // the raw nitroFraction.
  const float f = std::clamp(p.smoothedNitroFraction, 0.0f, 1.0f);
  const float T = float(t) * 0.001f, s = float(t - lastDrawTime) * 0.001f;
  const float span = (l.NitroBarAngleMinMax.y - l.NitroBarAngleMinMax.x) * f;
  float barW = 0, barH = 0, ex = 0, ey = 0;
  if (straight) {
    const AtlasSprite* bg = SpriteOf(kSplitNitroBg);
    const AtlasSprite* bar = SpriteOf(kSplitNitro);
    if (!bg) return;
    DrawHudSprite(bg, x, y, 1.0f, 1.0f, false, nullptr);
    if (bar) {
      barW = bar->Size()[0], barH = bar->Size()[1];
      const float g = (bg->Size()[0] - barW) / 2, h = (bg->Size()[1] - barH) / 2;
      // The bar's right end is fixed and it empties from the left: with f = 0.25 and a width of
      // 200, the part starts 150 in.
      ex = x + g + (1 - f) * barW, ey = y + h + barH / 2;
      DrawHudSpritePart(bar, 1 - f, 1, ex, y + h, 1.0f, 1.0f, false);
    }
  } else {
    if (UseHudSprite(SpriteOf(kSpeedoNitroAdditive)))
      Draw2DArc(SpriteOf(kSpeedoNitroAdditive), x, y, l.NitroBarAngleMinMax.x, span,
                {l.NitroBarAddPivot.x, l.NitroBarAddPivot.y}, 1.0f, 1.0f);
    if (UseHudSprite(SpriteOf(kSpeedoNitro)))
      Draw2DArc(SpriteOf(kSpeedoNitro), x, y, l.NitroBarAngleMinMax.x, span, {l.NitroBarPivot.x, l.NitroBarPivot.y},
                1.0f, 1.0f);
  }
  if (f < 0.001f) return;

  // Sparks fly from the end of the filled part while nitro burns.
  if (p.car && p.car->controls.nitro > 0.01f && p.nitroFraction > 0.01f) {
    sparkAccumulator += float(p.lastFrameMs) * 0.001f * kFlaresPerSecond;
    const int n = int(std::clamp(std::floor(sparkAccumulator), 0.0f, float(HudCrashParticles::kSlots)));
    // Taken off even when no particle system exists, so no backlog bursts out later. What the slot
    // limit cut off stays for the next frame.
    sparkAccumulator -= float(n);
    if (HudCrashParticles* particles = HudCrashParticles::Instance(); particles && n > 0) {
      if (straight) {
        particles->SpawnFlares(-1, 0, n, ex - 2.5f, ey - barH / 2, p.playerNumber, 5, barH);
      } else {
        const float b = l.NitroBarAngleMinMax.x + span;
        // The direction (sin b, -cos b) is at right angles to the radius (-cos b, -sin b), so
        // sparks leave along the ring. The 2.5 centres the 5 by 5 spawn box on its end.
        particles->SpawnFlares(std::sin(b), -std::cos(b), n, x - std::cos(b) * l.NitroEmitDist - 2.5f,
                               y - std::sin(b) * l.NitroEmitDist - 2.5f, p.playerNumber, 5, 5);
      }
    }
  }

  // The flames along the filled part; a strip without frames has none.
  AtlasSprite* flame = const_cast<AtlasSprite*>(SpriteOf(kNitroFlame));
  // Each frame needs one size and two rect entries, so the shorter list sets the count.
  const size_t frames = flame ? std::min(flame->frameSizes.size(), flame->frameRects.size() / 2) : 0;
  const float w0 = frames ? flame->frameSizes[0][0] : 0.0f;
  const float L = straight ? barW : l.NitroFlameDist * 2 * kPi;
  if (frames && w0 > 0 && L > 0 && UseHudSprite(flame)) {
    const HudPoint S = straight ? l.SSNitroFlameScale : l.NitroFlameScale;
    float d = straight ? l.SSNitroFlameStartOffset : l.NitroFlameStartOffset;
    const float D = L * f + (straight ? l.SSNitroFlameEndOffset : l.NitroFlameEndOffset);
    const HudQuad &c0 = l.NitroFlameStart, &c1 = l.NitroFlameEnd;
    const long step = std::lround(l.NitroFlameRate * T);
    for (int k = 0; k < kMaxFlames && d < D; ++k) {
      const float m = d / L;
      auto channel = [m](float a, float b) {
        return uint32_t(std::clamp(std::lround(((1 - m) * a + m * b) * 255.0f), 0L, 255L));
      };
      // Packed with w as the top byte, then x, y, z: x = 1, y = 0.5, z = 0, w = 1 gives
      // 0xFFFF8000.
      const uint32_t colour = channel(c0.w, c1.w) << 24 | channel(c0.x, c1.x) << 16 | channel(c0.y, c1.y) << 8 |
                              channel(c0.z, c1.z);
      // The wave stretches a flame by 1 to 1 + NitroFlameDistort; 1.15 radians between neighbours
      // keep them from pulsing together.
      const float len = ((std::cos(1.15f * float(k) + 2 * T - kPi / 2) + 1) / 2 * l.NitroFlameDistort + 1) *
                        (S.x + m * (S.y - S.x)) * w0;
      // Ends the loop on tiny or NaN lengths, which would hardly move d along.
      if (!(len >= 2)) break;
      // The last flame fades by the room left: 10 units for a length of 40 gives 0.25.
      const float opacity = D - d < len ? (D - d) / len : 1.0f;
      float r = 0, fx = 0, fy = 0;
      if (straight) {
        fx = x + L * (1 - m), fy = y + barH;
      } else {
        r = l.NitroBarAngleMinMax.x + m * (l.NitroBarAngleMinMax.y - l.NitroBarAngleMinMax.x) - kPi / 2;
        fx = x + std::cos(r - kPi / 2) * l.NitroFlameDist, fy = y + std::sin(r - kPi / 2) * l.NitroFlameDist;
      }
      const long index = (62L * k + step) % long(frames);
      // A negative rate makes the remainder negative, so it is wrapped back into 0 .. frames - 1.
      flame->frame = uint8_t(index < 0 ? index + long(frames) : index);
      Draw2DRotatedQuad(&colour, flame, {0.5f, 1.0f}, fx, fy, r, opacity, len / w0);
      d += l.NitroFlameDensity * len;
    }
    // The frame was changed on the shared sprite itself, so it is put back for its other users.
    flame->frame = 0;
  }
  if (straight) return;

  // The glow of gained nitro flares up with a refill and fades, shaking
  // while strong.
  const float a = p.nitroFraction;
  if (a > lastNitroAmount) gainGlow += a - lastNitroAmount;
  lastNitroAmount = a;
  if (gainGlow > 0) gainGlow = std::max(0.0f, gainGlow - kGainFallPerSecond * s);
  const float o = std::clamp(4 * gainGlow, 0.0f, 1.0f);
  // Shaking starts above a glow of 0.375: 0.5 gives j = 0.075, a shake of up to 0.15 units either
  // way.
  const float j = std::clamp((4 * gainGlow - 1.5f) * 0.15f, 0.0f, 1.0f);
  if (o > 0) {
    float qx = x + l.NitroGainOffset.x, qy = y + l.NitroGainOffset.y;
    if (s > 0) {
      qx += HudShake(2 * j);
      qy += HudShake(2 * j);
    }
    if (const AtlasSprite* text = SpriteOf(kNitroText)) {
      const auto size = text->Size();
      DrawHudSprite(text, qx - size[0] / 2, qy - size[1] / 2, o, 1.0f, false, nullptr);
    }
  }
}

void RaceHud::DrawSplitScreenMeter(float x, float y) {
  const HudLayout& l = Layout();
  DrawNitroGauge(x, y, true);
  UpdateAndDrawSpeed(x + l.SSSpeedOffset.x, y + l.SSSpeedOffset.y, true);
}

void RaceHud::DrawDerbyMeter(float x, float y) {
  const HudLayout& l = Layout();
  DrawHudSprite(SpriteOf(kDamageFaceBg), x + l.DerbyBGOffset.x, y + l.DerbyBGOffset.y, 1.0f, 1.0f, true, nullptr);
  // The target is set before the bar is drawn so that it shows the current participant.
  damage[kOwn].target = &Participant();
  DrawDamageBar(damage[kOwn], x + l.DerbyDamageOffset.x, y + l.DerbyDamageOffset.y, true, 1.0f, 1.0f);
  DrawNitroGauge(x + l.DerbyNitroOffset.x, y + l.DerbyNitroOffset.y, true);
  UpdateAndDrawSpeed(x + l.DerbySpeedOffset.x, y + l.DerbySpeedOffset.y, true);
}

}  // namespace vv
