#pragma once

// A full-screen picture (legal notice, menu backgrounds, loading screens): a
// TGA image scaled down to at most the back buffer and cut into textures no
// larger than the device allows, drawn as one quad per tile over the whole
// screen.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/Material.h"

namespace vv {

class DeviceTexture;
class RenderDevice;
struct Image;

struct TiledImageTile {
  DeviceTexture* texture = nullptr;
  // The tile's material: texture 0 the tile's, no depth writes, texture
  // addressing bits 0x4, 0x8.
  Material material;
  // Screen rectangle in device pixels, texture rectangle in 0..1.
  float y0 = 0, x0 = 0, y1 = 0, x1 = 0;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

class TiledImage {
 public:
  TiledImage() = default;
  ~TiledImage() { Free(); }
  TiledImage(const TiledImage&) = delete;
  TiledImage& operator=(const TiledImage&) = delete;

  // Reads the TGA file through the file layer and builds the tiles (texture
  // flags 6, or 38 with `full`). False when the image cannot be read.
  bool Load(RenderDevice& device, const char* path, bool full);
  // The same from a TGA file in memory (texture flags 14), releasing the
  // tiles held before.
  bool LoadFromDesc(RenderDevice& device, const uint8_t* data, size_t size);
  // Drops one reference of every tile texture and forgets the tiles.
  void Free();

  // Every tile as a quad at depth 1 in the colour whose four bytes are
  // round(alpha x 255), or in the given ARGB colour.
  void Draw(RenderDevice& device, float alpha);
  void DrawColored(RenderDevice& device, uint32_t color);

  const std::vector<TiledImageTile>& Tiles() const { return tiles_; }

 private:
  bool Build(RenderDevice& device, Image& image, uint32_t textureFlags);
  void DrawTiles(RenderDevice& device, uint32_t color, bool blend);

  std::vector<TiledImageTile> tiles_;
};

}  // namespace vv
