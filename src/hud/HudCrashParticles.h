#pragma once

// A small 2-D particle system over the race picture: when a damage bar
// loses a segment, the segment bursts into spinning pieces and sparks that
// fly apart and fall off the screen; the nitro gauge throws short flares.
// Everything lives on the 640 x 480 virtual screen. One program-wide
// instance while a race runs: the main loop updates it with the race clock
// and draws it after the race scene; the HUDs only spawn. Random numbers
// come from the presentation generator: the particles move pictures only.
// Main thread only.

#include <cstdint>
#include <memory>

#include "core/RefCounted.h"
#include "hud/HudLayout.h"
#include "render/SpriteAtlas.h"

namespace vv {

// The values of "Settings.HUDParticles". No defaults: a key the table
// lacks reads 0, and all zeros make no burst.
struct HudParticleSettings {
  float CrashPiecesPerPixel;
  int32_t CrashPiecesMinPixels;
  int32_t CrashMaxPieces;
  HudPoint CrashPieceSpeed;
  HudPoint CrashPieceScaleMinMax;
  float CrashPieceRotationMax;
  float CrashPieceGravity;
  int32_t CrashPieceLifeTime;
  int32_t CrashPieceFadeStart;
  float CrashSparksPerPixel;
  int32_t CrashSparksMinPixels;
  int32_t CrashMaxSparks;
  HudPoint CrashSparkSpeed;
  HudPoint CrashSparkScaleMinMax;
  float CrashSparkRotationMax;
  float CrashSparkGravity;
  int32_t CrashSparkLifeTime;
  int32_t CrashSparkFadeStart;

  static const HudParticleSettings& Get();
  // Binds the block when the current database's table does not write into
  // it yet; a binding zeroes it first. Whether it bound now.
  static bool Load();
};

struct HudParticle {
  uint8_t player = 0;
  uint8_t kind = 0;   // 0-2 piece, 3-4 flare, 5-6 spark; also the sprite
  uint8_t alpha = 0;
  uint8_t scale = 0;  // size factor x 64
  float x = 0, y = 0;
  float vx = 0, vy = 0;  // virtual units per second
  float rotation = 0;
  float spin = 0;        // added to the rotation at every update
  int32_t spawnTime = 0;
};

class HudCrashParticles : public RefCounted<HudCrashParticles> {
 public:
  static constexpr int kSlots = 512;
  static constexpr int kKinds = 7;
  static constexpr int32_t kFlareLifeMs = 200;

  // Binds the settings (once per database) and makes the empty array.
  HudCrashParticles();

  // The seven sprites of "data/global/particles/HUD_particles_2d": the
  // pieces blended normally, flares and sparks additively.
  void LoadSprites();
  // Moves, fades, removes and sorts by the race clock.
  void Update(int32_t now);
  // Flares, then sparks, then pieces on top.
  void Render();
  void SpawnFlares(float dx, float dy, int32_t count, float x, float y, int32_t participant, float w, float h);
  // A burst of the rectangle (x, y) .. (x + w, y + h).
  void SpawnCrash(int32_t participant, float w, float h, float x, float y);

  int LiveCount() const { return live_; }
  const HudParticle& Particle(int slot) const { return particles_[slot]; }
  int32_t LastUpdateTime() const { return lastUpdate_; }
  const AtlasSprite* Sprite(int kind) const { return sprites_[kind]; }
  // Puts a sprite in place of the loaded one (tests).
  void SetSprite(int kind, AtlasSprite* sprite) { sprites_[kind] = sprite; }

 private:
  HudParticle& NextSlot(int32_t participant);
  float Height(int kind) const;
  void DrawRotated(int firstKind, int lastKind, float sx, float sy);

  AtlasSprite* sprites_[kKinds] = {};
  std::unique_ptr<HudParticle[]> particles_;
  int live_ = 0;
  int cursor_ = 0;
  int32_t lastUpdate_ = 0;
  SpriteAtlas atlas_;
};

}  // namespace vv
