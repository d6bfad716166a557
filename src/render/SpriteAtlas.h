#pragma once

// 2-D drawing on the virtual screen of 640 x 480 units, scaled to the
// back buffer, and sprite atlases: one texture per atlas with a Lua-syntax
// data file naming rectangles of it ("%s/%s.tga" with "%s/%s.qed").

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/Material.h"

namespace vv {

class Renderer;

inline constexpr float kVirtualScreenWidth = 640.0f;
inline constexpr float kVirtualScreenHeight = 480.0f;
// The largest texture side, and rectangle coordinate, an atlas file may
// give; a size beyond it (or no number) counts as 1, a rectangle beyond it
// as empty.
inline constexpr float kMaxAtlasTexels = 16384.0f;

// One named sprite: the atlas's material and its frames, each a size in
// texels and a texture rectangle.
struct AtlasSprite {
  Material* material = nullptr;
  std::vector<std::array<float, 2>> frameSizes;
  std::vector<std::array<float, 2>> frameRects;   // {u0, v0}, {u1, v1} per frame
  uint8_t frame = 0;

  // The current frame (the first when it is past the frames; the default
  // frame of zero size when there are none).
  std::array<float, 2> Size() const;
  std::array<float, 4> TextureRect() const;
};

// A sprite to fill from an atlas: its name and where its pointer goes.
struct SpriteRequest {
  const char* name;
  AtlasSprite** sprite;
};

// The back buffer's size in device pixels, of the current renderer.
void BackBufferSize(int* width, int* height);

// A colour argument: null is white, else its RGB; the alpha is scaled by a
// (0..1).
uint32_t SpriteColor(const uint32_t* color, float alpha);

// A rectangle of the virtual screen, dropped when wholly off the screen.
void Draw2DQuad(float x, float y, float alpha, std::array<float, 2> size, std::array<float, 2> uv0,
                std::array<float, 2> uv1, const uint32_t* color);
void Draw2DRotatedQuad(const uint32_t* color, const AtlasSprite* sprite, std::array<float, 2> pivot, float x, float y,
                       float angle, float alpha, float scale);
// The part of the current frame inside the angular sector from the start
// angle over the sweep around the pivot (fractions of the frame): round
// gauges.
void Draw2DArc(const AtlasSprite* sprite, float x, float y, float startAngle, float sweep,
               std::array<float, 2> pivot, float alpha, float scale);

class SpriteAtlas {
 public:
  SpriteAtlas();
  ~SpriteAtlas() { Free(); }
  SpriteAtlas(const SpriteAtlas&) = delete;
  SpriteAtlas& operator=(const SpriteAtlas&) = delete;

  // Reads atlas `name` of `folder` and fills each request (the list ends
  // with a null name). The texture comes from the texture cache's bucket;
  // atlases of one texture and blend mode share a material. Returns 1.
  int Load(const char* folder, const char* name, const SpriteRequest* requests, int blendMode, int bucket);
  // Frees the sprites and materials made here (the textures stay in the
  // texture cache).
  void Free();

  static void AddFrame(AtlasSprite* sprite, std::array<float, 2> size, std::array<float, 2> uv0,
                       std::array<float, 2> uv1);

  static void DrawSprite(const AtlasSprite* sprite, float x, float y, float alpha, float scale,
                         const uint32_t* color);
  // Device pixels.
  static void DrawSpriteRect(const AtlasSprite* sprite, float x, float y, float w, float h, const uint32_t* color);
  static void DrawSpriteAt(const AtlasSprite* sprite, float x, float y, float alpha);
  static void DrawSpritePart(const AtlasSprite* sprite, std::array<float, 2> fx, std::array<float, 2> fy, float x,
                             float y, float alpha, float scale);
  // The names other parts of the game call these by.
  static void Draw2DQuadClipped(const AtlasSprite* sprite, float x, float y, float w, float h, const uint32_t* color) {
    DrawSpriteRect(sprite, x, y, w, h, color);
  }
  static void DrawSpriteClipped(const AtlasSprite* sprite, float x, float y, float alpha) {
    DrawSpriteAt(sprite, x, y, alpha);
  }

  AtlasSprite* DefaultSprite() { return &default_; }
  size_t SpriteCount() const { return sprites_.size(); }
  size_t MaterialCount() const { return materials_.size(); }

 private:
  std::vector<std::unique_ptr<AtlasSprite>> sprites_;
  std::vector<std::unique_ptr<Material>> materials_;
  Material nullMaterial_;
  AtlasSprite default_;
};

}  // namespace vv
