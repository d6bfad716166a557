#pragma once

// Sprite drawing shared by the HUD's gauges and damage meter: each sets
// the sprite's material first and draws nothing without a sprite.
// Positions are virtual units.

#include <cstdint>

#include "render/SpriteAtlas.h"

namespace vv {

// A shake of up to `amount` either way, from the presentation generator
// (a 32-bit draw u as u / 2^31 - 1).
float HudShake(float amount);
// Sets the sprite's material; false without a sprite or renderer.
bool UseHudSprite(const AtlasSprite* sprite);
// The sprite at its own size times `scale`, its u coordinates swapped when
// mirrored.
void DrawHudSprite(const AtlasSprite* sprite, float x, float y, float opacity, float scale, bool mirrored,
                   const uint32_t* colour);
// The part u0 .. u1 of the sprite's width at (x, y); a mirrored sprite's
// part shows its texture from the other side.
void DrawHudSpritePart(const AtlasSprite* sprite, float u0, float u1, float x, float y, float opacity, float scale,
                       bool mirrored);

}  // namespace vv
